// A websocket client on the raw socket, for probing the messaging server the
// way a hostile client would: it can stay silent, stop reading, or send
// commands and read answers with deadlines. Test-thread only.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tvx::test {

class RawWsClient {
public:
    // Connects to 127.0.0.1:port and completes the handshake. A small
    // receive buffer makes a client that does not read fill up quickly.
    explicit RawWsClient(int port, int receiveBuffer = 0);
    ~RawWsClient();
    RawWsClient(const RawWsClient&) = delete;
    RawWsClient& operator=(const RawWsClient&) = delete;

    bool Open() const { return open_; }
    // One masked text frame; false when the connection is gone.
    bool SendText(const std::string& text);
    // The next text frame's payload; nothing on close or at the deadline.
    std::optional<std::string> ReadText(std::chrono::milliseconds timeout);
    // The next text frame whose "Command" is `command` (others skipped).
    std::optional<std::string> ReadCommand(const std::string& command,
                                           std::chrono::milliseconds timeout);
    // Reads (and drops) everything until the server closes the connection;
    // true when it did within the deadline.
    bool WaitClosed(std::chrono::milliseconds timeout);

private:
    bool Fill(std::chrono::steady_clock::time_point deadline);

    int fd_ = -1;
    bool open_ = false;
    bool closed_ = false;
    std::string in_;
};

}  // namespace tvx::test
