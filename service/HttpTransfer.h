// One reusable libcurl transfer handle, driven through a multi handle so that
// a transfer in progress can be cut short at once from another thread.
//
// Threading: construct on any thread, then Perform and Release on one
// (worker) thread only. Cancel may be called from any thread; it makes the
// running Perform (and every later one) fail promptly until Uncancel.
//
// Every transfer: the caller's User-Agent, TLS peer and host verified against
// the system CA store (and the extra authorities of platform/TrustAnchors.h,
// read at the first transfer), a 30,000 ms overall time-out, redirects followed (http
// and https only), a 1,048,576-byte receive buffer, the body and the header
// lines collected into growable buffers.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

typedef void CURL;
typedef void CURLM;

namespace tvx {

struct HttpRequest {
    std::string url;
    std::optional<std::string> postBody;   // POST (form encoded) when set, else GET
    std::vector<std::string> headerLines;  // extra "Name:Value" lines
    std::string userAgent;
};

struct HttpResult {
    bool ok = false;  // the transfer completed (any HTTP status)
    long status = 0;  // the HTTP status code
    std::string body;
    std::string headers;  // the response header lines as received
    std::string error;    // libcurl's reason when !ok
};

class HttpTransfer {
public:
    static constexpr long kTimeoutMs = 30000;
    static constexpr long kReceiveBufferBytes = 1048576;
    // Bodies larger than this fail the transfer instead of exhausting memory.
    static constexpr std::size_t kMaxBodyBytes = 64u * 1024u * 1024u;

    HttpTransfer();
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Performs one transfer on the (lazily created, reset) easy handle.
    HttpResult Perform(const HttpRequest& request);
    // Releases the easy handle; the next Perform creates a new one.
    void Release();
    bool HasHandle() const { return easy_ != nullptr; }

    void Cancel();
    void Uncancel();

private:
    static int OnProgress(void* self, long long, long long, long long, long long);

    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;  // set once by the constructor
    std::atomic<bool> cancelled_{false};
    std::string trustAnchors_;  // system and extra authorities; empty: the system store
    bool trustRead_ = false;
};

// Initialises libcurl's global state once per process (thread-safe). It is
// never cleaned up while the process runs, so other libcurl users (the update
// download) are never pulled out from under.
void EnsureCurlGlobalInit();

}  // namespace tvx
