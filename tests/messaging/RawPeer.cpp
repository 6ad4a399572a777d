/*
 * A loopback websocket server for tests. The constructor binds a free port and starts Run on its
 * own thread, which accepts one client at a time, answers the HTTP upgrade, unmasks incoming
 * frames and appends each complete data message to received_. Test threads read received_ through
 * Received under mutex_ and send raw bytes with Write under writeMutex_; DropClient takes the same
 * lock, so a close waits for any write in progress. clientFd_ is the atomic socket shared by both
 * sides, and -1 means no client.
 */
#include "RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

namespace tvx::test {
namespace {

// Computes the Sec-WebSocket-Accept value: the client's key plus the fixed websocket GUID, hashed
// with SHA-1 (20 bytes) and base64-encoded; 20 bytes encode to 28 characters, well within the
// 64-byte buffer.
std::string AcceptKey(const std::string& key) {
    std::string text = key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    unsigned char out[64];
    int n = EVP_EncodeBlock(out, digest, SHA_DIGEST_LENGTH);
    return std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n));
}

}  // namespace

RawPeer::RawPeer() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // sin_port stays 0 from the zero initialiser, so bind picks a free port, which getsockname
    // then reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(listenFd_, 8);
    // The thread starts only after listenFd_ and port_ are set, because Run polls listenFd_ at
    // once.
    thread_ = std::thread([this] { Run(); });
}

RawPeer::~RawPeer() {
    // Run sees stop_ within one 20 ms poll; joining before DropClient means Run can no longer
    // install a new client after the drop.
    stop_ = true;
    thread_.join();
    DropClient();
    ::close(listenFd_);
}

std::vector<std::string> RawPeer::Received() const {
    // Returns a copy, so the caller keeps a snapshot while Run goes on appending.
    std::lock_guard lock(mutex_);
    return received_;
}

// Builds an unmasked server frame: the FIN bit and a 4-bit opcode, then the length in 7 bits, or
// 126 and 16 bits, or 127 and 64 bits, big-endian. For a 300-byte text payload: 0x81, 126, 0x01,
// 0x2C, then the payload; fin=false lets a test send a fragment.
std::string RawPeer::Frame(int opcode, const std::string& payload, bool fin) {
    std::string f;
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0f)));
    std::size_t n = payload.size();
    if (n < 126) {
        f.push_back(static_cast<char>(n));
    } else if (n < 65536) {
        f.push_back(126);
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(127);
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    }
    return f + payload;
}

// Scans the kernel's IPv4 TCP table. A connection whose local port is ours with bytes in its send
// queue, or whose remote port is ours (the client's end) with bytes in its receive queue, means
// data is still in flight. The result is true only when no such row exists and at least one client
// row was seen.
bool RawPeer::ClientHasReadEverything() const {
    // Lines read "sl local rem st tx_queue:rx_queue ...", addresses as
    // hexadecimal "ADDR:PORT".
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // header
    // Ports are hexadecimal after the colon: "0100007F:1F90" gives 8080.
    auto portOf = [](const std::string& address) {
        return std::stoi(address.substr(address.find(':') + 1), nullptr, 16);
    };
    bool sawClient = false;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        if (!(fields >> slot >> local >> remote >> state >> queues)) continue;
        // Rows not in state "01" are skipped, among them the listening socket itself.
        if (state != "01") continue;  // established only
        const std::size_t colon = queues.find(':');
        // The queue field is "tx:rx", both in hexadecimal.
        const long sendQueue = std::stol(queues.substr(0, colon), nullptr, 16);
        const long receiveQueue = std::stol(queues.substr(colon + 1), nullptr, 16);
        if (portOf(local) == port_ && sendQueue != 0) return false;
        if (portOf(remote) == port_) {
            sawClient = true;
            if (receiveQueue != 0) return false;
        }
    }
    // False when no client connection exists at all, so waiting on this cannot succeed before a
    // client connects.
    return sawClient;
}

