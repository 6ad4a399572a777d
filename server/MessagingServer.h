// The messaging websocket of the reference server: one JSON command per text
// frame, the same commands the program sends and reads.
//
//  SESSION_START / SESSION_STOP  recorded (messaging_sessions)
//  LOGIN        checked against the user's sign-in token; answered with
//               LOGIN on success, with ERROR otherwise
//  LOGOUT       forgets the connection's user
//  GET_MESSAGES answered with the user's messages; received messages not yet
//               delivered become delivered (the senders are told)
//  SEND_MESSAGE stored (state 1, "sent"); UPDATE_MESSAGE_STATE back to the
//               sender with the id, time and tag; the message goes to the
//               recipient's signed-in connections as SEND_MESSAGE, and once
//               written there the sender gets state 2 ("delivered")
//  UPDATE_WATCHED_STATE  the partner's messages to the user become seen
//               (state 3) and the partner is told
//  PING         a keep-alive answer; an unsolicited one is answered "PONG"
//  PLAYBACK_STATE, UPDATE_STREAM  recorded (playback_reports)
// On PostgreSQL several instances may share the database, each holding its
// own connections: a new message and a raised state are announced through
// NOTIFY (PgNotices.h, payload the message id), and the instance holding the
// recipient (or the sender) reads the row and sends it on. Undelivered
// messages stay in the table and go out at the recipient's next LOGIN or
// GET_MESSAGES.
// Commands that need a user (GET_MESSAGES, SEND_MESSAGE,
// UPDATE_WATCHED_STATE, UPDATE_STREAM) are refused with ERROR unless the
// connection has logged in, the token it logged in with is still the user's
// current one (a new sign-in replaces it), and the command's "User" (when
// present) is that user with that token. The server also sends PING to every
// connection at the keep-alive interval.
//
// Limits, so that no client can grow the server or delay the others:
//  - GET_MESSAGES answers a page: the newest kMessagePage messages (fewer
//    when they pass kMessagePageBytes as sent, after escaping), "Data"."More" 1 when older
//    ones exist; "Data"."BeforeMessageId" asks for the page before a message;
//  - a connection whose unsent answers pass kMaxQueuedBytes, or whose oldest
//    unsent answer waited longer than the slow-reader timeout, is closed;
//  - a connection that has neither logged in nor started a session
//    (SESSION_START, which the program sends before anyone signs in) within
//    the login timeout, or that left kMaxMissedPings of our PINGs
//    unanswered, is closed; so are connections beyond kMaxAnonymousPerPeer
//    without a user from one client address;
//  - connections are capped in total (SetMaxConnections, kept below the
//    process's descriptor limit so that the HTTP side keeps its share) and
//    per client address (kMaxPerPeer), and a LOGIN beyond kMaxPerUser
//    connections of one user is refused and its connection closed;
//  - the library's error lines are written at most once a second each,
//    with a count of the ones left out;
//  - a SEND_MESSAGE beyond kMaxWaitingPerSender undelivered messages from
//    its sender to its recipient is refused;
//  - GET_MESSAGES is paced per connection (kPageBurst at once, then one
//    every kPageInterval): one beyond the pace is answered later, from the
//    sweep, so back-to-back requests cannot take the messaging thread;
//  - SESSION_START, SESSION_STOP and PLAYBACK_STATE records are limited per
//    connection and per client address, and their fields to kMaxRecordField
//    bytes; longer ones are refused.
//
// Threads: construct, Start, Stop and destroy on one thread; everything else
// runs on the server's own service thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "messaging/LwsContext.h"
#include "server/RateLimiter.h"

namespace Json {
class Value;
}

namespace tvx::server {

class MessagingStore;
class PgNotices;
struct ChatMessage;

class MessagingServer {
public:
    MessagingServer(std::string dbPath, int port);
    ~MessagingServer();
    MessagingServer(const MessagingServer&) = delete;
    MessagingServer& operator=(const MessagingServer&) = delete;

    // Before Start: the address to listen on (default 127.0.0.1) and the
    // keep-alive interval (default 30 s; 0 sends no PING).
    void SetBindAddress(std::string address) { bindAddress_ = std::move(address); }
    void SetPingInterval(std::chrono::milliseconds interval) { pingInterval_ = interval; }
    // Before Start: how long a connection may stay without a signed-in user
    // (default 60 s), and how long an answer may wait for a client that does
    // not read (default 30 s).
    void SetLoginTimeout(std::chrono::milliseconds timeout) { loginTimeout_ = timeout; }
    void SetSlowReaderTimeout(std::chrono::milliseconds timeout) { slowReaderTimeout_ = timeout; }
    // Before Start: connections in total (default: half the descriptor
    // limit, see DefaultMaxConnections).
    void SetMaxConnections(int n) { maxConnections_ = n; }
    // Before Start: peers (a front proxy) whose X-Forwarded-For names the client.
    void SetTrustedProxies(std::vector<std::string> proxies) {
        trustedProxies_ = std::move(proxies);
    }
    // Half the process's open-file limit, less a margin for the database
    // and the library's own descriptors; at least 16.
    static int DefaultMaxConnections();
    // Before Start: serve wss:// with this certificate chain and key (PEM).
    void SetTls(std::string certFile, std::string keyFile) {
        certFile_ = std::move(certFile);
        keyFile_ = std::move(keyFile);
    }

    // Opens the database, listens and starts the service thread. False when
    // the database cannot be opened or the port cannot be bound.
    bool Start();
    // Closes every connection and ends the service thread. Idempotent.
    void Stop();
    // The listening port (the actual one after Start, also for port 0).
    int Port() const { return port_; }

