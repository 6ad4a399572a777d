// An in-process HTTP service on 127.0.0.1 for wire-exact and fault-injection
// tests: every request is recorded and answered by the handler registered
// for its path (404 otherwise).
#pragma once

#include <httplib.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Messages.h"

namespace tvx::test {

class FakeService {
public:
    struct Hit {
        std::string method;
        std::string path;
        std::string target;  // path and raw query as sent
        std::string body;
        httplib::Headers headers;
        httplib::Params params;
        // The first value of a header or query/form parameter; "<missing>"
        // when absent.
        std::string Header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? "<missing>" : it->second;
        }
        std::string Param(const std::string& name) const {
            auto it = params.find(name);
            return it == params.end() ? "<missing>" : it->second;
        }
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    // Listens on `port` (0: any free port).
    explicit FakeService(int port = 0);
    ~FakeService();

    std::string Url() const;
    int Port() const { return port_; }

    // Registers the answer for `path` (any method).
    void On(const std::string& path, Handler handler);
    void OnJson(const std::string& path, const std::string& json);

    std::vector<Hit> Hits() const;
    std::vector<Hit> HitsFor(const std::string& path) const;
    std::size_t HitCount() const;

private:
    void Dispatch(const httplib::Request& request, httplib::Response& response);

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<Hit> hits_;
};

// The view's side in tests: records every WM_SERVICE_RESULT text.
class ResultReceiver : public MessageTarget {
public:
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;
    std::vector<std::string> Texts() const;
    // The wParam of each result: the request's serial.
    std::vector<WPARAM> Serials() const;
    std::size_t Count() const;
    // Called on the UI thread for every result, after it is recorded.
    std::function<void(const std::string&)> onResult;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
    std::vector<WPARAM> serials_;
};

// "DataType" of a delivered text; -1 for "time_out" or malformed texts.
int DataTypeOf(const std::string& text);

}  // namespace tvx::test
