/*
 * Implements the fake HTTP service and the receiver for service results used in tests. The
 * constructor sends every GET and POST to Dispatch, binds to loopback, and serves on its own
 * thread until the destructor stops it and joins. Dispatch records each request and finds its
 * handler by exact path under one mutex, then runs the handler outside that lock. ResultReceiver
 * stores each result text and its serial under its own mutex before calling onResult.
 */
#include "FakeService.h"

#include <gtest/gtest.h>

#include "platform/json/JsonText.h"

namespace tvx::test {

FakeService::FakeService(int port) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) {
        Dispatch(req, res);
    };
    server_.Get(".*", handler);
    server_.Post(".*", handler);
    // Port 0 lets the system pick a free port. A fixed port that cannot be bound leaves -1, which
    // the expectation below reports.
    if (port == 0) {
        port_ = server_.bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    EXPECT_GT(port_, 0) << "fake service cannot bind";
    // Binding is already done, so Url() works as soon as the constructor returns, while the
    // blocking listen runs on the thread.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
}

FakeService::~FakeService() {
    // stop() makes listen_after_bind return; without it the join would wait forever.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

std::string FakeService::Url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void FakeService::On(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second registration for the same path replaces the first.
    handlers_[path] = std::move(handler);
}

void FakeService::OnJson(const std::string& path, const std::string& json) {
    On(path, [json](const httplib::Request&, httplib::Response& res) {
        res.set_content(json, "application/json");
    });
}

std::vector<FakeService::Hit> FakeService::Hits() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
}

std::vector<FakeService::Hit> FakeService::HitsFor(const std::string& path) const {
    std::vector<Hit> out;
    // Filters a copy taken under the lock, so the mutex is not held while matching paths.
    for (Hit& hit : Hits())
        if (hit.path == path) out.push_back(hit);
    return out;
}

std::size_t FakeService::HitCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_.size();
}

void FakeService::Dispatch(const httplib::Request& request, httplib::Response& response) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The request is recorded before any handler runs, so a request answered with 404 still
        // shows up in Hits.
        hits_.push_back(Hit{request.method, request.path, request.target, request.body,
                            request.headers, request.params});
        auto it = handlers_.find(request.path);
        // The handler is copied so it can run after the lock is released; a handler may then call
        // On or Hits without deadlocking.
        if (it != handlers_.end()) handler = it->second;
    }
    if (handler) {
        handler(request, response);
    } else {
        response.status = 404;
        response.set_content("<html><body>Not Found</body></html>", "text/html");
    }
}

LRESULT ResultReceiver::HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_SERVICE_RESULT) return 0;
    // lParam is read as a NUL-terminated C string and copied at once.
    std::string text = reinterpret_cast<const char*>(lParam);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        texts_.push_back(text);
        serials_.push_back(wParam);
    }
    // Called after the mutex is released, so onResult may call Texts or Count.
    if (onResult) onResult(text);
    return 0;
}

std::vector<std::string> ResultReceiver::Texts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
}

std::vector<WPARAM> ResultReceiver::Serials() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return serials_;
}

std::size_t ResultReceiver::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_.size();
}

int DataTypeOf(const std::string& text) {
    std::optional<Json::Value> doc = ParseJsonText(text);
    if (!doc || !doc->isObject() || !(*doc)["DataType"].isInt()) return -1;
    return (*doc)["DataType"].asInt();
}

}  // namespace tvx::test
