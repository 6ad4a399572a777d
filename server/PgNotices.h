// Listens for PostgreSQL notifications on its own connection and thread, so
// that instances sharing one database can tell each other about messages:
// "tarvox_message" carries the id of a new message, "tarvox_message_state"
// the id of a message whose state rose. Received notices wait in a queue
// until Take(); `wake` runs (on the listening thread) after each arrival. A
// broken link is reconnected once a second; notices sent meanwhile are lost,
// which loses no message: undelivered ones stay in the table and go out at
// the recipient's next LOGIN or GET_MESSAGES.
//
// Threading: Start/Stop from the owner's thread; Take from any thread;
// mutex_ guards queue_. The listening thread owns the connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvx::server {

inline constexpr const char* kMessageChannel = "tarvox_message";
inline constexpr const char* kMessageStateChannel = "tarvox_message_state";

struct PgNotice {
    std::string channel;
    std::int64_t id = -1;
    std::int64_t sender = 0;  // the announcing connection's backend process id
};

class PgNotices {
public:
    PgNotices(std::string url, std::function<void()> wake);
    ~PgNotices();
    PgNotices(const PgNotices&) = delete;
    PgNotices& operator=(const PgNotices&) = delete;

    // Connects and listens; false (with the reason on stderr) when the
    // first connection fails.
    bool Start();
    void Stop();
    std::vector<PgNotice> Take();

private:
    void Run();

    const std::string url_;
    const std::function<void()> wake_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<PgNotice> queue_;  // guarded by mutex_
    struct Link;
    std::unique_ptr<Link> link_;  // the listening thread's once started
};

}  // namespace tvx::server
