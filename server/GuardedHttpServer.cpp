#include "server/GuardedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/json/JsonText.h"
#include "server/LogText.h"
#include "server/Metrics.h"
#include "server/RequestHead.h"

namespace tvx::server {

namespace {

using Clock = std::chrono::steady_clock;

// The library's accept loop hands every accepted socket to its task queue;
// this one runs the task at once on the accept thread, where the gate only
// registers the socket.
class InlineTaskQueue final : public httplib::TaskQueue {
public:
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

int MillisUntil(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string AddressText(const sockaddr_storage& addr, int& port) {
    char text[INET6_ADDRSTRLEN] = "";
    port = 0;
    if (addr.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
        inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
        inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    return text;
}

const char* StatusText(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        default:
            return "Service Unavailable";
    }
}

// The bytes of one request, read from memory; a chunked body is read from
// the socket under the request's deadline. Answers are written to the socket
// (non-blocking, with a timeout for each stall).
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string_view buffered, bool readSocket, Clock::time_point deadline,
                     std::chrono::milliseconds writeTimeout, const std::string& peer, int peerPort)
        : fd_(fd),
          buffered_(buffered),
          readSocket_(readSocket),
          deadline_(deadline),
          writeTimeout_(writeTimeout),
          peer_(peer),
          peerPort_(peerPort) {}

    bool is_readable() const override {
        return pos_ < buffered_.size() ||
               (readSocket_ && WaitFor(fd_, POLLIN, MillisUntil(deadline_)));
    }
    bool is_writable() const override {
        return WaitFor(fd_, POLLOUT, static_cast<int>(writeTimeout_.count()));
    }
    ssize_t read(char* ptr, size_t size) override {
        if (pos_ < buffered_.size()) {
            std::size_t n = std::min(size, buffered_.size() - pos_);
            std::memcpy(ptr, buffered_.data() + pos_, n);
            pos_ += n;
            return static_cast<ssize_t>(n);
        }
        if (!readSocket_) return -1;
        for (;;) {
            ssize_t n = ::recv(fd_, ptr, size, MSG_DONTWAIT);
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
            if (Clock::now() >= deadline_ || !WaitFor(fd_, POLLIN, MillisUntil(deadline_))) {
                return -1;
            }
        }
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            ssize_t n = ::send(fd_, ptr + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!is_writable()) return -1;
            } else {
                return -1;
            }
        }
        return static_cast<ssize_t>(sent);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = peer_;
        port = peerPort_;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        ip.clear();
        port = 0;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            ip = AddressText(addr, port);
        }
    }
    socket_t socket() const override { return fd_; }

private:
    int fd_;
    std::string_view buffered_;
    std::size_t pos_ = 0;
    bool readSocket_;
    Clock::time_point deadline_;
    std::chrono::milliseconds writeTimeout_;
    const std::string& peer_;
    int peerPort_;
};

}  // namespace

struct GuardedHttpServer::Connection {
    int fd = -1;
    std::string peer;
    int peerPort = 0;
    std::string in;               // received, not yet served
    std::size_t scanned = 0;      // bytes of `in` searched for the end of the head
    bool started = false;         // the first byte of a request arrived
    bool headDone = false;        // requestSize / chunked are known
    std::size_t requestSize = 0;  // head and body
    bool chunked = false;
    std::size_t reserved = 0;  // counted in bufferedBodies_
    Clock::time_point deadline;
    int served = 0;
    bool counted = false;  // holds a slot in peers_ / connections_

    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    void NextRequest() {
        scanned = 0;
        started = !in.empty();
        headDone = false;
        requestSize = 0;
        chunked = false;
    }
};

// When the worker on this thread took its current request (for the log).
thread_local std::chrono::steady_clock::time_point requestStart;

GuardedHttpServer::GuardedHttpServer(HttpLimits limits) : limits_(limits) {
    new_task_queue = [] { return new InlineTaskQueue; };
    set_logger(&GuardedHttpServer::LogLine);
    set_payload_max_length(limits_.maxBody);
    set_keep_alive_timeout(std::max<time_t>(1, limits_.keepAliveIdle.count() / 1000));
    set_keep_alive_max_count(static_cast<std::size_t>(limits_.requestsPerConnection));
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
}

GuardedHttpServer::~GuardedHttpServer() {
    Stop();
    if (epoll_ >= 0) ::close(epoll_);
    if (wake_ >= 0) ::close(wake_);
}

bool GuardedHttpServer::Bind(const std::string& host, int port) {
    if (!bind_to_port(host, port)) return false;
    // The library listens with a backlog of 5; a second listen() raises it.
    ::listen(svr_sock_, SOMAXCONN);
    return true;
}

