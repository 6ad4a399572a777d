// A cpp-httplib server that no slow or silent client can stall.
//
// The library serves each connection on one worker thread from accept to
// close, waiting up to its read timeout for every byte; a few clients that
// send their request slowly (or announce a body and never send it) hold every
// worker. Here the library's accept loop hands each accepted socket to a
// gate instead:
//  - one poller thread (epoll) reads every connection's request head and
//    body into memory, chunked or not, under a deadline for the whole
//    request: the head within headerDeadline of its first byte, the body
//    within bodyDeadline of the head plus the time the bytes that arrived
//    needed at minBodyRate (a body that stops coming is cut within
//    bodyDeadline, whatever length it announced); idle keep-alive
//    connections are kept for keepAliveIdle;
//  - the bodies held in memory count as they arrive, in total and per peer
//    address (an announced length reserves nothing); past either budget
//    the request is answered 503 and closed;
//  - only complete requests go to the workers, through a bounded queue;
//    a full queue is answered 503 at once;
//  - GET and HEAD requests for files under a ServeFiles() prefix never reach
//    a worker: one sender thread writes them from disk in pieces of
//    filePiece bytes (sendfile) as each client reads; downloads are capped
//    per client address and in total (503), and one that makes no progress
//    for writeTimeout is cut;
//  - connections per peer address and in total are capped (503 and close);
//  - accepted sockets get TCP_NODELAY and the listen backlog is raised.
//
// Client address: a connection from one of trustedProxies takes each
// request's address from the last X-Forwarded-For entry (else X-Real-IP);
// every other connection's headers are ignored. Per-address limits then
// apply to that address, and the per-peer connection cap does not apply to
// the proxy itself.
//
// File answers honour one byte range (206/416); other answers ignore Range.
// Every answer carries "X-Content-Type-Options: nosniff". Each request is
// logged as one line with time, client address, escaped method and path (no
// query string: it carries tokens and password hashes) and status.
//
// Threading: construct, add routes, ServeFiles and Bind on one thread; Run
// serves on the calling thread (the library's accept loop) plus the poller,
// the sender and the workers; Stop from any thread. The gate's state is owned
// by the poller thread except where a field says which mutex guards it or
// which thread owns it.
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

#include "server/FileAnswer.h"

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
    int connectionsPerPeer = 128;
    int maxConnections = 900;
    int workers = 8;
    std::size_t maxQueuedRequests = 256;
    int requestsPerConnection = 1000;
    // Request bodies held in memory for one peer address (not for proxies).
    std::size_t maxBufferedBodiesPerPeer = 64 * 1024 * 1024;
    // File downloads at once per client address and in total.
    int downloadsPerClient = 8;
    int maxDownloads = 128;
    std::size_t filePiece = 256 * 1024;
    // Peers whose X-Forwarded-For / X-Real-IP are believed (exact addresses).
    std::vector<std::string> trustedProxies;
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

    // Before Run: serves the files below `root` as <prefix>/<name> (prefix
    // without a trailing slash). Only whole segments match: "<prefix>x" is
    // not below it. Symbolic links are never followed.
    void ServeFiles(std::string prefix, std::string root);

private:
    struct Connection;
    using ConnectionPtr = std::unique_ptr<Connection>;
    using Clock = std::chrono::steady_clock;

    // Called by the library's accept loop (our task queue runs it inline).
    bool process_and_close_socket(socket_t sock) override;

    struct Transfer;

    void PollLoop();
    void Adopt(ConnectionPtr c);
    void ReadFrom(Connection& c);
    void Examine(ConnectionPtr& c);
    void Dispatch(ConnectionPtr c);
    void ExpireDeadlines();
    // Takes the body bytes that arrived into the budgets; false when over.
    bool Reserve(Connection& c, std::size_t arrived);
    void Release(Connection& c);
    void WorkLoop();
    void Serve(ConnectionPtr c);
    // Hands a served connection back to the poller for its next request.
    void KeepAlive(ConnectionPtr c);
    bool IsFileRequest(const Connection& c) const;
    // Sender thread.
    void SendLoop();
    void StartTransfer(ConnectionPtr c);
    void Pump(Transfer& t);
    void FinishTransfer(std::unique_ptr<Transfer> t, bool ok);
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
    std::unordered_map<std::string, int> peers_;               // guarded by peersMutex_
    int connections_ = 0;                                      // guarded by peersMutex_
    std::unordered_map<std::string, std::size_t> peerBodies_;  // guarded by peersMutex_
    std::atomic<std::size_t> bufferedBodies_{0};

    std::vector<FileMount> mounts_;  // set before Run, then read-only
    int sendEpoll_ = -1;
    int sendWake_ = -1;  // eventfd
    std::thread sender_;
    std::mutex sendMutex_;
    std::vector<ConnectionPtr> toSend_;  // guarded by sendMutex_
    // Sender thread: transfers by socket, downloads per client address.
    std::unordered_map<int, std::unique_ptr<Transfer>> transfers_;
    std::unordered_map<std::string, int> downloads_;

    std::unordered_map<int, ConnectionPtr> polled_;  // poller thread
};

}  // namespace tvx::server
