/*
 * Implements the process-wide metrics registry, its Prometheus text rendering and the /healthz,
 * /readyz and /metrics routes. Request counts and histograms sit in maps guarded by mutex_, and
 * Render reads them under that lock. Simple counters and gauges are atomics updated without it.
 * Render reads those atomics after releasing the lock, so one exposition is not a single
 * consistent snapshot. TimedConnection wraps an SqlConnection so that every Run call feeds the
 * query-latency histogram. The file also builds the request log line, as plain text or as JSON,
 * according to a process-wide flag.
 */
#include "server/Metrics.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "platform/json/JsonText.h"
#include "server/LogText.h"
#include "server/ServiceContext.h"

namespace tvx::server {

namespace {

using Clock = std::chrono::steady_clock;

// Route labels kept apart at most; later new paths count as "other".
constexpr std::size_t kMaxRoutes = 256;

// Formats with up to nine significant digits, so 0.0025 prints as "0.0025" and 10.0 as "10".
std::string Number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// A label value with \, " and newlines escaped as the text format wants.
std::string LabelValue(std::string_view v) {
    // Escapes backslashes, quotes and newlines so that arbitrary route text cannot break the
    // quoted label syntax.
    std::string out;
    for (char c : v) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            out += c;
        }
    }
    return out;
}

// Indexed by the Rejection enum's numeric value, so the order must match the enum declaration and
// the size of rejections_.
constexpr const char* kRejectionNames[] = {
    "rate_limit", "too_many_connections", "too_large", "timeout", "busy", "malformed"};

void Header(std::string& out, const char* name, const char* type, const char* help) {
    out += "# HELP ";
    out += name;
    out += ' ';
    out += help;
    out += "\n# TYPE ";
    out += name;
    out += ' ';
    out += type;
    out += '\n';
}

void Sample(std::string& out, const char* name, double value) {
    out += name;
    out += ' ';
    out += Number(value);
    out += '\n';
}

// Atomic, because the log format may be read by worker threads while it is set.
std::atomic<bool> jsonLog{false};

}  // namespace

// Picks the first bound not below `seconds`. For example, 0.003 passes 0.001 and 0.0025 and lands
// at index 2 (0.005). Anything above 10.0 lands in the extra last slot.
void Histogram::Observe(double seconds) {
    std::size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i]) ++i;
    ++counts_[i];
    sum_ += seconds;
    ++count_;
}

// Bucket lines are cumulative: each "le" count includes every smaller bucket, and "+Inf" equals
// the total count.
void Histogram::Render(std::string& out, const std::string& name, const std::string& labels) const {
    std::uint64_t cumulative = 0;
    for (std::size_t i = 0; i <= kBounds.size(); ++i) {
        cumulative += counts_[i];
        out += name + "_bucket{" + labels + "le=\"" +
               (i < kBounds.size() ? Number(kBounds[i]) : std::string("+Inf")) + "\"} " +
               std::to_string(cumulative) + "\n";
    }
    std::string plain = labels;
    // Drops the trailing comma of the label list for the _sum and _count lines. For example,
    // `route="/x",` becomes `{route="/x"}`, and an empty list stays empty.
    if (!plain.empty()) plain = "{" + plain.substr(0, plain.size() - 1) + "}";
    out += name + "_sum" + plain + " " + Number(sum_) + "\n";
    out += name + "_count" + plain + " " + std::to_string(count_) + "\n";
}

Metrics& Metrics::Global() {
    static Metrics metrics;
    return metrics;
}

// A 404 becomes "unmatched", whatever the path. "/media/a.mp4" becomes "/media" and "/downloads/x"
// becomes "/downloads". Any other path passes through LogText with a limit of 128.
std::string RouteLabel(std::string_view path, int status) {
    if (status == 404) return "unmatched";
    for (std::string_view folder : {"/media/", "/downloads/"}) {
        if (path.substr(0, folder.size()) == folder)
            return std::string(folder.substr(0, folder.size() - 1));
    }
    return LogText(path, 128);
}

void Metrics::CountRequest(std::string_view path, int status, double seconds) {
    std::string route = RouteLabel(path, status);
    std::lock_guard lock(mutex_);
    // Once 256 distinct routes are tracked, a route not already present is folded into "other".
    // Routes already in latency_ keep their own label.
    if (!latency_.contains(route) && latency_.size() >= kMaxRoutes) route = "other";
    ++requests_[{route, status}];
    latency_[route].Observe(seconds);
}

void Metrics::CountRejection(Rejection why) {
    // Only touches an atomic, so no lock is taken.
    ++rejections_[static_cast<std::size_t>(why)];
}

// Maps the gate's refusal status back to a reason. Any status not listed falls through to
// TooManyConnections.
Rejection Metrics::RejectionOfStatus(int status) {
    switch (status) {
        case 413:
        case 431:
            return Rejection::TooLarge;
        case 408:
            return Rejection::Timeout;
        case 429:
            return Rejection::RateLimit;
        case 400:
            return Rejection::Malformed;
        default:
            return Rejection::TooManyConnections;
    }
}

