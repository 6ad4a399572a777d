/*
 * An httplib server wrapped in a gate that reads and checks every request before the library sees
 * any of it. The accept thread only counts each socket and hands it to the poll thread. The poll
 * thread reads with epoll, parses the head, and enforces size, deadline, per-peer and total
 * body-buffering limits. It then either queues the complete request for worker threads, which run
 * process_request over the buffered bytes, or passes a file request to a sender thread that
 * streams it with sendfile. Connections move between threads only by ownership, through
 * mutex-guarded lists and eventfd wake-ups, and come back to the poll thread for each keep-alive
 * request. Close returns the body reservation and, for counted connections, the connection slot.
 */
#include "server/GuardedHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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
    // Running each task inline means process_and_close_socket runs on the accept thread. There it
    // only counts the socket and hands it over, so accepting never waits on a request.
    void enqueue(std::function<void()> fn) override { fn(); }
    void shutdown() override {}
};

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative timeout becomes 0, a single check without waiting. EINTR restarts the wait
        // with the full timeout.
        int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR) continue;
        // A hang-up or error also counts as ready, so the next send reports the failure instead of
        // waiting.
        return r > 0 && (p.revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

// For any family other than IPv4 and IPv6, the text stays empty and the port stays 0.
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

// Any status not listed here, including 503, reads "Service Unavailable".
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

// The bytes of one request, read from memory (the gate read the whole
// request). Answers are written to the socket (non-blocking, with a timeout
// for each stall).
class ConnectionStream final : public httplib::Stream {
public:
    ConnectionStream(int fd, std::string_view buffered, std::chrono::milliseconds writeTimeout,
                     const std::string& client, int peerPort)
        : fd_(fd),
          buffered_(buffered),
          writeTimeout_(writeTimeout),
          client_(client),
          peerPort_(peerPort) {}

    // Only the buffered bytes of this one request are ever read, never the socket. Bytes of a
    // pipelined next request stay in the gate's buffer.
    bool is_readable() const override { return pos_ < buffered_.size(); }
    bool is_writable() const override {
        return WaitFor(fd_, POLLOUT, static_cast<int>(writeTimeout_.count()));
    }
    ssize_t read(char* ptr, size_t size) override {
        // Returning -1 at the end of the buffer marks the end of input for the library.
        if (pos_ >= buffered_.size()) return -1;
        std::size_t n = std::min(size, buffered_.size() - pos_);
        std::memcpy(ptr, buffered_.data() + pos_, n);
        pos_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        std::size_t sent = 0;
        while (sent < size) {
            // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE. On EAGAIN, the loop waits up
            // to writeTimeout for room, and each stall gets its own full timeout, so a slow but
            // steady reader is never cut off.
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
    // Reports the client address the gate chose, which is the forwarded one behind a trusted
    // proxy, rather than the socket's peer.
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = client_;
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
    std::chrono::milliseconds writeTimeout_;
    // Refers to the Connection's string, so the stream must not outlive that Connection; Serve
    // keeps it inside one process_request call.
    const std::string& client_;
    int peerPort_;
};

// An address a proxy names, in its canonical text; empty when it is none.
std::string CanonicalAddress(const std::string& text) {
    in6_addr a6{};
    in_addr a4{};
    char out[INET6_ADDRSTRLEN] = "";
    // Parsing and reprinting gives one spelling per address, so IPv6 written in uppercase or with
    // leading zeros names the same client. Text that is not exactly one address gives "".
    if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
        inet_ntop(AF_INET, &a4, out, sizeof out);
    } else if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
        inet_ntop(AF_INET6, &a6, out, sizeof out);
    }
    return out;
}

std::string FailureBody(const char* reason) {
    Json::Value v(Json::objectValue);
    // Every refusal body has the form {"Result":0,"Reason":...}.
    v["Result"] = 0;
    v["Reason"] = reason;
    return ToCompactJson(v);
}

void LogRequest(const std::string& client, std::string_view method, std::string_view path,
                int status) {
    std::fprintf(stderr, "tarvox-server: %s %s %s %s %d\n", LogTime().c_str(),
                 LogText(client, 64).c_str(), LogText(method, 16).c_str(), LogText(path).c_str(),
                 status);
}

}  // namespace