bool GuardedHttpServer::Run() {
    stopping_ = false;
    poller_ = std::thread([this] { PollLoop(); });
    for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { WorkLoop(); });
    bool ok = listen_after_bind();
    stopping_ = true;
    Wake();
    queueReady_.notify_all();
    poller_.join();
    for (auto& w : workers_) w.join();
    workers_.clear();
    for (auto& [fd, c] : polled_) Close(std::move(c));
    polled_.clear();
    for (auto& c : queue_) Close(std::move(c));
    queue_.clear();
    std::vector<ConnectionPtr> left;
    {
        std::lock_guard lock(handoverMutex_);
        left.swap(handover_);
    }
    for (auto& c : left) Close(std::move(c));
    return ok;
}

void GuardedHttpServer::Stop() {
    stop();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        c->peer = AddressText(addr, c->peerPort);
    }
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
        std::lock_guard lock(peersMutex_);
        int& count = peers_[c->peer];
        if (connections_ >= limits_.maxConnections || count >= limits_.connectionsPerPeer) {
            if (count == 0) peers_.erase(c->peer);
        } else {
            ++count;
            ++connections_;
            c->counted = true;
            Metrics::Global().HttpConnectionOpened();
        }
    }
    if (!c->counted) {
        Refuse(std::move(c), 503, "Too many connections, please try again later.");
        return true;
    }
    c->deadline = Clock::now() + limits_.keepAliveIdle;
    {
        std::lock_guard lock(handoverMutex_);
        handover_.push_back(std::move(c));
    }
    Wake();
    return true;
}

void GuardedHttpServer::Wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
}

void GuardedHttpServer::PollLoop() {
    std::vector<epoll_event> events(256);
    auto nextSweep = Clock::now();
    while (!stopping_) {
        int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == wake_) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(wake_, &count, sizeof count);
                std::vector<ConnectionPtr> arrived;
                {
                    std::lock_guard lock(handoverMutex_);
                    arrived.swap(handover_);
                }
                for (auto& c : arrived) Adopt(std::move(c));
                continue;
            }
            auto it = polled_.find(fd);
            if (it == polled_.end()) continue;
            ReadFrom(*it->second);
            if (it->second->fd < 0 || (events[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                ConnectionPtr c = std::move(it->second);
                polled_.erase(it);
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                Close(std::move(c));
                continue;
            }
            Examine(it->second);
            if (!it->second) polled_.erase(it);
        }
        if (Clock::now() >= nextSweep) {
            ExpireDeadlines();
            nextSweep = Clock::now() + std::chrono::milliseconds(100);
        }
    }
}

void GuardedHttpServer::Adopt(ConnectionPtr c) {
    int fd = c->fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        Close(std::move(c));
        return;
    }
    auto& slot = polled_[fd];
    slot = std::move(c);
    if (!slot->in.empty()) Examine(slot);  // a pipelined request
    if (!slot) polled_.erase(fd);
}

void GuardedHttpServer::ReadFrom(Connection& c) {
    char buffer[65536];
    for (int round = 0; round < 16; ++round) {
        std::size_t want = sizeof buffer;
        if (!c.headDone) {
            want = std::min(want, limits_.maxHead + 1 - std::min(c.in.size(), limits_.maxHead));
        } else if (!c.chunked) {
            want = std::min(want, c.requestSize - std::min(c.in.size(), c.requestSize));
        }
        if (want == 0) return;
        ssize_t n = ::recv(c.fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            if (!c.started) {
                c.started = true;
                c.deadline = Clock::now() + limits_.headerDeadline;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            if (static_cast<std::size_t>(n) < want) return;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            ::close(c.fd);  // ended or failed: the poll loop drops it
            c.fd = -1;
            return;
        }
    }
}

void GuardedHttpServer::Examine(ConnectionPtr& c) {
    if (!c->headDone) {
        RequestHead head = ExamineRequestHead(c->in, c->scanned);
        c->scanned = c->in.size();
        using Verdict = RequestHead::Verdict;
        int fd = c->fd;
        auto refuse = [&](int status, const char* reason) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
            Refuse(std::move(c), status, reason);
        };
        switch (head.verdict) {
            case Verdict::Incomplete:
                if (c->in.size() > limits_.maxHead) refuse(431, "The request head is too large.");
                return;
            case Verdict::Malformed:
                return refuse(400, "Malformed request.");
            case Verdict::TooLarge:
                return refuse(431, "The request head is too large.");
            case Verdict::BadCoding:
                return refuse(501, "Unsupported transfer coding.");
            case Verdict::Complete:
                break;
        }
        if (head.headSize > limits_.maxHead) return refuse(431, "The request head is too large.");
        if (head.contentLength > limits_.maxBody) return refuse(413, "The request is too large.");
        std::size_t body = static_cast<std::size_t>(head.contentLength);
        if (bufferedBodies_.fetch_add(body) + body > limits_.maxBufferedBodies) {
            bufferedBodies_ -= body;
            return refuse(503, "The service is busy, please try again later.");
        }
        c->reserved = body;
        c->headDone = true;
        c->chunked = head.chunked;
        c->requestSize = head.headSize + body;
        auto allowance = std::chrono::milliseconds(body * 1000 / limits_.minBodyRate);
        c->deadline = Clock::now() + limits_.bodyDeadline + allowance;
        if (head.expectsContinue) {
            // Answered here; the library must not send a second one.
            c->in[head.expectAt] = 'X';
            if (c->chunked || c->in.size() < c->requestSize) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                ::send(c->fd, kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
        c->in.reserve(c->requestSize);
    }
    if (c->chunked || c->in.size() >= c->requestSize) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        Dispatch(std::move(c));
    }
}

void GuardedHttpServer::Dispatch(ConnectionPtr c) {
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.size() < limits_.maxQueuedRequests) {
            queue_.push_back(std::move(c));
            queueReady_.notify_one();
            return;
        }
    }
    Refuse(std::move(c), 503, "The service is busy, please try again later.");
}