void Metrics::PoolLent(double waitSeconds) {
    // The in-use gauge is atomic and is updated before the lock. Only the histogram needs the
    // mutex.
    ++poolInUse_;
    std::lock_guard lock(mutex_);
    poolWait_.Observe(waitSeconds);
}

void Metrics::CountQuery(double seconds, bool failed) {
    if (failed) ++queryErrors_;
    std::lock_guard lock(mutex_);
    queryLatency_.Observe(seconds);
}

std::string Metrics::Render() {
    std::string out;
    {
        // Scope limits the lock to the maps and histograms; the atomics below are read without it.
        std::lock_guard lock(mutex_);
        Header(out, "tarvox_http_requests_total", "counter",
               "HTTP requests answered, by route and status.");
        for (const auto& [key, count] : requests_) {
            out += "tarvox_http_requests_total{route=\"" + LabelValue(key.first) + "\",status=\"" +
                   std::to_string(key.second) + "\"} " + std::to_string(count) + "\n";
        }
        Header(out, "tarvox_http_request_duration_seconds", "histogram",
               "Time a worker spent answering a request, by route.");
        for (const auto& [route, h] : latency_) {
            h.Render(out, "tarvox_http_request_duration_seconds",
                     "route=\"" + LabelValue(route) + "\",");
        }
        Header(out, "tarvox_db_query_duration_seconds", "histogram", "Time of one SQL statement.");
        queryLatency_.Render(out, "tarvox_db_query_duration_seconds", "");
        Header(out, "tarvox_db_pool_wait_seconds", "histogram",
               "Time a request waited for a pooled database connection.");
        poolWait_.Render(out, "tarvox_db_pool_wait_seconds", "");
    }
    Header(out, "tarvox_http_rejected_total", "counter",
           "Requests or connections turned away unserved, by reason.");
    // Emits one line per reason, even when its count is zero.
    for (std::size_t i = 0; i < rejections_.size(); ++i) {
        out += std::string("tarvox_http_rejected_total{reason=\"") + kRejectionNames[i] + "\"} " +
               std::to_string(rejections_[i].load()) + "\n";
    }
    Header(out, "tarvox_http_open_connections", "gauge", "Open HTTP connections.");
    Sample(out, "tarvox_http_open_connections", static_cast<double>(httpConnections_.load()));
    Header(out, "tarvox_ws_open_connections", "gauge", "Open messaging websocket connections.");
    Sample(out, "tarvox_ws_open_connections", static_cast<double>(websockets_.load()));
    Header(out, "tarvox_ws_signed_in_sessions", "gauge",
           "Messaging connections signed in as a user.");
    Sample(out, "tarvox_ws_signed_in_sessions", static_cast<double>(signedIn_.load()));
    Header(out, "tarvox_signed_in_users", "gauge",
           "Users with at least one signed-in messaging connection here.");
    Sample(out, "tarvox_signed_in_users", static_cast<double>(usersOnline_.load()));
    Header(out, "tarvox_messages_sent_total", "counter", "Chat messages accepted from senders.");
    Sample(out, "tarvox_messages_sent_total", static_cast<double>(messagesSent_.load()));
    Header(out, "tarvox_messages_delivered_total", "counter",
           "Chat messages written to a recipient's connection.");
    Sample(out, "tarvox_messages_delivered_total", static_cast<double>(messagesDelivered_.load()));
    Header(out, "tarvox_ws_queued_frames", "gauge",
           "Frames waiting in the messaging connections' send queues.");
    Sample(out, "tarvox_ws_queued_frames", static_cast<double>(framesQueued_.load()));
    Header(out, "tarvox_db_pool_in_use", "gauge", "Database connections lent out.");
    Sample(out, "tarvox_db_pool_in_use", static_cast<double>(poolInUse_.load()));
    Header(out, "tarvox_db_pool_capacity", "gauge", "Database connections the pools may open.");
    Sample(out, "tarvox_db_pool_capacity", static_cast<double>(poolCapacity_.load()));
    Header(out, "tarvox_db_query_errors_total", "counter", "SQL statements that failed.");
    Sample(out, "tarvox_db_query_errors_total", static_cast<double>(queryErrors_.load()));
    Header(out, "tarvox_messaging_listening", "gauge", "1 while the messaging port listens.");
    // Passes 1 or 0, since Sample takes a double.
    Sample(out, "tarvox_messaging_listening", messagingUp_ ? 1 : 0);
    return out;
}

void Metrics::Reset() {
    std::lock_guard lock(mutex_);
    requests_.clear();
    latency_.clear();
    queryLatency_ = {};
    poolWait_ = {};
    // The atomics are reset while holding the lock, but concurrent atomic updates do not wait for
    // it.
    for (auto& r : rejections_) r = 0;
    httpConnections_ = websockets_ = signedIn_ = usersOnline_ = framesQueued_ = poolInUse_ =
        poolCapacity_ = 0;
    messagesSent_ = messagesDelivered_ = queryErrors_ = 0;
    messagingUp_ = false;
}

