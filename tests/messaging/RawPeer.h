// A minimal websocket server written against the raw socket, for wire-exact
// and fault-injection tests of the messaging client: it records every text
// command the client sends and sends frames exactly as a test builds them
// (fragmented, split across writes, not JSON). One client at a time; runs on
// its own thread. Any test thread may call its members.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvx::test {

class RawPeer {
public:
    RawPeer();  // listens on a free loopback port
    ~RawPeer();
    RawPeer(const RawPeer&) = delete;
    RawPeer& operator=(const RawPeer&) = delete;

    int Port() const { return port_; }

    // Every complete text message received so far, in order.
    std::vector<std::string> Received() const;
    // How many websocket handshakes were completed.
    int Handshakes() const { return handshakes_.load(); }
    bool ClientConnected() const { return clientFd_.load() >= 0; }

    // Frame builders (server to client, unmasked).
    static std::string Frame(int opcode, const std::string& payload, bool fin = true);
    // Writes raw bytes to the connected client; false without one.
    bool Write(const std::string& bytes);
    // True when everything written so far has been read by the client
    // process: nothing waits in this side's send queue nor in the client's
    // receive queue (from /proc/net/tcp; the client runs in this process).
    bool ClientHasReadEverything() const;
    // One whole text frame.
    bool SendText(const std::string& text) { return Write(Frame(1, text)); }
    // Drops the current client without a closing handshake.
    void DropClient();
    // Stops accepting: new connections are refused until Resume().
    void Pause();
    void Resume();

private:
    void Run();
    bool Handshake(int fd);

    int listenFd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> paused_{false};
    std::atomic<int> clientFd_{-1};
    std::atomic<int> handshakes_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> received_;  // guarded by mutex_
    std::mutex writeMutex_;
    std::thread thread_;
};

}  // namespace tvx::test
