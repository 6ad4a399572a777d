/*
 * Performs one HTTP or HTTPS request at a time through libcurl, reusing one easy handle and one
 * multi handle per HttpTransfer. Perform resets the easy handle, sets up the request, collects
 * body and headers through Append and runs the transfer with PerformOnMulti. Cancel sets a flag
 * that both the progress callback and that loop look at, and wakes the wait. The flag stays set
 * until Uncancel, so every Perform in between returns "cancelled" at once.
 */
#include "service/HttpTransfer.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <new>

#include "platform/tls/TrustAnchors.h"
#include "service/CurlMulti.h"

namespace tvx {
namespace {

size_t Append(char* data, size_t size, size_t count, void* user) {
    auto* buffer = static_cast<std::string*>(user);
    size_t bytes = size * count;
    // Returning fewer bytes than offered makes libcurl stop with a write error; the cap counts
    // body and headers separately, since each has its own buffer.
    if (buffer->size() + bytes > HttpTransfer::kMaxBodyBytes) return 0;
    try {
        buffer->append(data, bytes);
    } catch (const std::bad_alloc&) {
        return 0;  // makes the transfer fail
    }
    return bytes;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

void EnsureCurlGlobalInit() {
    // curl_global_init runs once per process, whichever thread constructs the first HttpTransfer.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpTransfer::HttpTransfer() {
    EnsureCurlGlobalInit();
    // Created here, before any other thread sees this object, so Cancel can
    // wake it without racing its creation.
    multi_ = curl_multi_init();
}

HttpTransfer::~HttpTransfer() {
    Release();
    if (multi_) curl_multi_cleanup(multi_);
}

void HttpTransfer::Release() {
    if (easy_) curl_easy_cleanup(easy_);
    easy_ = nullptr;
}

void HttpTransfer::Cancel() {
    cancelled_ = true;
    if (multi_) curl_multi_wakeup(multi_);
}

void HttpTransfer::Uncancel() {
    cancelled_ = false;
}

int HttpTransfer::OnProgress(void* self, long long, long long, long long, long long) {
    return static_cast<HttpTransfer*>(self)->cancelled_ ? 1 : 0;
}

HttpResult HttpTransfer::Perform(const HttpRequest& request) {
    HttpResult result;
    if (cancelled_) {
        result.error = "cancelled";
        return result;
    }
    if (!easy_) easy_ = curl_easy_init();
    if (!multi_ || !easy_) {
        result.error = "cannot create a transfer handle";
        return result;
    }
    // The handle is reused, so options from the previous request, such as POST data or a header
    // list, are cleared first.
    curl_easy_reset(easy_);

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    for (const std::string& line : request.headerLines) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (!grown) break;
        // curl_slist_append returns the same list grown by one node, so the old pointer is
        // released rather than freed; on failure the lines appended so far are kept.
        headers.release();
        headers.reset(grown);
    }

    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, request.userAgent.c_str());
    curl_easy_setopt(easy_, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    // The trust anchors are read once per object and kept in a member, since CURL_BLOB_NOCOPY
    // makes libcurl use that memory without copying it.
    if (!trustRead_) {
        trustAnchors_ = CombinedTrustAnchors();
        trustRead_ = true;
    }
    if (!trustAnchors_.empty()) {
        curl_blob blob{trustAnchors_.data(), trustAnchors_.size(), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &blob);
    }
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &Append);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &Append);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, &result.headers);
    curl_easy_setopt(easy_, CURLOPT_TIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    if (headers) curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers.get());
    if (request.postBody) {
        curl_easy_setopt(easy_, CURLOPT_POST, 1L);
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postBody->size()));
        curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request.postBody->data());
    }

    // The cancel flag is looked at least every 50 ms; Cancel() wakes the poll.
    const CURLcode code = PerformOnMulti(
        multi_, easy_, [this] { return cancelled_.load(); }, 50);
    // The header list dies with this call; make sure the handle does not keep it.
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, nullptr);

    // `ok` means the transfer completed: an answer such as 404 still gives ok, with status 404.
    result.ok = (code == CURLE_OK);
    if (result.ok) {
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &result.status);
    } else {
        result.error = curl_easy_strerror(code);
    }
    return result;
}

}  // namespace tvx
