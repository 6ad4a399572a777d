// Raw TCP clients for probing the server's HTTP side the way a hostile or
// slow client would: connect from a chosen loopback address, send bytes,
// read an answer with a deadline. Test-thread only; sockets close with the
// object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tvx::test {

class RawConnection {
public:
    // Connects to 127.0.0.1:port from `source` (any 127.x.y.z address).
    explicit RawConnection(int port, const char* source = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        inet_pton(AF_INET, source, &from.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&from), sizeof from);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<uint16_t>(port));
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return connected_; }
    int Fd() const { return fd_; }

    bool Send(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            ssize_t n = ::send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Reads until the peer closes, `maxBytes` arrived, one complete answer
    // (head plus Content-Length body) arrived, or the deadline passed. Bytes
    // past a complete answer (a pipelined one) are kept for the next call.
    std::string ReadAnswer(std::chrono::milliseconds timeout, std::size_t maxBytes = 1 << 20) {
        std::string in;
        in.swap(pending_);
        auto end = std::chrono::steady_clock::now() + timeout;
        while (in.size() < maxBytes && !Complete(in)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[65536];
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                break;
            }
            in.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::size_t size = AnswerSize(in); size > 0 && size < in.size()) {
            pending_ = in.substr(size);
            in.resize(size);
        }
        return in;
    }
    // True once a read saw the peer close the connection.
    bool SawClose() const { return closed_; }
    // Waits for the peer to close (true) within the deadline.
    bool WaitClosed(std::chrono::milliseconds timeout) {
        ReadAnswer(timeout, std::size_t(1) << 30);
        return closed_;
    }

    static int Status(const std::string& answer) {
        if (answer.rfind("HTTP/1.1 ", 0) != 0 || answer.size() < 12) return -1;
        return std::stoi(answer.substr(9, 3));
    }
    static std::string Body(const std::string& answer) {
        auto end = answer.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : answer.substr(end + 4);
    }

private:
    // The size of the first answer in `in` once it is complete, else 0.
    static std::size_t AnswerSize(const std::string& in) {
        auto end = in.find("\r\n\r\n");
        if (end == std::string::npos) return 0;
        std::string head = in.substr(0, end);
        for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        auto at = head.find("\r\ncontent-length:");
        if (at == std::string::npos) return 0;
        std::size_t size = end + 4 + std::stoul(head.substr(at + 17));
        return in.size() >= size ? size : 0;
    }
    static bool Complete(const std::string& in) { return AnswerSize(in) > 0; }

    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string pending_;  // received past the last answer returned
};

}  // namespace tvx::test
