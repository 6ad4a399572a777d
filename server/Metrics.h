// What tarvox-server counts about itself, served as GET /metrics in the
// Prometheus text format (version 0.0.4), and the health endpoints:
//   GET /healthz  200 while the process serves HTTP at all
//   GET /readyz   200 when a database query succeeds and the messaging
//                 listener is up, 503 (with the reason) otherwise
//   GET /metrics  the figures below, only for the client addresses of
//                 --metrics-allow (403 for others)
//
// One process-wide registry (Metrics::Global()) is fed by hooks in the HTTP
// gate, the messaging server and the SQL pool. Counters and gauges are
// atomics; the per-route table and the histograms take mutex_. Every member
// may be called from any thread.
#pragma once

#include <httplib.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/SqlConnection.h"

namespace tvx::server {

class ServiceContext;

// A cumulative histogram with fixed upper bounds (seconds).
class Histogram {
public:
    static constexpr std::array<double, 12> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,   0.25,   0.5,   1.0,  2.5,   10.0};
    void Observe(double seconds);
    // Appends the _bucket, _sum and _count lines of `name` with `labels`
    // ("" or `route="/x",`-style pairs ending in a comma).
    void Render(std::string& out, const std::string& name, const std::string& labels) const;

private:
    std::array<std::uint64_t, kBounds.size() + 1> counts_{};  // last: above every bound
    double sum_ = 0;
    std::uint64_t count_ = 0;
};

// Why the server turned a request or connection away without serving it.
enum class Rejection { RateLimit, TooManyConnections, TooLarge, Timeout, Busy, Malformed };

class Metrics {
public:
    static Metrics& Global();

    // One answered request. `path` is turned into a bounded route label:
    // known paths as they are, files under /media/ and /downloads/ as the
    // folder, anything answered 404 as "unmatched".
    void CountRequest(std::string_view path, int status, double seconds);
    void CountRejection(Rejection why);
    // The 4xx/5xx status the gate answers when it refuses for `why`.
    static Rejection RejectionOfStatus(int status);

    void HttpConnectionOpened() { ++httpConnections_; }
    void HttpConnectionClosed() { --httpConnections_; }
    void WebsocketOpened() { ++websockets_; }
    void WebsocketClosed() { --websockets_; }
    // A messaging connection signed in (out); `firstOrLast` when it is the
    // user's only one, so the user comes online (goes offline) with it.
    void UserSignedIn(bool first) {
        ++signedIn_;
        if (first) ++usersOnline_;
    }
    void UserSignedOut(bool last) {
        --signedIn_;
        if (last) --usersOnline_;
    }
    void MessageSent() { ++messagesSent_; }
    void MessageDelivered() { ++messagesDelivered_; }
    // Frames waiting in the websocket send queues.
    void FramesQueued(std::int64_t delta) { framesQueued_ += delta; }

    // SQL pool: a connection lent after waiting `waitSeconds`, and returned.
    void PoolLent(double waitSeconds);
    void PoolReturned() { --poolInUse_; }
    void PoolOpened(std::size_t capacity) { poolCapacity_ += static_cast<std::int64_t>(capacity); }
    void CountQuery(double seconds, bool failed);

    void SetMessagingListening(bool up) { messagingUp_ = up; }
    bool MessagingListening() const { return messagingUp_; }

    // The whole exposition.
    std::string Render();

    // Forgets every figure (tests).
    void Reset();

private:
    std::mutex mutex_;
    // (route, status) -> count and latency; guarded by mutex_.
    std::map<std::pair<std::string, int>, std::uint64_t> requests_;
    std::map<std::string, Histogram> latency_;  // by route; guarded by mutex_
    Histogram queryLatency_;                    // guarded by mutex_
    Histogram poolWait_;                        // guarded by mutex_
    std::array<std::atomic<std::uint64_t>, 6> rejections_{};
    std::atomic<std::int64_t> httpConnections_{0};
    std::atomic<std::int64_t> websockets_{0};
    std::atomic<std::int64_t> signedIn_{0};
    std::atomic<std::int64_t> usersOnline_{0};
    std::atomic<std::uint64_t> messagesSent_{0};
    std::atomic<std::uint64_t> messagesDelivered_{0};
    std::atomic<std::int64_t> framesQueued_{0};
    std::atomic<std::int64_t> poolInUse_{0};
    std::atomic<std::int64_t> poolCapacity_{0};
    std::atomic<std::uint64_t> queryErrors_{0};
    std::atomic<bool> messagingUp_{false};
};

// Label text for a request path (see CountRequest).
std::string RouteLabel(std::string_view path, int status);

// Whether `peer` (as cpp-httplib reports it; IPv4-mapped IPv6 counts as
// IPv4) is one of `allowed`.
bool AddressAllowed(const std::string& peer, const std::vector<std::string>& allowed);

// /healthz, /readyz and /metrics on `http`.
void AddObservabilityRoutes(httplib::Server& http, ServiceContext& context);

// `c` with every statement timed into Metrics::Global().
std::unique_ptr<SqlConnection> WithQueryTiming(std::unique_ptr<SqlConnection> c);

// The request log line (one per answered request): text for journald, or
// one JSON object per line. `seconds` is the time the worker spent on it.
std::string RequestLogLine(const httplib::Request& req, int status, double seconds, bool json);
// Chooses the form for every later line (set once at start).
void SetJsonRequestLog(bool json);
bool JsonRequestLog();

}  // namespace tvx::server
