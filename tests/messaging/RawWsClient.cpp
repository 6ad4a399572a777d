/*
 * A blocking websocket client for tests. The constructor connects over loopback, sends a fixed
 * upgrade request and reads up to the end of the headers, setting open_ only on a 101 status;
 * bytes after the headers stay in in_ as the start of frame data. Fill is the only reader: it
 * polls until the deadline, appends to in_ and sets closed_ on end of stream or error. ReadText
 * parses frames out of in_, ReadCommand filters ReadText by the JSON "Command" member, and
 * WaitClosed discards input until the peer closes.
 */
#include "RawWsClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"

namespace tvx::test {

RawWsClient::RawWsClient(int port, int receiveBuffer) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The buffer size is set before connect, since the TCP window is negotiated when the
    // connection opens.
    if (receiveBuffer > 0) {
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    // On any failure here open_ stays false.
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return;
    std::string hello =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "Sec-WebSocket-Protocol: tarvox-messaging\r\n\r\n";
    if (::send(fd_, hello.data(), hello.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(hello.size()))
        return;
    // One 20 s deadline covers the whole handshake response.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (in_.find("\r\n\r\n") == std::string::npos) {
        if (!Fill(deadline)) return;
    }
    auto end = in_.find("\r\n\r\n");
    // rfind at position 0 is a prefix test on the status line.
    open_ = in_.rfind("HTTP/1.1 101", 0) == 0;
    // Only the headers are removed; any frame bytes that arrived with them remain.
    in_.erase(0, end + 4);
}

RawWsClient::~RawWsClient() {
    if (fd_ >= 0) ::close(fd_);
}

// Once closed_ is set, every later call fails at once; the remaining time is truncated to
// milliseconds, so less than 1 ms left counts as expired.
bool RawWsClient::Fill(std::chrono::steady_clock::time_point deadline) {
    if (closed_) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char buffer[65536];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) {
        closed_ = true;
        return false;
    }
    in_.append(buffer, static_cast<std::size_t>(n));
    return true;
}

// Client frames must be masked: 0x81 (FIN and text), the length with mask bit 0x80, a fixed 4-byte
// mask, then the XORed payload; "hi" becomes 0x81, 0x82, the mask and two bytes.
bool RawWsClient::SendText(const std::string& text) {
    std::string frame;
    frame.push_back(static_cast<char>(0x81));
    const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
    if (text.size() < 126) {
        frame.push_back(static_cast<char>(0x80 | text.size()));
    } else if (text.size() < 65536) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(text.size() >> 8));
        frame.push_back(static_cast<char>(text.size() & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) frame.push_back(static_cast<char>(text.size() >> (8 * i)));
    }
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        frame.push_back(static_cast<char>(text[i] ^ mask[i % 4]));
    }
    // send may take only part of the frame, so it loops until everything is written.
    std::size_t sent = 0;
    while (sent < frame.size()) {
        ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Parses one frame header at a time from in_; when the length field or the payload is incomplete
// it calls Fill for more. Server frames are unmasked, and only opcode 1 frames are returned.
std::optional<std::string> RawWsClient::ReadText(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (in_.size() >= 2) {
            auto b1 = static_cast<unsigned char>(in_[1]);
            std::size_t header = 2;
            std::uint64_t length = b1 & 0x7F;
            if (length == 126 && in_.size() >= 4) {
                length =
                    (static_cast<unsigned char>(in_[2]) << 8) | static_cast<unsigned char>(in_[3]);
                header = 4;
            } else if (length == 127 && in_.size() >= 10) {
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | static_cast<unsigned char>(in_[2 + i]);
                header = 10;
            } else if (length >= 126) {
                // header 0 means the length field is incomplete, so more bytes are needed.
                header = 0;  // the length is not complete yet
            }
            if (header > 0 && in_.size() >= header + length) {
                int opcode = static_cast<unsigned char>(in_[0]) & 0x0F;
                std::string payload = in_.substr(header, length);
                in_.erase(0, header + length);
                if (opcode == 8) {
                    // A close frame sets closed_, so later reads return nothing without waiting.
                    closed_ = true;
                    return std::nullopt;
                }
                if (opcode == 1) return payload;
                continue;  // pings and pongs of the protocol itself
            }
        }
        if (!Fill(deadline)) return std::nullopt;
    }
}

// The remaining time is recomputed on each pass, so skipped frames still count against one overall
// timeout; text that is not JSON is skipped as well.
std::optional<std::string> RawWsClient::ReadCommand(const std::string& command,
                                                    std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto text = ReadText(left);
        if (!text) return std::nullopt;
        auto json = ParseJsonText(*text);
        // Returns the raw frame text, not the parsed value.
        if (json && JsonScalarText(*json, "Command", "") == command) return text;
    }
}

bool RawWsClient::WaitClosed(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!closed_) {
        // Buffered input is thrown away each time, since only the close matters here.
        in_.clear();
        // Fill failing while closed_ is still unset means the deadline passed first.
        if (!Fill(deadline) && !closed_) return false;
    }
    return true;
}

}  // namespace tvx::test