// Owned through a ConnectionPtr by whichever stage holds it: handover_, polled_, queue_, toSend_,
// a worker or a Transfer. Only that stage touches it.
struct GuardedHttpServer::Connection {
    int fd = -1;
    std::string peer;    // the socket's peer address
    bool proxy = false;  // the peer is a trusted proxy
    int peerPort = 0;
    std::string client;       // the current request's client address
    std::string in;           // received, not yet served
    std::size_t scanned = 0;  // bytes of `in` searched for the end of the head
    bool started = false;     // the first byte of a request arrived
    bool headDone = false;    // head is set
    RequestHead head;
    ChunkedBody chunks;
    bool complete = false;        // requestSize is the whole request
    std::size_t requestSize = 0;  // head and body
    std::size_t reserved = 0;     // counted in bufferedBodies_ and peerBodies_
    Clock::time_point bodyStart;
    // The time ExpireDeadlines acts on. It is the idle limit before a request starts, the header
    // deadline once a byte arrives, and then the body deadline Examine moves forward.
    Clock::time_point deadline;
    // The number of answers given on this connection, compared with requestsPerConnection.
    int served = 0;
    bool counted = false;  // holds a slot in peers_ / connections_

    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    void NextRequest() {
        scanned = 0;
        // Bytes of a pipelined request already left in `in` mean that request has started, so
        // KeepAlive gives it the header deadline at once.
        started = !in.empty();
        headDone = false;
        head = RequestHead();
        chunks = ChunkedBody();
        complete = false;
        requestSize = 0;
        // The client reverts to the socket's peer until the next head names a forwarded address.
        client = peer;
    }
};

// A file answer under way on the sender thread.
struct GuardedHttpServer::Transfer {
    ConnectionPtr c;
    FileHandle file;
    std::string head;  // answer head (and any small body) not yet sent
    std::size_t headSent = 0;
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;  // file bytes still to send
    int status = 200;
    bool keepAlive = false;
    bool counted = false;  // holds a slot in downloads_
    std::string path;      // for the log
    // SendLoop ends the transfer as failed once writeTimeout passes with no byte sent.
    Clock::time_point lastProgress;
};

// When the worker on this thread took its current request (for the log).
thread_local std::chrono::steady_clock::time_point requestStart;

GuardedHttpServer::GuardedHttpServer(HttpLimits limits) : limits_(limits) {
    new_task_queue = [] { return new InlineTaskQueue; };
    set_logger(&GuardedHttpServer::LogLine);
    set_payload_max_length(limits_.maxBody);
    // keepAliveIdle is in milliseconds but the library takes whole seconds, at least 1; for
    // example, 2500 ms gives 2.
    set_keep_alive_timeout(std::max<time_t>(1, limits_.keepAliveIdle.count() / 1000));
    set_keep_alive_max_count(static_cast<std::size_t>(limits_.requestsPerConnection));
    set_default_headers({{"X-Content-Type-Options", "nosniff"}});
    epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    // Each epoll set watches its own eventfd. Other threads write to it to wake the loop so it
    // collects the connections handed to it.
    wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = wake_;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, wake_, &ev);
    sendEpoll_ = ::epoll_create1(EPOLL_CLOEXEC);
    sendWake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ev.data.fd = sendWake_;
    ::epoll_ctl(sendEpoll_, EPOLL_CTL_ADD, sendWake_, &ev);
}

GuardedHttpServer::~GuardedHttpServer() {
    Stop();
    for (int fd : {epoll_, wake_, sendEpoll_, sendWake_}) {
        if (fd >= 0) ::close(fd);
    }
}

