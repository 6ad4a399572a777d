// A cpp-httplib server that no slow or silent client can stall.
//
// The library serves each connection on one worker thread from accept to
// close, waiting up to its read timeout for every byte; a few clients that
// send their request slowly (or announce a body and never send it) hold every
// worker. Here the library's accept loop hands each accepted socket to a
// gate instead:
//  - one poller thread (epoll) reads every connection's request head and
//    body into memory, under a deadline for the whole request (head within
//    headerDeadline of its first byte; body within bodyDeadline plus the
//    time its length needs at minBodyRate), and keeps idle keep-alive
//    connections for keepAliveIdle;
//  - only complete requests go to the workers, through a bounded queue;
//    a full queue is answered 503 at once;
//  - connections per peer address and in total are capped (503 and close),
//    and so are the request bodies held in memory;
//  - accepted sockets get TCP_NODELAY and the listen backlog is raised.
// Chunked bodies, whose length is unknown, are read by the worker under the
// same whole-request deadline.
//
// Range requests are answered only for files (/media/, /downloads/) and only
// with one range; other Range headers are ignored (the whole answer, 200).
// Each request is logged as one line with time, peer, escaped method and
// path (no query string: it carries tokens and password hashes) and status.
//
// Threading: construct, add routes and Bind on one thread; Run serves on the
// calling thread (the library's accept loop) plus the poller and workers;
// Stop from any thread. The gate's state is owned by the poller thread
// except where a field says which mutex guards it.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace tvx::server {

struct HttpLimits {
    std::chrono::milliseconds headerDeadline{10000};
    std::chrono::milliseconds bodyDeadline{10000};
    std::size_t minBodyRate = 64 * 1024;  // bytes per second granted on top of bodyDeadline
    std::chrono::milliseconds keepAliveIdle{5000};
    std::chrono::milliseconds writeTimeout{10000};  // without any progress
    std::size_t maxHead = 16 * 1024;
    std::size_t maxBody = 32 * 1024 * 1024;
    std::size_t maxBufferedBodies = 256 * 1024 * 1024;
    int connectionsPerPeer = 32;
    int maxConnections = 900;
    int workers = 8;
    std::size_t maxQueuedRequests = 256;
    int requestsPerConnection = 1000;
};

class GuardedHttpServer : public httplib::Server {
public:
    explicit GuardedHttpServer(HttpLimits limits = {});
    ~GuardedHttpServer() override;

    // bind_to_port plus a listen backlog the size of the system's maximum.
    bool Bind(const std::string& host, int port);
    // Serves until Stop(); false when serving failed.
    bool Run();
    void Stop();

    const HttpLimits& Limits() const { return limits_; }

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;
    using Clock = std::chrono::steady_clock;

    // Called by the library's accept loop (our task queue runs it inline).
    bool process_and_close_socket(socket_t sock) override;

    void PollLoop();
    void Adopt(ConnectionPtr c);
    void ReadFrom(Connection& c);
    void Examine(ConnectionPtr& c);
    void Dispatch(ConnectionPtr c);
    void ExpireDeadlines();
    void WorkLoop();
    void Serve(ConnectionPtr c);
    // Answers with a failure envelope and closes (poller or accept thread).
    void Refuse(ConnectionPtr c, int status, const char* reason);
    void Close(ConnectionPtr c);
    void Wake();
    void SetupRequest(httplib::Request& req) const;
    static void LogLine(const httplib::Request& req, const httplib::Response& res);

    const HttpLimits limits_;
    int epoll_ = -1;
    int wake_ = -1;  // eventfd
    std::atomic<bool> stopping_{false};
    std::thread poller_;
    std::vector<std::thread> workers_;

    std::mutex handoverMutex_;
    std::vector<ConnectionPtr> handover_;  // guarded by handoverMutex_: new or kept-alive

    std::mutex queueMutex_;
    std::condition_variable queueReady_;
    std::deque<ConnectionPtr> queue_;  // guarded by queueMutex_: complete requests

    std::mutex peersMutex_;
    std::unordered_map<std::string, int> peers_;  // guarded by peersMutex_
    int connections_ = 0;                         // guarded by peersMutex_
    std::atomic<std::size_t> bufferedBodies_{0};

    std::unordered_map<int, ConnectionPtr> polled_;  // poller thread
};

}  // namespace tvx::server
