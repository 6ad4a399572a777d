// MessagingConnection: the one websocket client link to the messaging server.
//
// It keeps the link open for its whole life, reconnecting by itself, sends
// queued commands in order and hands every received command to the window as
// WM_MESSAGING_EVENT:
//   wParam 0, lParam = const char* to the NUL-terminated UTF-8 text of one
//             whole received command, valid only during the call;
//   wParam 1, lParam 0 = one connection attempt failed (sent once per attempt).
// Both are synchronous sends (tvx::SendMessage): the service thread waits until
// the window has handled each one.
//
// Threads
//  - The owner thread (the window's thread, the UI thread) constructs, calls
//    Close and destroys. Send may be called from any thread, including the
//    window's handler of WM_MESSAGING_EVENT.
//  - One service thread of its own drives libwebsockets. Every pass, 100 ms
//    apart, it opens a connection when there is none, or asks for a writable
//    notification when commands wait. Send wakes it at once.
//  - `queueMutex_` guards `queue_` and `contextAlive_`. It is never held
//    while a message is sent to the window.
//  - The link state and the flags are atomics written by the service thread
//    (the stop flag by the owner thread) and read anywhere.
//
// The window must outlive the connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "messaging/CommandChannel.h"
#include "messaging/LwsContext.h"
#include "platform/Messages.h"

namespace tvx {

class MessagingConnection : public CommandChannel {
public:
    enum LinkState : int { kDisconnected = 0, kConnecting = 1, kConnected = 2 };

    struct Options {
        // wss: TLS with certificate and host name verification.
        bool tls = false;
        // Extra trust anchors (PEM file) besides the system's; empty for the
        // ones the environment names (platform/tls/TrustAnchors.h), if any.
        std::string caFile;
    };

    // Stores the values, creates the library context and starts the service
    // thread. When the context cannot be created the object exists but never
    // connects (Started() is false).
    MessagingConnection(MessageTarget* window, std::string host, int port, Options options);
    MessagingConnection(MessageTarget* window, std::string host, int port)
        : MessagingConnection(window, std::move(host), port, Options{}) {}
    // Stops the service thread without the closing grace of Close().
    ~MessagingConnection() override;
    MessagingConnection(const MessagingConnection&) = delete;
    MessagingConnection& operator=(const MessagingConnection&) = delete;

    // Appends one command text to the outgoing queue and wakes the service
    // thread. Empty texts are ignored. Any thread.
    void Send(std::string command) override;

    // Commands that introduce the session again after a reconnection: the
    // SESSION_START of this program run and the LOGIN of the signed-in user.
    // When the link is re-established they go first, ahead of the queue
    // (unless still queued). An empty text forgets one. Any thread.
    void SetSessionCommand(std::string command);
    void SetSignInCommand(std::string command) override;

    // Owner thread. Waits (handling incoming sends) while the link is up and
    // commands are still queued, then 800 ms for the last frames to leave,
    // then ends the service thread and releases the library context.
    void Close();

    int LinkState() const { return linkState_.load(); }
    bool Started() const { return serviceThread_.joinable(); }
    std::size_t QueuedCount() const;
    // How many commands left whole since construction.
    std::size_t SentCount() const { return sentCount_.load(); }
    // How many connection attempts were made since construction.
    std::size_t AttemptCount() const { return attemptCount_.load(); }
    const std::string& Host() const { return host_; }
    int Port() const { return port_; }
    bool UsesTls() const { return options_.tls; }

    // Largest received command kept; longer ones are dropped whole.
    static constexpr std::size_t kMaxReceivedCommand = 16 * 1024 * 1024;

private:
    struct PassTimer {
        lws_sorted_usec_list_t sul;  // first member: the timer callback casts back
        MessagingConnection* owner;
    };

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
    static void OnPassTimer(lws_sorted_usec_list_t* sul);

    void ServiceLoop();
    void Pass();
    void Connect();
    void RequestWritable();
    int WriteHead(lws* wsi);
    void Receive(lws* wsi, const void* in, size_t len);
    void ReportFailure();
    void QueueResumeCommands();
    void StopServiceThread();
    bool QueueEmpty() const;

    MessageTarget* const window_;
    const std::string host_;
    const int port_;
    const Options options_;
    std::string hostHeader_;

    lws_protocols protocols_[2]{};
    LwsContextPtr context_;
    std::thread serviceThread_;
    PassTimer passTimer_{};

    mutable std::mutex queueMutex_;
    std::deque<std::string> queue_;  // guarded by queueMutex_
    bool contextAlive_ = false;      // guarded by queueMutex_
    std::string sessionCommand_;     // guarded by queueMutex_
    std::string signInCommand_;      // guarded by queueMutex_

    std::atomic<int> linkState_{kDisconnected};
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
    std::atomic<std::size_t> sentCount_{0};
    std::atomic<std::size_t> attemptCount_{0};

    // Service thread only.
    lws* wsi_ = nullptr;
    bool attemptOpen_ = false;  // an attempt whose outcome is not reported yet
    bool establishedOnce_ = false;
    std::string receiving_;    // fragments of the command being received
    bool discarding_ = false;  // the command being received is too long
    std::vector<unsigned char> sendBuffer_;
};

}  // namespace tvx