void GuardedHttpServer::ServeFiles(std::string prefix, std::string root) {
    while (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
    // Trailing slashes are removed so that "/media/" mounts as "/media", which matches MountFor's
    // check for '/' right after the prefix.
    mounts_.push_back({std::move(prefix), std::move(root)});
}

bool GuardedHttpServer::Bind(const std::string& host, int port) {
    if (!bind_to_port(host, port)) return false;
    // The library listens with a backlog of 5; a second listen() raises it.
    ::listen(svr_sock_, SOMAXCONN);
    return true;
}

bool GuardedHttpServer::Run() {
    stopping_ = false;
    // The poll, sender and worker threads start before listening. listen_after_bind then runs the
    // accept loop until Stop.
    poller_ = std::thread([this] { PollLoop(); });
    sender_ = std::thread([this] { SendLoop(); });
    for (int i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { WorkLoop(); });
    bool ok = listen_after_bind();
    // stopping_ is set before the wake-ups, so each loop sees it on its next check.
    stopping_ = true;
    Wake();
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(sendWake_, &one, sizeof one);
    queueReady_.notify_all();
    // Every thread is joined before the lists are emptied, so nothing else touches them during
    // teardown. Each connection still held goes through Close to give back its slot.
    poller_.join();
    sender_.join();
    for (auto& w : workers_) w.join();
    workers_.clear();
    for (auto& [fd, c] : polled_) Close(std::move(c));
    polled_.clear();
    for (auto& [fd, t] : transfers_) Close(std::move(t->c));
    transfers_.clear();
    downloads_.clear();
    for (auto& c : queue_) Close(std::move(c));
    queue_.clear();
    // Connections handed over while the threads were stopping are taken from handover_ and toSend_
    // under their locks and closed last.
    std::vector<ConnectionPtr> left;
    {
        std::lock_guard lock(handoverMutex_);
        left.swap(handover_);
    }
    {
        std::lock_guard lock(sendMutex_);
        for (auto& c : toSend_) left.push_back(std::move(c));
        toSend_.clear();
    }
    for (auto& c : left) Close(std::move(c));
    return ok;
}

void GuardedHttpServer::Stop() {
    stop();
}

bool GuardedHttpServer::process_and_close_socket(socket_t sock) {
    // The socket becomes owned by the Connection, whose destructor closes it.
    auto c = std::make_unique<Connection>();
    c->fd = sock;
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        c->peer = AddressText(addr, c->peerPort);
    }
    c->client = c->peer;
    // A peer listed in trustedProxies skips the per-peer connection and body limits but still
    // counts against maxConnections.
    c->proxy = std::find(limits_.trustedProxies.begin(), limits_.trustedProxies.end(), c->peer) !=
               limits_.trustedProxies.end();
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    int yes = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    {
        std::lock_guard lock(peersMutex_);
        // operator[] creates a zero entry for a new peer, and a refusal erases it again. For
        // example, with connectionsPerPeer at 4, a fifth connection from one non-proxy address
        // gets a 503 while the count stays 4.
        int& count = peers_[c->peer];
        if (connections_ >= limits_.maxConnections ||
            (!c->proxy && count >= limits_.connectionsPerPeer)) {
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
    // The idle deadline applies until the first byte arrives; ReadFrom then sets the header
    // deadline.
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

// Runs the gate's reading side. While it runs, only this thread touches polled_ and epoll_
// registrations. The 100 ms wait lets ExpireDeadlines run, and lets stopping_ be noticed, even
// when no socket is active.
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
            // Events for a descriptor no longer in polled_ are ignored.
            if (it == polled_.end()) continue;
            ReadFrom(*it->second);
            // A peer that hung up or failed is dropped after its last bytes were read, without any
            // answer.
            if (it->second->fd < 0 || (events[i].events & (EPOLLERR | EPOLLHUP)) != 0) {
                ConnectionPtr c = std::move(it->second);
                polled_.erase(it);
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
                Close(std::move(c));
                continue;
            }
            // Examine may move the connection out (refused, queued or handed to the sender),
            // leaving a null slot that is erased here.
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
    // If the socket cannot be registered, it is closed, since nothing would ever read it.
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
    // Reads at most 16 times per event, so one fast sender cannot hold up the poll thread. The
    // epoll registration is level-triggered, so whatever is left is reported again on the next
    // wait.
    for (int round = 0; round < 16; ++round) {
        std::size_t want = sizeof buffer;
        if (!c.headDone) {
            // While the head is unfinished, at most maxHead+1 bytes are held in total; one byte
            // over is enough to tell the head is too large. For example, with maxHead 8192 and
            // 8000 bytes held, want is 193.
            want = std::min(want, limits_.maxHead + 1 - std::min(c.in.size(), limits_.maxHead));
        } else if (!c.head.chunked) {
            // A sized body is read no further than requestSize, so bytes past that end stay in the
            // kernel.
            want = std::min(want, c.requestSize - std::min(c.in.size(), c.requestSize));
        } else if (c.complete) {
            want = 0;
        }
        if (want == 0) return;
        ssize_t n = ::recv(c.fd, buffer, want, MSG_DONTWAIT);
        if (n > 0) {
            if (!c.started) {
                c.started = true;
                c.deadline = Clock::now() + limits_.headerDeadline;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            // A short read means the socket has been drained for now.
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

// Runs on the poll thread after each read. It scans the head, then any chunked body, charges the
// buffered body bytes and moves the deadline; once the request is complete, it deregisters the
// socket and hands the connection on. Every refusal deregisters first and moves c away, leaving it
// null for the caller.
void GuardedHttpServer::Examine(ConnectionPtr& c) {
    int fd = c->fd;
    auto refuse = [&](int status, const char* reason) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        Refuse(std::move(c), status, reason);
    };
    if (!c->headDone) {
        RequestHead head = ExamineRequestHead(c->in, c->scanned);
        // scanned lets ExamineRequestHead start where the last call stopped instead of scanning
        // the whole buffer again.
        c->scanned = c->in.size();
        using Verdict = RequestHead::Verdict;
        switch (head.verdict) {
            case Verdict::Incomplete:
                // An unfinished head already longer than maxHead is refused without waiting for
                // its end.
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
        // Only a trusted proxy's forwarded address replaces the client; an unparsable one keeps
        // the proxy's own address.
        if (c->proxy) {
            std::string forwarded = CanonicalAddress(head.forwardedFor);
            if (!forwarded.empty()) c->client = std::move(forwarded);
        }
        c->headDone = true;
        c->head = std::move(head);
        c->bodyStart = Clock::now();
        if (c->head.chunked) {
            c->chunks = ChunkedBody(c->head.headSize);
        } else {
            // requestSize marks where this request ends in `in`; bytes after it belong to the next
            // pipelined request.
            c->requestSize = c->head.headSize + static_cast<std::size_t>(c->head.contentLength);
        }
        if (c->head.expectsContinue) {
            // Answered here; the library must not send a second one.
            c->in[c->head.expectAt] = 'X';
            // 100 Continue is sent only while body bytes are still missing, as one non-blocking
            // send.
            if (c->head.chunked || c->in.size() < c->requestSize) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                ::send(c->fd, kContinue, sizeof kContinue - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
            }
        }
    }
    if (c->head.chunked && !c->complete) {
        switch (c->chunks.Scan(c->in, limits_.maxBody)) {
            case ChunkedBody::State::Malformed:
                return refuse(400, "Malformed request.");
            case ChunkedBody::State::TooLarge:
                return refuse(413, "The request is too large.");
            case ChunkedBody::State::Done:
                // Done sets requestSize to the end of the chunked body, so whatever follows is the
                // next request.
                c->requestSize = c->chunks.pos;
                break;
            default:
                // Framing costs a few bytes per chunk; a body made mostly of
                // framing is refused before it costs memory.
                if (c->in.size() - c->head.headSize > limits_.maxBody + limits_.maxBody / 8) {
                    return refuse(413, "The request is too large.");
                }
                break;
        }
    }
    c->complete = c->head.chunked ? c->chunks.state == ChunkedBody::State::Done
                                  : c->in.size() >= c->requestSize;
    // arrived counts the body bytes buffered, leaving out the head and, once complete, any bytes
    // after this request. For example, 50 000 bytes with minBodyRate 1000 push the deadline to
    // bodyStart + bodyDeadline + 50 s.
    std::size_t arrived = c->in.size() - c->head.headSize;
    if (c->complete) arrived = std::min(arrived, c->requestSize - c->head.headSize);
    // Over the global or per-peer budget, the request is refused with 503.
    if (!Reserve(*c, arrived)) return refuse(503, "The service is busy, please try again later.");
    // The body's deadline moves with what arrived: one that stops coming is
    // cut bodyDeadline later, whatever length it announced.
    c->deadline = c->bodyStart + limits_.bodyDeadline +
                  std::chrono::milliseconds(arrived * 1000 / limits_.minBodyRate);
    // An incomplete request stays registered for more reads.
    if (!c->complete) return;
    ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    // A GET or HEAD under a mount goes to the sender thread; every other request goes to the
    // worker queue.
    if (IsFileRequest(*c)) {
        {
            std::lock_guard lock(sendMutex_);
            toSend_.push_back(std::move(c));
        }
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(sendWake_, &one, sizeof one);
        return;
    }
    Dispatch(std::move(c));
}

// Only growth is charged. With 3000 bytes reserved and 5000 arrived, 2000 more is added to both
// counters.
bool GuardedHttpServer::Reserve(Connection& c, std::size_t arrived) {
    if (arrived <= c.reserved) return true;
    std::size_t more = arrived - c.reserved;
    // fetch_add returns the total before the addition, so adding `more` gives the new total.
    bool ok = bufferedBodies_.fetch_add(more) + more <= limits_.maxBufferedBodies;
    {
        std::lock_guard lock(peersMutex_);
        std::size_t& mine = peerBodies_[c.peer];
        mine += more;
        // A proxy's bytes are counted but not limited per peer.
        if (!c.proxy && mine > limits_.maxBufferedBodiesPerPeer) ok = false;
    }
    // The amount is recorded even when over a limit, so Release takes back exactly what was added.
    c.reserved = arrived;
    return ok;  // Close() gives it back
}

void GuardedHttpServer::Release(Connection& c) {
    if (c.reserved == 0) return;
    bufferedBodies_ -= c.reserved;
    {
        std::lock_guard lock(peersMutex_);
        auto it = peerBodies_.find(c.peer);
        if (it != peerBodies_.end()) {
            // min keeps the count from wrapping below zero, and the entry is erased at zero, so
            // peerBodies_ holds only peers with bytes buffered.
            it->second -= std::min(it->second, c.reserved);
            if (it->second == 0) peerBodies_.erase(it);
        }
    }
    c.reserved = 0;
}

bool GuardedHttpServer::IsFileRequest(const Connection& c) const {
    if (mounts_.empty() || (c.head.method != "GET" && c.head.method != "HEAD")) return false;
    // The path is the target before '?', percent-decoded, just as StartTransfer computes it, so
    // the two agree on which requests are file requests.
    std::string path =
        httplib::detail::decode_url(c.head.target.substr(0, c.head.target.find('?')), false);
    std::string_view sub;
    return MountFor(mounts_, path, sub) != nullptr;
}

void GuardedHttpServer::Dispatch(ConnectionPtr c) {
    {
        std::lock_guard lock(queueMutex_);
        // A full queue refuses at once with a 503; Close gives back the request's reservation.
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
        // A connection with a request under way gets a 408, while an idle keep-alive connection is
        // closed without an answer.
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
            // Workers exit on stopping_ even if requests are still queued; Run closes those.
            if (stopping_) return;
            c = std::move(queue_.front());
            queue_.pop_front();
        }
        Serve(std::move(c));
    }
}

void GuardedHttpServer::Serve(ConnectionPtr c) {
    // requestSize bounds the view, so the library sees none of the pipelined bytes after this
    // request.
    std::string_view request = std::string_view(c->in).substr(0, c->requestSize);
    // Whether to close is decided before the call and passed in; the last request allowed on a
    // connection is served as closing.
    bool closing = stopping_ || c->served + 1 >= limits_.requestsPerConnection;
    bool closedByClient = false;
    bool ok;
    // requestStart is thread_local and set on the worker thread that later runs LogLine for this
    // request, so LogLine measures this request.
    requestStart = Clock::now();
    {
        ConnectionStream stream(c->fd, request, limits_.writeTimeout, c->client, c->peerPort);
        ok = process_request(stream, closing, closedByClient,
                             [this](httplib::Request& req) { SetupRequest(req); });
    }
    ++c->served;
    Release(*c);
    // The connection is kept only if the library succeeded and neither side asked to close.
    if (!ok || closing || closedByClient || stopping_) {
        Close(std::move(c));
        return;
    }
    KeepAlive(std::move(c));
}

void GuardedHttpServer::KeepAlive(ConnectionPtr c) {
    // Served bytes are dropped and the memory shrunk; bytes of a pipelined request stay at the
    // front of `in`.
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

// Runs the file-sending side. While it runs, only this thread touches transfers_ and downloads_.
// Each write event advances one transfer by a bounded turn, and every 100 ms any transfer with no
// progress for writeTimeout is ended as failed.
void GuardedHttpServer::SendLoop() {
    std::vector<epoll_event> events(256);
    auto nextSweep = Clock::now();
    while (!stopping_) {
        int n = ::epoll_wait(sendEpoll_, events.data(), static_cast<int>(events.size()), 100);
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < n; ++i) {
            int fd = events[i].data.fd;
            if (fd == sendWake_) {
                std::uint64_t count;
                [[maybe_unused]] auto r = ::read(sendWake_, &count, sizeof count);
                std::vector<ConnectionPtr> arrived;
                {
                    std::lock_guard lock(sendMutex_);
                    arrived.swap(toSend_);
                }
                for (auto& c : arrived) StartTransfer(std::move(c));
                continue;
            }
            auto it = transfers_.find(fd);
            // Events for a descriptor that is no longer transferring are ignored.
            if (it != transfers_.end()) Pump(*it->second);
        }
        if (Clock::now() >= nextSweep) {
            auto now = Clock::now();
            for (auto it = transfers_.begin(); it != transfers_.end();) {
                if (now - it->second->lastProgress < limits_.writeTimeout) {
                    ++it;
                    continue;
                }
                auto t = std::move(it->second);
                it = transfers_.erase(it);
                FinishTransfer(std::move(t), false);
            }
            nextSweep = now + std::chrono::milliseconds(100);
        }
    }
}

void GuardedHttpServer::StartTransfer(ConnectionPtr c) {
    auto t = std::make_unique<Transfer>();
    Connection& conn = *c;
    t->c = std::move(c);
    t->lastProgress = Clock::now();
    // Keep-alive applies only if the client asked for it, the server is not stopping, and this is
    // not the last request allowed on the connection.
    t->keepAlive =
        conn.head.keepAlive && !stopping_ && conn.served + 1 < limits_.requestsPerConnection;
    std::string target = conn.head.target.substr(0, conn.head.target.find('?'));
    std::string path = httplib::detail::decode_url(target, false);
    t->path = path;
    bool headOnly = conn.head.method == "HEAD";

    std::string extra;
    std::string body;
    const char* type = "application/json; charset=utf-8";
    std::uint64_t size = 0;
    std::string_view sub;
    const FileMount* mount = MountFor(mounts_, path, sub);
    // A path under a mount that names nothing servable gets a 404, the same as an unknown address.
    if (mount) t->file = OpenServable(mount->root, sub, size);
    if (!t->file) {
        t->status = 404;
        body = FailureBody("Unknown address.");
    } else if (downloads_[conn.client] >= limits_.downloadsPerClient ||
               static_cast<int>(transfers_.size()) >= limits_.maxDownloads) {
        // The lookup in the condition created a zero entry for a new client; erasing it keeps
        // downloads_ to clients with transfers.
        if (downloads_[conn.client] == 0) downloads_.erase(conn.client);
        t->file = FileHandle();
        t->status = 503;
        // A busy refusal always closes the connection after the answer.
        t->keepAlive = false;
        extra = "Retry-After: 10\r\n";
        body = FailureBody("Too many downloads at once, please try again later.");
    } else {
        // The Range header comes from the gate's parsed head; SetupRequest strips Range from
        // requests the library serves.
        ByteRange range = ChooseRange(conn.head.range, size);
        type = ContentTypeFor(sub);
        extra = "Accept-Ranges: bytes\r\n";
        if (range.unsatisfiable) {
            t->file = FileHandle();
            t->status = 416;
            extra += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
            body = FailureBody("The range is not in the file.");
            type = "application/json; charset=utf-8";
        } else {
            t->status = range.partial ? 206 : 200;
            if (range.partial) {
                // For offset 900 and length 100 of a 1000-byte file, this gives "bytes
                // 900-999/1000".
                extra += "Content-Range: bytes " + std::to_string(range.offset) + "-" +
                         std::to_string(range.offset + range.length - 1) + "/" +
                         std::to_string(size) + "\r\n";
            }
            t->offset = range.offset;
            // HEAD gets the same head, Content-Length included, but no file bytes.
            t->remaining = headOnly ? 0 : range.length;
            ++downloads_[conn.client];
            t->counted = true;
            // Content-Length is the length of the range, not of the file.
            size = range.length;
        }
    }
    // Without a file, Content-Length is the size of the JSON body, even for HEAD, which does not
    // send that body.
    if (!t->file) size = body.size();
    const char* statusText = t->status == 200   ? "OK"
                             : t->status == 206 ? "Partial Content"
                             : t->status == 404 ? "Not Found"
                             : t->status == 416 ? "Range Not Satisfiable"
                                                : "Service Unavailable";
    // File answers never pass through the library, so this head carries nosniff itself, and its
    // Connection value matches keepAlive.
    t->head = "HTTP/1.1 " + std::to_string(t->status) + " " + statusText +
              "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(size) + "\r\n" +
              extra + "X-Content-Type-Options: nosniff\r\nConnection: " +
              (t->keepAlive ? "keep-alive" : "close") + "\r\n\r\n";
    if (!headOnly) t->head += body;

    int fd = conn.fd;
    epoll_event ev{};
    ev.events = EPOLLOUT;
    ev.data.fd = fd;
    // EPOLLOUT is level-triggered here, so the transfer is pumped whenever the socket has room. A
    // failed registration finishes the transfer as failed.
    if (::epoll_ctl(sendEpoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
        FinishTransfer(std::move(t), false);
        return;
    }
    auto& slot = transfers_[fd];
    slot = std::move(t);
    // The first turn runs at once instead of waiting for an event.
    Pump(*slot);
}

void GuardedHttpServer::Pump(Transfer& t) {
    int fd = t.c->fd;
    bool failed = false;
    // A bounded turn per connection, so one fast reader does not keep the
    // others waiting.
    std::size_t budget = 4 * limits_.filePiece;
    // For example, with filePiece at 256 KiB, one turn sends at most 1 MiB.
    while (budget > 0) {
        ssize_t n;
        if (t.headSent < t.head.size()) {
            n = ::send(fd, t.head.data() + t.headSent, t.head.size() - t.headSent,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) t.headSent += static_cast<std::size_t>(n);
        } else if (t.remaining > 0) {
            // sendfile moves a local copy of the offset and leaves the descriptor's own position
            // alone; t.offset advances by what was sent.
            off_t offset = static_cast<off_t>(t.offset);
            std::size_t piece = static_cast<std::size_t>(
                std::min<std::uint64_t>(t.remaining, std::min(budget, limits_.filePiece)));
            n = ::sendfile(fd, t.file.Get(), &offset, piece);
            if (n > 0) {
                t.offset += static_cast<std::uint64_t>(n);
                t.remaining -= static_cast<std::uint64_t>(n);
            } else if (n == 0) {
                failed = true;  // the file shrank under us
                break;
            }
        } else {
            break;
        }
        if (n > 0) {
            budget -= std::min(budget, static_cast<std::size_t>(n));
            t.lastProgress = Clock::now();
            continue;
        }
        // EINTR retries. EAGAIN ends the turn until the next EPOLLOUT, and any other error fails
        // the transfer.
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
        break;
    }
    // The transfer is done only when the head and all file bytes are sent; otherwise it stays
    // registered.
    bool done = t.headSent >= t.head.size() && t.remaining == 0;
    if (!done && !failed) return;
    auto it = transfers_.find(fd);
    if (it == transfers_.end()) return;
    // The transfer is moved out of transfers_ before FinishTransfer closes the connection or hands
    // it away.
    auto owned = std::move(it->second);
    transfers_.erase(it);
    FinishTransfer(std::move(owned), done && !failed);
}

// Deregisters the socket, gives back the download slot, logs, counts the answer and returns the
// body reservation. It then closes the connection or returns it to the poll thread.
void GuardedHttpServer::FinishTransfer(std::unique_ptr<Transfer> t, bool ok) {
    ConnectionPtr c = std::move(t->c);
    ::epoll_ctl(sendEpoll_, EPOLL_CTL_DEL, c->fd, nullptr);
    if (t->counted) {
        auto it = downloads_.find(c->client);
        if (it != downloads_.end() && --it->second <= 0) downloads_.erase(it);
    }
    LogRequest(c->client, c->head.method, t->path, t->status);
    ++c->served;
    Release(*c);
    if (!ok || !t->keepAlive || stopping_) {
        // After a complete answer, the write side is shut before closing.
        if (ok) ::shutdown(c->fd, SHUT_WR);
        Close(std::move(c));
        return;
    }
    KeepAlive(std::move(c));
}

// Sends the whole answer with a single non-blocking send, with no retry, then shuts the write
// side, logs and closes.
void GuardedHttpServer::Refuse(ConnectionPtr c, int status, const char* reason) {
    std::string body = FailureBody(reason);
    std::string answer = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                         "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                         std::to_string(body.size()) +
                         "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n" + body;
    ::send(c->fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::shutdown(c->fd, SHUT_WR);
    std::fprintf(stderr, "tarvox-server: %s %s - - %d %s\n", LogTime().c_str(),
                 LogText(c->client, 64).c_str(), status, reason);
    // A reason containing "busy" counts as Busy; any other refusal is counted by its status.
    Metrics::Global().CountRejection(
        std::strstr(reason, "busy") ? Rejection::Busy : Metrics::RejectionOfStatus(status));
    Close(std::move(c));
}

void GuardedHttpServer::Close(ConnectionPtr c) {
    // Tolerates null. Body bytes are always released, but only a counted connection gives back its
    // per-peer and total slots.
    if (!c) return;
    Release(*c);
    if (c->counted) {
        std::lock_guard lock(peersMutex_);
        auto it = peers_.find(c->peer);
        if (it != peers_.end() && --it->second <= 0) peers_.erase(it);
        --connections_;
        Metrics::Global().HttpConnectionClosed();
    }
    // Destroying the Connection closes its socket.
    c.reset();
}

void GuardedHttpServer::SetupRequest(httplib::Request& req) const {
    // Only file answers (written by the gate) honour Range.
    req.ranges.clear();
    // The header is removed as well, so handlers cannot read it either.
    req.headers.erase("Range");
}

void GuardedHttpServer::LogLine(const httplib::Request& req, const httplib::Response& res) {
    // Called for each answer the library writes, on the worker that set requestStart.
    std::chrono::duration<double> spent = Clock::now() - requestStart;
    Metrics::Global().CountRequest(req.path, res.status, spent.count());
    // A 413 or 431 from the library is also counted as a TooLarge rejection.
    if (res.status == 413 || res.status == 431)
        Metrics::Global().CountRejection(Rejection::TooLarge);
    std::fprintf(stderr, "%s\n",
                 RequestLogLine(req, res.status, spent.count(), JsonRequestLog()).c_str());
}

}  // namespace tvx::server
