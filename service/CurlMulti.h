// One libcurl transfer driven on a multi handle, so that a waiting thread
// can be woken (curl_multi_wakeup) and a cancel flag is looked at often.
// Used by the service worker and the update download, each on its own thread.
#pragma once

#include <curl/curl.h>

#include <functional>

namespace tvx {

// Runs `easy` on `multi` until it completes or `cancelled()` returns true,
// which is looked at before every step and at least every `stepMs` (a
// curl_multi_wakeup on `multi` wakes the wait at once). Adds the handle and
// removes it again. Returns the transfer's result, CURLE_ABORTED_BY_CALLBACK
// when cancelled.
CURLcode PerformOnMulti(CURLM* multi, CURL* easy, const std::function<bool()>& cancelled,
                        int stepMs);

}  // namespace tvx