    // Largest command accepted from a client; longer ones are dropped.
    static constexpr std::size_t kMaxCommand = 1024 * 1024;
    // Longest message text accepted, in bytes.
    static constexpr std::size_t kMaxMessageText = 64 * 1024;
    static constexpr int kMessagePage = 200;
    static constexpr std::size_t kMessagePageBytes = 1024 * 1024;
    // Unsent answers one connection may hold before it counts as a slow reader.
    static constexpr std::size_t kMaxQueuedBytes = 4 * 1024 * 1024;
    static constexpr int kMaxMissedPings = 3;
    static constexpr int kMaxAnonymousPerPeer = 64;
    static constexpr int kMaxPerPeer = 512;
    static constexpr int kMaxPerUser = 16;
    // Undelivered messages one sender may leave waiting for one recipient.
    static constexpr int kMaxWaitingPerSender = 500;
    static constexpr int kPageBurst = 4;
    static constexpr std::chrono::milliseconds kPageInterval{500};
    static constexpr std::size_t kMaxRecordField = 256;

private:
    using Clock = std::chrono::steady_clock;
    struct Outgoing {
        std::string text;
        std::int64_t deliversMessage = -1;  // a SEND_MESSAGE to the recipient
        Clock::time_point queued;
    };
    struct Session {
        lws* wsi = nullptr;
        std::string peer;
        std::int64_t sessionRow = -1;  // messaging_sessions.id once started
        std::int64_t userId = -1;      // the logged-in user, -1 none
        std::string token;             // the token userId logged in with
        Clock::time_point loginBy;     // closed unless logged in by then
        int unansweredPings = 0;       // our PINGs without an answer yet
        std::string receiving;
        bool discarding = false;
        bool closing = false;  // being closed: nothing more is queued
        std::deque<Outgoing> outgoing;
        std::size_t outgoingBytes = 0;
        std::unique_ptr<RateLimiter> records;  // SESSION_*/PLAYBACK_STATE
        std::unique_ptr<RateLimiter> pages;    // GET_MESSAGES
        // A GET_MESSAGES beyond the pace, answered once the pace allows (a
        // newer one replaces it).
        std::unique_ptr<Json::Value> deferredPage;
    };
    struct PingTimer {
        lws_sorted_usec_list_t sul;  // first member: the timer callback casts back
        MessagingServer* owner;
    };

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
    static void OnPingTimer(lws_sorted_usec_list_t* sul);
    static void OnSweepTimer(lws_sorted_usec_list_t* sul);
    void Sweep();
    // Closes the connection at the next turn of the service loop.
    void Drop(Session& s, const char* why);
    bool RecordAllowed(Session& s, const Json::Value& data, const std::string& command);

    void ServiceLoop();
    void Receive(Session& s, const void* in, size_t len);
    int WriteOne(Session& s);
    void Closed(lws* wsi);

    void Handle(Session& s, const std::string& text);
    bool Authorised(Session& s, const Json::Value& root, const std::string& command);
    void Login(Session& s, const Json::Value& root);
    void GetMessages(Session& s, const Json::Value& root);
    void SendChatMessage(Session& s, const Json::Value& root);
    void WatchedState(Session& s, const Json::Value& root);
    void Playback(Session& s, const Json::Value& root, const std::string& command);

    // Signs the connection in as `userId` (-1: nobody) and keeps byUser_ in step.
    void SetUser(Session& s, std::int64_t userId, std::string token);
    void Queue(Session& s, std::string text, std::int64_t deliversMessage = -1);
    void QueueToUser(std::int64_t user, const std::string& text, std::int64_t deliversMessage = -1);
    void Refuse(Session& s, const std::string& command, const std::string& reason);
    // Tells the sender's connections here; `announce` also tells the other
    // instances (for states above 1).
    void TellStateChange(std::int64_t sender, int state, std::int64_t id, const std::string& tag,
                         const std::string& time, std::int64_t to, bool announce = true);
    // The SEND_MESSAGE a recipient receives for `m`.
    std::string DeliveryText(const ChatMessage& m);
    // Notices from the other instances (service thread).
    void HandleNotices();
    void MessageDelivered(std::int64_t messageId);

    const std::string dbPath_;
    int port_;
    std::string bindAddress_ = "127.0.0.1";
    std::chrono::milliseconds pingInterval_{30000};
    std::chrono::milliseconds loginTimeout_{60000};
    std::chrono::milliseconds slowReaderTimeout_{30000};
    std::string certFile_;
    std::string keyFile_;
    int maxConnections_ = 0;  // 0: DefaultMaxConnections()
    std::vector<std::string> trustedProxies_;

    lws_protocols protocols_[2]{};
    std::unique_ptr<MessagingStore> store_;  // service thread while running
    // The other instances' announcements; PostgreSQL only. Started after
    // context_ and stopped before it goes (its thread wakes the service).
    std::unique_ptr<PgNotices> notices_;
    struct SslCtxFree {
        void operator()(ssl_ctx_st* ctx) const;
    };
    std::unique_ptr<ssl_ctx_st, SslCtxFree> clientTls_;
    LwsContextPtr context_;
    std::thread serviceThread_;
    std::atomic<bool> stop_{false};
    PingTimer pingTimer_{};
    PingTimer sweepTimer_{};
    // Records per client address (service thread).
    RateLimiter recordsByPeer_{60, std::chrono::seconds(1)};

    // Service thread only (and Stop after the thread ended).
    std::unordered_map<lws*, std::unique_ptr<Session>> sessions_;
    // The signed-in connections by user (pointers into sessions_), so that a
    // message reaches its recipient without a walk over every connection.
    std::unordered_multimap<std::int64_t, Session*> byUser_;
    std::unordered_map<std::string, int> byPeer_;  // open connections per client address
    std::vector<unsigned char> sendBuffer_;
};

}  // namespace tvx::server