bool AddressAllowed(const std::string& peer, const std::vector<std::string>& allowed) {
    auto parse = [](const std::string& text, unsigned char(&out)[16]) {
        std::memset(out, 0, sizeof out);
        unsigned char v4[4];
        if (inet_pton(AF_INET, text.c_str(), v4) == 1) {
            out[10] = out[11] = 0xff;  // as ::ffff:a.b.c.d
            std::memcpy(out + 12, v4, 4);
            return true;
        }
        return inet_pton(AF_INET6, text.c_str(), out) == 1;
    };
    unsigned char p[16];
    // An unparseable peer is never allowed. An empty allow list refuses everyone.
    if (!parse(peer, p)) return false;
    for (const auto& a : allowed) {
        unsigned char q[16];
        // Allow entries that fail to parse are skipped rather than rejected.
        if (parse(a, q) && std::memcmp(p, q, sizeof p) == 0) return true;
    }
    return false;
}

void AddObservabilityRoutes(httplib::Server& http, ServiceContext& context) {
    http.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok\n", "text/plain; charset=utf-8");
    });
    http.Get("/readyz", [&context](const httplib::Request&, httplib::Response& res) {
        std::string problem;
        try {
            // Reading a setting serves as the database probe. Any exception from it makes the
            // endpoint answer 503 with the message.
            context.Db().Setting("seed");
        } catch (const std::exception& e) {
            problem = std::string("database unreachable: ") + e.what();
        }
        // The listener check runs only when the database probe succeeded, so a 503 reports the
        // database problem first.
        if (problem.empty() && !Metrics::Global().MessagingListening()) {
            problem = "messaging listener down";
        }
        res.status = problem.empty() ? 200 : 503;
        res.set_content(problem.empty() ? "ready\n" : LogText(problem) + "\n",
                        "text/plain; charset=utf-8");
    });
    http.Get("/metrics", [&context](const httplib::Request& req, httplib::Response& res) {
        if (!AddressAllowed(req.remote_addr, context.Options().metricsAllow)) {
            res.status = 403;
            res.set_content("forbidden\n", "text/plain; charset=utf-8");
            return;
        }
        res.set_content(Metrics::Global().Render(), "text/plain; version=0.0.4; charset=utf-8");
    });
}

namespace {

class TimedConnection : public SqlConnection {
public:
    explicit TimedConnection(std::unique_ptr<SqlConnection> c) : c_(std::move(c)) {}

    // Times the statement whether it returns or throws. On a throw it counts a failure and
    // rethrows the same exception.
    SqlResult Run(std::string_view sql, const SqlParams& params) override {
        auto start = Clock::now();
        try {
            SqlResult r = c_->Run(sql, params);
            Done(start, false);
            return r;
        } catch (...) {
            Done(start, true);
            throw;
        }
    }
    // Script and the transaction calls are forwarded untimed. Only Run feeds the histogram.
    void Script(const char* sql) override { c_->Script(sql); }
    void Begin() override { c_->Begin(); }
    void Commit() override { c_->Commit(); }
    void Rollback() override { c_->Rollback(); }
    const SqlDialect& Dialect() const override { return c_->Dialect(); }
    bool Healthy() const override { return c_->Healthy(); }
    void Reconnect() override { c_->Reconnect(); }
    std::int64_t SessionId() const override { return c_->SessionId(); }

private:
    static void Done(Clock::time_point start, bool failed) {
        std::chrono::duration<double> d = Clock::now() - start;
        Metrics::Global().CountQuery(d.count(), failed);
    }
    std::unique_ptr<SqlConnection> c_;
};

}  // namespace

std::unique_ptr<SqlConnection> WithQueryTiming(std::unique_ptr<SqlConnection> c) {
    return std::make_unique<TimedConnection>(std::move(c));
}

void SetJsonRequestLog(bool json) {
    jsonLog = json;
}

bool JsonRequestLog() {
    return jsonLog;
}

std::string RequestLogLine(const httplib::Request& req, int status, double seconds, bool json) {
    char ms[32];
    // Milliseconds with one decimal: 0.01234 seconds prints as "12.3".
    std::snprintf(ms, sizeof ms, "%.1f", seconds * 1000);
    if (json) {
        Json::Value v(Json::objectValue);
        v["time"] = LogTime();
        v["peer"] = LogText(req.remote_addr, 64);
        v["method"] = LogText(req.method, 16);
        v["route"] = LogText(req.path);
        v["status"] = status;
        // Converting to an integer drops the fractional microseconds: 0.0123456 seconds gives
        // 12345.
        v["duration_us"] = static_cast<Json::Int64>(seconds * 1e6);
        return ToCompactJson(v);
    }
    return "tarvox-server: " + LogTime() + " " + LogText(req.remote_addr, 64) + " " +
           LogText(req.method, 16) + " " + LogText(req.path) + " " + std::to_string(status) + " " +
           ms + "ms";
}

}  // namespace tvx::server