bool RawPeer::Write(const std::string& bytes) {
    // The lock is held for the whole loop, so frames written from different threads never
    // interleave; send may take fewer bytes, hence the loop, and MSG_NOSIGNAL turns a broken link
    // into an error instead of SIGPIPE.
    std::lock_guard lock(writeMutex_);
    int fd = clientFd_.load();
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void RawPeer::DropClient() {
    std::lock_guard lock(writeMutex_);
    // exchange lets only one caller close a given descriptor.
    int fd = clientFd_.exchange(-1);
    if (fd >= 0) {
        // An abortive close: the client sees the link break, not a close frame.
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(fd);
    }
}

// paused_ is checked only when accepting; a client already connected stays connected.
void RawPeer::Pause() {
    paused_ = true;
}
void RawPeer::Resume() {
    paused_ = false;
}

// Reads until the blank line that ends the HTTP headers, waiting at most 5 s for each read, then
// finds the key header case-insensitively and answers 101 with the accept value; the method and
// the other headers are not checked.
bool RawPeer::Handshake(int fd) {
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        request.append(buf, static_cast<size_t>(n));
    }
    std::string lower = request;
    // Lowercasing keeps the length, so offsets found in lower index the same bytes in request.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t at = lower.find("sec-websocket-key:");
    if (at == std::string::npos) return false;
    // 18 is the length of "sec-websocket-key:"; leading spaces are skipped and the key runs up to
    // the CRLF.
    std::size_t b = request.find_first_not_of(' ', at + 18);
    std::size_t e = request.find("\r\n", b);
    std::string key = request.substr(b, e - b);
    std::string answer =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        AcceptKey(key) + "\r\n\r\n";
    // A single send; a partial send counts as a failed handshake.
    return ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(answer.size());
}

void RawPeer::Run() {
    std::string pending;  // bytes of the client not yet parsed
    std::string message;  // fragments of the message being received
    while (!stop_.load()) {
        // With no client, count is 1 and poll ignores the second entry.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {clientFd_.load(), POLLIN, 0}};
        int count = fds[1].fd >= 0 ? 2 : 1;
        // The 20 ms timeout bounds how long a stop request waits.
        if (::poll(fds, count, 20) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept(listenFd_, nullptr, nullptr);
            if (fd >= 0) {
                // Paused or failed handshakes are closed at once, so the connecting side sees the
                // link end.
                if (paused_.load() || !Handshake(fd)) {
                    ::close(fd);
                } else {
                    int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    // The old client is dropped and both parse buffers reset before the new socket
                    // is installed, so a partial frame from the previous client is never joined to
                    // the new one's bytes.
                    DropClient();
                    pending.clear();
                    message.clear();
                    clientFd_ = fd;
                    ++handshakes_;
                }
            }
            // Client data is read on a later pass, with a fresh poll that includes the new socket.
            continue;
        }
        // POLLHUP and POLLERR are included so that recv then returns 0 or -1 and the client is
        // dropped.
        if (count < 2 || !(fds[1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[65536];
        ssize_t n = ::recv(fds[1].fd, buf, sizeof buf, 0);
        if (n <= 0) {
            // The descriptor is compared first, so a client installed since this poll is not
            // dropped by mistake.
            if (clientFd_.load() == fds[1].fd) DropClient();
            continue;
        }
        pending.append(buf, static_cast<size_t>(n));
        // Parse every whole frame (client frames are always masked).
        for (;;) {
            if (pending.size() < 2) break;
            auto byte = [&](std::size_t i) { return static_cast<unsigned char>(pending[i]); };
            bool fin = byte(0) & 0x80;
            int opcode = byte(0) & 0x0f;
            std::size_t len = byte(1) & 0x7f;
            std::size_t at = 2;
            // The extended length fields are read only once their bytes have arrived; otherwise
            // the loop waits for more input.
            if (len == 126) {
                if (pending.size() < 4) break;
                len = (std::size_t(byte(2)) << 8) | byte(3);
                at = 4;
            } else if (len == 127) {
                if (pending.size() < 10) break;
                len = 0;
                for (int i = 0; i < 8; ++i) len = (len << 8) | byte(2 + i);
                at = 10;
            }
            bool masked = byte(1) & 0x80;
            std::size_t maskAt = at;
            if (masked) at += 4;
            // The whole frame must be buffered: a masked 5-byte text needs 2 header bytes, 4 mask
            // bytes and 5 payload bytes, 11 in all.
            if (pending.size() < at + len) break;
            std::string payload = pending.substr(at, len);
            if (masked) {
                // Each payload byte is XORed with mask byte i % 4.
                for (std::size_t i = 0; i < len; ++i) payload[i] ^= pending[maskAt + (i % 4)];
            }
            pending.erase(0, at + len);
            if (opcode == 8) {  // close: answer and drop
                // The reply repeats only the status code, the first two payload bytes.
                Write(Frame(8, payload.substr(0, 2)));
                DropClient();
                break;
            }
            if (opcode == 9) {  // ping
                Write(Frame(10, payload));
                continue;
            }
            // Continuation frames (0) add to the current message and binary frames are stored like
            // text; other opcodes, pongs among them, are ignored.
            if (opcode == 1 || opcode == 2 || opcode == 0) {
                message += payload;
                if (fin) {
                    std::lock_guard lock(mutex_);
                    received_.push_back(std::move(message));
                    // Clearing after the move puts message back into a known empty state.
                    message.clear();
                }
            }
        }
    }
}

}  // namespace tvx::test