void GuardedHttpServer::ExpireDeadlines() {
    auto now = Clock::now();
    for (auto it = polled_.begin(); it != polled_.end();) {
        if (now < it->second->deadline) {
            ++it;
            continue;
        }
        ConnectionPtr c = std::move(it->second);
        it = polled_.erase(it);
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
        if (c->started) {
            Refuse(std::move(c), 408, "The request took too long.");
        } else {
            Close(std::move(c));  // an idle keep-alive connection
        }
    }
}

void GuardedHttpServer::WorkLoop() {
    for (;;) {
        ConnectionPtr c;
        {
            std::unique_lock lock(queueMutex_);
            queueReady_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            c = std::move(queue_.front());
            queue_.pop_front();
        }
        Serve(std::move(c));
    }
}

void GuardedHttpServer::Serve(ConnectionPtr c) {
    std::string_view request(c->in);
    if (!c->chunked) request = request.substr(0, c->requestSize);
    bool closing = stopping_ || c->chunked || c->served + 1 >= limits_.requestsPerConnection;
    bool closedByClient = false;
    bool ok;
    requestStart = Clock::now();
    {
        ConnectionStream stream(c->fd, request, c->chunked, c->deadline, limits_.writeTimeout,
                                c->peer, c->peerPort);
        ok = process_request(stream, closing, closedByClient,
                             [this](httplib::Request& req) { SetupRequest(req); });
    }
    ++c->served;
    bufferedBodies_ -= c->reserved;
    c->reserved = 0;
    if (!ok || closing || closedByClient || stopping_) {
        Close(std::move(c));
        return;
    }
    c->in.erase(0, c->requestSize);
    c->in.shrink_to_fit();
    c->NextRequest();
    c->deadline = Clock::now() + (c->started ? limits_.headerDeadline : limits_.keepAliveIdle);
    {
        std::lock_guard lock(handoverMutex_);
        handover_.push_back(std::move(c));
    }
    Wake();
}

void GuardedHttpServer::Refuse(ConnectionPtr c, int status, const char* reason) {
    Json::Value v(Json::objectValue);
    v["Result"] = 0;
    v["Reason"] = reason;
    std::string body = ToCompactJson(v);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    ::send(c->fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(c->fd, SHUT_WR);
    std::fprintf(stderr, "tarvox-server: %s %s - - %d %s\n", LogTime().c_str(),
                 LogText(c->peer, 64).c_str(), status, reason);
    Metrics::Global().CountRejection(
        std::strstr(reason, "busy") ? Rejection::Busy : Metrics::RejectionOfStatus(status));
    Close(std::move(c));
}

void GuardedHttpServer::Close(ConnectionPtr c) {
    if (!c) return;
    bufferedBodies_ -= c->reserved;
    c->reserved = 0;
    if (c->counted) {
        std::lock_guard lock(peersMutex_);
        auto it = peers_.find(c->peer);
        if (it != peers_.end() && --it->second <= 0) peers_.erase(it);
        --connections_;
        Metrics::Global().HttpConnectionClosed();
    }
    c.reset();
}

void GuardedHttpServer::SetupRequest(httplib::Request& req) const {
    bool file = req.path.rfind("/media/", 0) == 0 || req.path.rfind("/downloads/", 0) == 0;
    if (!file || req.ranges.size() > 1) {
        req.ranges.clear();
        req.headers.erase("Range");
    }
}

void GuardedHttpServer::LogLine(const httplib::Request& req, const httplib::Response& res) {
    std::chrono::duration<double> spent = Clock::now() - requestStart;
    Metrics::Global().CountRequest(req.path, res.status, spent.count());
    if (res.status == 413 || res.status == 431)
        Metrics::Global().CountRejection(Rejection::TooLarge);
    std::fprintf(stderr, "%s\n",
                 RequestLogLine(req, res.status, spent.count(), JsonRequestLog()).c_str());
}

}  // namespace tvx::server
