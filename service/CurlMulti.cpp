/*
 * Drives a single easy handle on a multi handle in short polling steps, checking a cancel callback
 * between steps.
 */
#include "service/CurlMulti.h"

namespace tvx {

CURLcode PerformOnMulti(CURLM* multi, CURL* easy, const std::function<bool()>& cancelled,
                        int stepMs) {
    CURLcode code = CURLE_OK;
    bool finished = false;
    curl_multi_add_handle(multi, easy);
    while (!finished) {
        if (cancelled()) {
            code = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        // A failure at the multi level is reported as CURLE_FAILED_INIT.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_FAILED_INIT;
            break;
        }
        int queued = 0;
        // Every queued message is drained; only completion of this easy handle ends the loop and
        // gives its result.
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
                code = msg->data.result;
                finished = true;
            }
        }
        if (!finished) curl_multi_poll(multi, nullptr, 0, stepMs, nullptr);
    }
    curl_multi_remove_handle(multi, easy);
    return code;
}

}  // namespace tvx
