/*
 * Runs the WebSocket messaging service on libwebsockets: Start opens the store, builds a context
 * with one explicit listening vhost (TLS when a certificate is set) and, for a Postgres store, a
 * notice listener, then starts one service thread. Every connection event arrives in the static
 * Callback, which keeps a Session per connection in sessions_ and counts them per user in byUser_
 * and per address in byPeer_. Received frames are joined into one command, parsed as JSON and
 * dispatched by its Command field. Answers wait in each session's outgoing queue and are written
 * one frame per writeable event. Writing a frame that carries a message marks that message
 * delivered. Callbacks and the ping and sweep timers run on the service thread; Stop joins that
 * thread before it tears the context down.
 */
#include "server/MessagingServer.h"

#include <json/value.h>
#include <openssl/ssl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "messaging/MessagingProtocol.h"
#include "server/LogText.h"
#include "server/MessagingStore.h"
#include "server/Metrics.h"
#include "server/PgNotices.h"

namespace tvx::server {

using namespace tvx::messaging;

namespace {

// Used as the protocol's receive buffer size; a frame larger than this arrives in several pieces,
// which Receive joins.
constexpr std::size_t kReceiveBuffer = 65536;
// Login deadlines, slow readers and held-back page requests are checked only at this pace, so any
// of them can act up to a quarter second late.
constexpr auto kSweepInterval = std::chrono::milliseconds(250);

// The envelope every answer starts from: the command name, the server version and the current time
// as text.
Json::Value Reply(const char* command) {
    Json::Value v(Json::objectValue);
    v["Command"] = command;
    v["ServerVersion"] = kServerVersion;
    v["Time"] = TimeText(std::time(nullptr));
    return v;
}

// The id goes out as a decimal string, not as a number.
Json::Value UserObject(const ChatUser& u) {
    Json::Value v(Json::objectValue);
    v["UserId"] = std::to_string(u.id);
    v["Nickname"] = u.name;
    v["Avatar"] = u.avatar;
    return v;
}

// Writes `line` unless a line of the same `kind` was written less than a
// second ago; the next one written says how many were left out. A failing
// accept() or a flood of refused connections would otherwise repeat one line
// thousands of times a second.
void LogLimited(const std::string& kind, const std::string& line) {
    static std::mutex mutex;
    static std::unordered_map<std::string, std::pair<std::chrono::steady_clock::time_point, int>>
        recent;
    auto now = std::chrono::steady_clock::now();
    int left = 0;
    {
        std::lock_guard lock(mutex);
        // Clearing wholesale stops distinct kinds from growing the map without bound; the
        // suppressed counts of every kind are lost with it.
        if (recent.size() > 256) recent.clear();
        auto [it, added] = recent.try_emplace(kind, now, 0);
        auto& [last, suppressed] = it->second;
        // A new kind prints at once. A repeat within a second only counts: for example, three more
        // lines inside that second add 3, and the first line after the second has passed prints
        // with "(3 more like it left out)".
        if (!added && now - last < std::chrono::seconds(1)) {
            ++suppressed;
            return;
        }
        left = suppressed;
        last = now;
        suppressed = 0;
    }
    // The lock is released before writing, so a slow stderr does not hold up other threads that
    // log.
    if (left > 0) {
        std::fprintf(stderr, "messaging: %s %s (%d more like it left out)\n", LogTime().c_str(),
                     line.c_str(), left);
    } else {
        std::fprintf(stderr, "messaging: %s %s\n", LogTime().c_str(), line.c_str());
    }
}

// The level is ignored; every line the library hands over goes through the same per-kind limit.
void RateLimitedLwsLog(int, const char* line) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The library's own time stamp leads its lines; the text after it repeats.
    auto stamp = text.find(']');
    // Cutting at the first ']' drops the library's time stamp, so lines that differ only in their
    // stamp share one kind; the key is then escaped and cut by LogText before printing.
    std::string key = stamp == std::string::npos ? text : text.substr(stamp + 1);
    LogLimited(key, LogText(key));
}

}  // namespace

// Half the soft descriptor limit minus 32, kept within 16 to 100000: a limit of 1024 gives 480 and
// 65536 gives 32736. A failed query or an unlimited limit gives 10000.
int MessagingServer::DefaultMaxConnections() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 10000;
    long half = static_cast<long>(limit.rlim_cur) / 2 - 32;
    return static_cast<int>(std::clamp(half, 16L, 100000L));
}

// Deleter that lets a unique_ptr own an OpenSSL context.
void MessagingServer::SslCtxFree::operator()(ssl_ctx_st* ctx) const {
    SSL_CTX_free(ctx);
}

MessagingServer::MessagingServer(std::string dbPath, int port)
    : dbPath_(std::move(dbPath)), port_(port) {}

// Stop also handles a server that never started or has stopped already: every step there checks or
// resets what may be empty.
MessagingServer::~MessagingServer() {
    Stop();
}

// A second Start while the service thread runs changes nothing. Each failure below resets what was
// built so far, so a later Start begins from scratch.
bool MessagingServer::Start() {
    if (serviceThread_.joinable()) return true;
    QuietLwsLogging();
    lws_set_log_level(LLL_ERR, &RateLimitedLwsLog);
    // Zero or a negative value selects the default derived from the descriptor limit.
    if (maxConnections_ <= 0) maxConnections_ = DefaultMaxConnections();
    try {
        store_ = std::make_unique<MessagingStore>(dbPath_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "messaging: cannot open %s: %s\n", dbPath_.c_str(), e.what());
        return false;
    }

    // Session data lives in sessions_, keyed by the connection handle, so the library keeps no
    // per-session block. The zeroed second entry ends the protocol list.
    protocols_[0].name = "tarvox-messaging";
    protocols_[0].callback = &MessagingServer::Callback;
    protocols_[0].per_session_data_size = 0;
    protocols_[0].rx_buffer_size = kReceiveBuffer;
    protocols_[1] = lws_protocols{};

    lws_context_creation_info info{};
    // The context itself listens on nothing; the listening socket belongs to the vhost created
    // below, from this same info struct after its port, interface and protocols are filled in.
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.options = LWS_SERVER_OPTION_EXPLICIT_VHOSTS;
    if (!certFile_.empty()) info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
    info.gid = -1;
    info.uid = -1;
    // Lets Callback find this server again through lws_context_user.
    info.user = this;
    // The library accepts no more than its table holds, so the descriptors
    // beyond it stay with the HTTP side.
    info.fd_limit_per_thread = static_cast<unsigned>(maxConnections_ + 32);
    context_.reset(lws_create_context(&info));
    lws_vhost* vhost = nullptr;
    if (context_) {
        info.port = port_;
        info.iface = bindAddress_.empty() ? nullptr : bindAddress_.c_str();
        info.protocols = protocols_;
        info.vhost_name = "messaging";
        if (!certFile_.empty()) {
            info.ssl_cert_filepath = certFile_.c_str();
            info.ssl_private_key_filepath = keyFile_.c_str();
            // The server makes no client connections; handing the library an
            // idle client context of our own keeps it from building one
            // (which it would not release again).
            clientTls_.reset(SSL_CTX_new(TLS_client_method()));
            info.provided_client_ssl_ctx = clientTls_.get();
        }
        // An IPv4 address is bound as such (on an IPv6 socket the library
        // would listen on every address).
        if (bindAddress_.find(':') == std::string::npos) {
            info.options |= LWS_SERVER_OPTION_DISABLE_IPV6;
        }
        vhost = lws_create_vhost(context_.get(), &info);
    }
    if (!vhost) {
        std::fprintf(stderr, "messaging: cannot listen on %s:%d\n", bindAddress_.c_str(), port_);
        context_.reset();
        clientTls_.reset();
        store_.reset();
        return false;
    }
    // Reads back the port actually bound, so a requested port of 0 yields the one the system
    // chose.
    port_ = lws_get_vhost_listen_port(vhost);
    if (store_->Postgres()) {
        notices_ =
            std::make_unique<PgNotices>(dbPath_, [this] { lws_cancel_service(context_.get()); });
        if (!notices_->Start()) {
            notices_.reset();
            context_.reset();
            clientTls_.reset();
            store_.reset();
            return false;
        }
    }
    // stop_ is reset and the timers learn their owner before the thread starts, so a restart after
    // Stop works and the first timer callback finds this server.
    stop_ = false;
    pingTimer_.owner = this;
    sweepTimer_.owner = this;
    serviceThread_ = std::thread([this] { ServiceLoop(); });
    return true;
}

// The order matters: the thread is joined so no callback runs alongside teardown, notices stop
// before the context they wake goes away, and the context closes before the store because Closed
// still writes to the store.
void MessagingServer::Stop() {
    if (serviceThread_.joinable()) {
        stop_ = true;
        lws_cancel_service(context_.get());
        serviceThread_.join();
    }
    if (notices_) notices_->Stop();
    notices_.reset();
    // Closing the connections runs their callbacks on this thread now.
    context_.reset();
    clientTls_.reset();
    byUser_.clear();
    byPeer_.clear();
    sessions_.clear();
    store_.reset();
}

// Timers are scheduled and cancelled on this thread. lws_service waits until an event, a timer or
// a cancel wakes it; Stop and the notice callback cancel the wait so stop_ and the notices are
// looked at promptly.
void MessagingServer::ServiceLoop() {
    if (pingInterval_.count() > 0) {
        lws_sul_schedule(context_.get(), 0, &pingTimer_.sul, &MessagingServer::OnPingTimer,
                         pingInterval_.count() * LWS_US_PER_MS);
    }
    lws_sul_schedule(context_.get(), 0, &sweepTimer_.sul, &MessagingServer::OnSweepTimer,
                     kSweepInterval.count() * LWS_US_PER_MS);
    while (!stop_.load()) {
        // A negative result from the library ends serving just as Stop would.
        if (lws_service(context_.get(), 0) < 0) break;
        if (notices_) HandleNotices();
    }
    lws_sul_cancel(&pingTimer_.sul);
    lws_sul_cancel(&sweepTimer_.sul);
}

void MessagingServer::OnSweepTimer(lws_sorted_usec_list_t* sul) {
    MessagingServer* self = reinterpret_cast<PingTimer*>(sul)->owner;
    // Rescheduling after each sweep keeps the sweeps coming every kSweepInterval until ServiceLoop
    // cancels the timer.
    self->Sweep();
    lws_sul_schedule(self->context_.get(), 0, &self->sweepTimer_.sul,
                     &MessagingServer::OnSweepTimer, kSweepInterval.count() * LWS_US_PER_MS);
}

void MessagingServer::Sweep() {
    auto now = Clock::now();
    // Drop only marks a session and asks the library to close it later, so sessions_ stays
    // unchanged while this loop walks it; each session meets at most one of the cases below per
    // pass.
    for (auto& [wsi, s] : sessions_) {
        if (s->closing) continue;
        // A started session row alone keeps a connection without a user open past its login
        // deadline.
        if (s->userId < 0 && s->sessionRow < 0 && now >= s->loginBy) {
            Drop(*s, "neither logged in nor started a session");
        } else if (!s->outgoing.empty() && now - s->outgoing.front().queued > slowReaderTimeout_) {
            Drop(*s, "does not read");
        } else if (s->deferredPage && s->pages->Take("", now)) {
            auto root = std::move(s->deferredPage);
            if (Authorised(*s, *root, "GET_MESSAGES")) GetMessages(*s, *root);
        }
    }
}

// Only the first call for a session acts. Its queued frames are thrown away and the metric lowered
// to match; the session itself stays in sessions_ until the library reports it closed.
void MessagingServer::Drop(Session& s, const char* why) {
    if (s.closing) return;
    s.closing = true;
    Metrics::Global().FramesQueued(-static_cast<std::int64_t>(s.outgoing.size()));
    s.outgoing.clear();
    s.outgoingBytes = 0;
    // The reason is the log kind, so each reason is limited to one line a second on its own.
    LogLimited(why, "closing a connection from " + LogText(s.peer, 64) + ": " + why);
    // The kill timeout closes the connection from the library's service loop later, not inside
    // this call.
    lws_set_timeout(s.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

void MessagingServer::OnPingTimer(lws_sorted_usec_list_t* sul) {
    MessagingServer* self = reinterpret_cast<PingTimer*>(sul)->owner;
    // Each live session gets a ping and one more unanswered count; a PING from the client takes
    // one count back. A session that reaches kMaxMissedPings is dropped instead of pinged again.
    for (auto& [wsi, s] : self->sessions_) {
        if (s->closing) continue;
        if (s->unansweredPings >= kMaxMissedPings) {
            self->Drop(*s, "missed its pings");
            continue;
        }
        ++s->unansweredPings;
        self->Queue(*s, BuildPing());
    }
    lws_sul_schedule(self->context_.get(), 0, &self->pingTimer_.sul, &MessagingServer::OnPingTimer,
                     self->pingInterval_.count() * LWS_US_PER_MS);
}

int MessagingServer::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                              size_t len) {
    // The server is found through the context's user pointer; events with no context or no server
    // go to the library's default HTTP handling.
    if (!wsi) return 0;
    lws_context* ctx = lws_get_context(wsi);
    auto* self = ctx ? static_cast<MessagingServer*>(lws_context_user(ctx)) : nullptr;
    if (!self) return lws_callback_http_dummy(wsi, reason, user, in, len);

    switch (reason) {
        case LWS_CALLBACK_ESTABLISHED: {
            auto s = std::make_unique<Session>();
            s->wsi = wsi;
            char name[128] = "";
            char ip[64] = "";
            // The address of the socket's peer; it is replaced below only when that peer is a
            // trusted proxy.
            lws_get_peer_addresses(wsi, lws_get_socket_fd(wsi), name, sizeof name, ip, sizeof ip);
            s->peer = ip;
            if (std::find(self->trustedProxies_.begin(), self->trustedProxies_.end(), s->peer) !=
                self->trustedProxies_.end()) {
                char forwarded[256] = "";
                if (lws_hdr_copy(wsi, forwarded, sizeof forwarded, WSI_TOKEN_X_FORWARDED_FOR) > 0) {
                    std::string_view list(forwarded);
                    // Only the last entry is believed, trimmed of spaces: "a, b " gives "b". An
                    // empty last entry keeps the proxy's own address.
                    auto comma = list.rfind(',');
                    if (comma != std::string_view::npos) list.remove_prefix(comma + 1);
                    while (!list.empty() && list.front() == ' ') list.remove_prefix(1);
                    while (!list.empty() && list.back() == ' ') list.remove_suffix(1);
                    if (!list.empty()) s->peer = std::string(list);
                }
            }
            s->loginBy = Clock::now() + self->loginTimeout_;
            s->records = std::make_unique<RateLimiter>(20, std::chrono::seconds(2));
            s->pages = std::make_unique<RateLimiter>(kPageBurst, kPageInterval);
            // Counted before the new session is added, so with a limit of N, N connections without
            // a user from one address stay and the next one is dropped.
            int anonymous = 0;
            for (const auto& [other, o] : self->sessions_) {
                if (o->userId < 0 && !o->closing && o->peer == s->peer) ++anonymous;
            }
            Session& added = *s;
            // The new session is counted and stored even when it is dropped at once, because
            // Closed undoes both when the library reports the close.
            int fromPeer = ++self->byPeer_[added.peer];
            self->sessions_[wsi] = std::move(s);
            Metrics::Global().WebsocketOpened();
            // The new session already counts in sessions_, so the connection that passes
            // maxConnections_ is the one dropped.
            if (static_cast<int>(self->sessions_.size()) > self->maxConnections_) {
                self->Drop(added, "too many connections");
            } else if (fromPeer > kMaxPerPeer) {
                self->Drop(added, "too many connections from one address");
            } else if (anonymous >= kMaxAnonymousPerPeer) {
                self->Drop(added, "too many connections without a user from one address");
            }
            return 0;
        }
        case LWS_CALLBACK_RECEIVE: {
            auto it = self->sessions_.find(wsi);
            // Frames that reach a session already marked closing are ignored.
            if (it != self->sessions_.end() && !it->second->closing) {
                self->Receive(*it->second, in, len);
            }
            return 0;
        }
        case LWS_CALLBACK_SERVER_WRITEABLE: {
            auto it = self->sessions_.find(wsi);
            // A -1 from WriteOne makes the library close the connection.
            return it == self->sessions_.end() ? 0 : self->WriteOne(*it->second);
        }
        case LWS_CALLBACK_CLOSED:
            self->Closed(wsi);
            return 0;
        default:
            return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

// The one place a session leaves the maps. A failure to end its session row is logged rather than
// thrown into the library; SetUser with -1 removes it from byUser_, and byPeer_ forgets an address
// when its count reaches zero.
void MessagingServer::Closed(lws* wsi) {
    auto it = sessions_.find(wsi);
    if (it == sessions_.end()) return;
    if (it->second->sessionRow >= 0 && store_) {
        try {
            store_->StopSession(it->second->sessionRow);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "messaging: %s\n", e.what());
        }
    }
    SetUser(*it->second, -1, "");
    auto peer = byPeer_.find(it->second->peer);
    if (peer != byPeer_.end() && --peer->second <= 0) byPeer_.erase(peer);
    // A dropped session's queue is already empty, so this lowers the metric only for sessions
    // closed without Drop.
    Metrics::Global().FramesQueued(-static_cast<std::int64_t>(it->second->outgoing.size()));
    Metrics::Global().WebsocketClosed();
    sessions_.erase(it);
}

void MessagingServer::Receive(Session& s, const void* in, size_t len) {
    if (!s.discarding) {
        // Past kMaxCommand the command is abandoned: the buffer is freed, the remaining pieces are
        // ignored, and one refusal goes out when the last piece arrives.
        if (s.receiving.size() + len > kMaxCommand) {
            s.discarding = true;
            // Swapping with an empty string frees the buffer's capacity, which clear would keep.
            std::string().swap(s.receiving);
        } else {
            s.receiving.append(static_cast<const char*>(in), len);
        }
    }
    // The command is complete only on the final fragment with no payload left.
    if (!lws_is_final_fragment(s.wsi) || lws_remaining_packet_payload(s.wsi) != 0) return;
    std::string text;
    text.swap(s.receiving);
    if (s.discarding) {
        s.discarding = false;
        Refuse(s, "", "command too long");
        return;
    }
    try {
        // Failures of any handler are caught here, so one command cannot end the service thread.
        Handle(s, text);
    } catch (const std::exception& e) {
        // A storage failure must not take the server down; the client is told.
        std::fprintf(stderr, "messaging: %s\n", e.what());
        Refuse(s, "", "server error");
    }
}

void MessagingServer::Queue(Session& s, std::string text, std::int64_t deliversMessage) {
    if (s.closing) return;
    // A client that lets answers pile up past kMaxQueuedBytes loses its connection, not just the
    // frame.
    if (s.outgoingBytes + text.size() > kMaxQueuedBytes) {
        Drop(s, "does not read its answers");
        return;
    }
    s.outgoingBytes += text.size();
    // The message id travels with the frame so WriteOne can mark that message delivered once the
    // frame is written.
    s.outgoing.push_back({std::move(text), deliversMessage, Clock::now()});
    Metrics::Global().FramesQueued(1);
    lws_callback_on_writable(s.wsi);
}

void MessagingServer::QueueToUser(std::int64_t user, const std::string& text,
                                  std::int64_t deliversMessage) {
    // A user may have several connections; each of them gets its own copy.
    auto [first, last] = byUser_.equal_range(user);
    // Queue never closes synchronously, so the range stays valid.
    for (auto it = first; it != last; ++it) Queue(*it->second, text, deliversMessage);
}

// Only this session's entry leaves byUser_; the user's other connections stay. The metric learns
// whether the user's last connection left or first one arrived.
void MessagingServer::SetUser(Session& s, std::int64_t userId, std::string token) {
    if (s.userId >= 0) {
        auto [first, last] = byUser_.equal_range(s.userId);
        for (auto it = first; it != last; ++it) {
            if (it->second == &s) {
                byUser_.erase(it);
                Metrics::Global().UserSignedOut(byUser_.count(s.userId) == 0);
                break;
            }
        }
    }
    s.userId = userId;
    s.token = std::move(token);
    if (userId >= 0) {
        Metrics::Global().UserSignedIn(byUser_.count(userId) == 0);
        byUser_.emplace(userId, &s);
    } else {
        // Losing the user gives the connection a fresh loginTimeout_ before Sweep drops it.
        s.loginBy = Clock::now() + loginTimeout_;
    }
}

int MessagingServer::WriteOne(Session& s) {
    if (s.closing) return -1;
    if (s.outgoing.empty()) return 0;
    const std::string& text = s.outgoing.front().text;
    // The library needs LWS_PRE bytes of room in front of the payload, so the frame is copied into
    // a buffer shared by all sessions and reused on the service thread.
    sendBuffer_.resize(LWS_PRE + text.size());
    std::memcpy(sendBuffer_.data() + LWS_PRE, text.data(), text.size());
    int written = lws_write(s.wsi, sendBuffer_.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT);
    // A short write closes the connection; the frame is not retried.
    if (written < static_cast<int>(text.size())) return -1;
    std::int64_t delivered = s.outgoing.front().deliversMessage;
    s.outgoingBytes -= text.size();
    s.outgoing.pop_front();
    Metrics::Global().FramesQueued(-1);
    if (delivered >= 0) Metrics::Global().MessageDelivered();
    // Only one frame goes per writeable event; another event is asked for while frames remain.
    if (!s.outgoing.empty()) lws_callback_on_writable(s.wsi);
    if (delivered >= 0) {
        try {
            // Marking the message delivered comes after the queue is updated, because it may queue
            // a state change to the sender's connections.
            MessageDelivered(delivered);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "messaging: %s\n", e.what());
        }
    }
    return 0;
}

// Goes through Queue, so a refusal also counts against the queued byte cap.
void MessagingServer::Refuse(Session& s, const std::string& command, const std::string& reason) {
    Json::Value v = Reply("ERROR");
    v["Data"]["Command"] = command;
    v["Data"]["Reason"] = reason;
    Queue(s, ToCompactJson(v));
}

// Commands that only record data (SESSION_START, SESSION_STOP, PLAYBACK_STATE) need no login but
// are rate limited; message commands need Authorised. Anything else is refused as unknown.
void MessagingServer::Handle(Session& s, const std::string& text) {
    auto parsed = ParseJsonText(text);
    if (!parsed || !parsed->isObject()) {
        Refuse(s, "", "not a JSON object");
        return;
    }
    const Json::Value& root = *parsed;
    const std::string command = JsonScalarText(root, "Command", "");

    if (command == "PING") {
        // The answer to our keep-alive, or the peer's own ping.
        if (s.unansweredPings > 0) {
            --s.unansweredPings;
        } else {
            Json::Value v(Json::objectValue);
            v["Command"] = "PONG";
            v["ServerVersion"] = kServerVersion;
            Queue(s, ToCompactJson(v));
        }
    } else if (command == "SESSION_START") {
        const Json::Value& d = MemberObject(root, "Data");
        if (!RecordAllowed(s, d, command)) return;
        // Starting again ends the previous session row first, and the new row gets the user at
        // once when one is logged in.
        if (s.sessionRow >= 0) store_->StopSession(s.sessionRow);
        s.sessionRow = store_->StartSession(
            JsonScalarText(d, "DeviceId", ""), JsonScalarText(d, "OSVersion", ""),
            JsonScalarText(d, "APPVersion", ""), JsonScalarText(d, "AppId", ""), s.peer);
        if (s.userId >= 0) store_->SetSessionUser(s.sessionRow, s.userId);
    } else if (command == "SESSION_STOP") {
        if (!RecordAllowed(s, Json::Value(), command)) return;
        if (s.sessionRow >= 0) store_->StopSession(s.sessionRow);
    } else if (command == "LOGIN") {
        Login(s, root);
    } else if (command == "LOGOUT") {
        // Signing out ends this device's token, on the HTTP side as well.
        if (s.userId >= 0) store_->RevokeToken(s.userId, s.token);
        SetUser(s, -1, "");
        if (s.sessionRow >= 0) store_->SetSessionUser(s.sessionRow, -1);
    } else if (command == "PLAYBACK_STATE") {
        if (!RecordAllowed(s, MemberObject(root, "Data"), command)) return;
        Playback(s, root, command);
    } else if (command == "GET_MESSAGES" || command == "SEND_MESSAGE" ||
               command == "UPDATE_WATCHED_STATE" || command == "UPDATE_STREAM") {
        if (!Authorised(s, root, command)) return;
        if (command == "GET_MESSAGES") {
            // A limited page request is kept, not refused; a newer one replaces any request still
            // held, and Sweep replays it later.
            if (!s.pages->Take("")) {
                s.deferredPage = std::make_unique<Json::Value>(root);
                return;
            }
            GetMessages(s, root);
        } else if (command == "SEND_MESSAGE") {
            SendChatMessage(s, root);
        } else if (command == "UPDATE_WATCHED_STATE") {
            WatchedState(s, root);
        } else {
            Playback(s, root, command);
        }
    } else {
        Refuse(s, command, "unknown command");
    }
}

// A connection passes when it has a user, its stored token still checks out and, if the command
// names a User, that user is the connection's own, with a different token valid for that id as
// well. A command with no User object passes on the first two checks.
bool MessagingServer::Authorised(Session& s, const Json::Value& root, const std::string& command) {
    if (s.userId < 0) {
        Refuse(s, command, "not logged in");
        return false;
    }
    // The sign-in this connection logged in with may have been replaced or
    // the user removed since.
    if (!store_->CheckToken(s.userId, s.token)) {
        // A token that no longer checks out logs the connection out as well as refusing.
        SetUser(s, -1, "");
        Refuse(s, command, "not logged in");
        return false;
    }
    const Json::Value& user = MemberObject(root, "User");
    if (user.isObject()) {
        auto id = ParseDecimal(JsonScalarText(user, "UserId", ""));
        const std::string token = JsonScalarText(user, "Token", "");
        // The token just checked needs no second look.
        if (!id || *id != s.userId || (token != s.token && !store_->CheckToken(*id, token))) {
            Refuse(s, command, "not this connection's user");
            return false;
        }
    }
    return true;
}

void MessagingServer::Login(Session& s, const Json::Value& root) {
    const Json::Value& user = MemberObject(root, "User");
    auto id = ParseDecimal(JsonScalarText(user, "UserId", ""));
    if (!id || *id < 0 || !store_->CheckToken(*id, JsonScalarText(user, "Token", ""))) {
        Refuse(s, "LOGIN", "invalid user or token");
        return;
    }
    // Logging in again as the same user is not capped; SetUser then removes the old entry and adds
    // it back.
    if (s.userId != *id && static_cast<int>(byUser_.count(*id)) >= kMaxPerUser) {
        // The connection stays as one without a user (capped per address
        // and timed out like any other).
        Refuse(s, "LOGIN", "too many connections for this user");
        return;
    }
    SetUser(s, *id, JsonScalarText(user, "Token", ""));
    if (s.sessionRow >= 0) store_->SetSessionUser(s.sessionRow, s.userId);
    Json::Value v = Reply("LOGIN");
    v["Data"]["Result"] = "Success";
    v["Data"]["UserId"] = std::to_string(s.userId);
    Queue(s, ToCompactJson(v));
}

bool MessagingServer::RecordAllowed(Session& s, const Json::Value& data,
                                    const std::string& command) {
    if (data.isObject()) {
        for (const auto& name : data.getMemberNames()) {
            const Json::Value& v = data[name];
            // Only string members at the top level of Data are measured.
            if (v.isString() && v.asString().size() > kMaxRecordField) {
                Refuse(s, command, "field too long");
                return false;
            }
        }
    }
    // Both the connection's limiter and the address's limiter must allow the record; when the
    // connection's limiter refuses, the address's limiter is not consulted.
    if (!s.records->Take("") || !recordsByPeer_.Take(s.peer)) {
        Refuse(s, command, "too many records");
        return false;
    }
    return true;
}

void MessagingServer::GetMessages(Session& s, const Json::Value& root) {
    // What the user receives now counts as delivered.
    for (const ChatMessage& m : store_->RaiseStateOfReceived(s.userId, -1, 2)) {
        TellStateChange(m.from, m.state, m.id, m.tag, m.created, m.to);
    }
    std::unordered_map<std::int64_t, ChatUser> users;
    // Caches user lookups for the page; an unknown user appears with an empty name and avatar.
    auto userOf = [&](std::int64_t id) -> const ChatUser& {
        auto it = users.find(id);
        if (it == users.end()) {
            it = users.emplace(id, store_->User(id).value_or(ChatUser{id, "", ""})).first;
        }
        return it->second;
    };
    std::int64_t before = -1;
    const Json::Value& data = MemberObject(root, "Data");
    if (data.isObject()) {
        if (auto id = ParseDecimal(JsonScalarText(data, "BeforeMessageId", ""))) before = *id;
    }
    // One more than a page tells whether older messages exist.
    std::vector<ChatMessage> page = store_->MessagesOf(s.userId, kMessagePage + 1, before);
    bool more = page.size() > static_cast<std::size_t>(kMessagePage);
    // The extra row is the first one, which the newest-first walk below reaches last.
    if (more) page.erase(page.begin());
    // Newest first, until the page's text as sent (escaped: a control
    // byte takes six) would pass kMessagePageBytes.
    std::vector<Json::Value> objects;
    std::size_t bytes = 0;
    for (auto it = page.rbegin(); it != page.rend(); ++it) {
        const ChatMessage& m = *it;
        Json::Value o(Json::objectValue);
        o["MessageId"] = std::to_string(m.id);
        o["Message"] = m.body;
        o["Time"] = m.created;
        o["State"] = std::to_string(m.state);
        o["Tag"] = m.tag;
        o["Type"] = m.type;
        o["FromUser"] = UserObject(userOf(m.from));
        o["ToUser"] = UserObject(userOf(m.to));
        // One more byte for the comma between array entries. The first object is always kept, so a
        // single message larger than the budget still gets through.
        std::size_t size = ToCompactJson(o).size() + 1;
        // Say the budget is 1000 and each object takes 400: two fit (800), the third would make
        // 1200, so it stops there and More is set even though the store had no more rows.
        if (!objects.empty() && bytes + size > kMessagePageBytes) {
            more = true;
            break;
        }
        bytes += size;
        objects.push_back(std::move(o));
    }
    Json::Value list(Json::arrayValue);
    // Reversing restores oldest-first order in the list sent.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) list.append(std::move(*it));
    Json::Value v = Reply("GET_MESSAGES");
    v["Data"]["Messages"] = std::move(list);
    v["Data"]["More"] = more ? 1 : 0;
    Queue(s, ToCompactJson(v));
}

void MessagingServer::SendChatMessage(Session& s, const Json::Value& root) {
    const Json::Value& d = MemberObject(root, "Data");
    auto to = ParseDecimal(JsonScalarText(d, "ToUserId", ""));
    std::string body = JsonScalarText(d, "Message", "");
    const std::string tag = JsonScalarText(d, "Tag", "");
    // The checks run in order: recipient id, recipient exists, body length from 1 to
    // kMaxMessageText, then how many messages from this sender still wait for that recipient.
    if (!to) {
        Refuse(s, "SEND_MESSAGE", "no recipient");
        return;
    }
    auto recipient = store_->User(*to);
    if (!recipient) {
        Refuse(s, "SEND_MESSAGE", "no such user");
        return;
    }
    if (body.empty() || body.size() > kMaxMessageText) {
        Refuse(s, "SEND_MESSAGE", "message empty or too long");
        return;
    }
    if (store_->WaitingFrom(s.userId, *to) >= kMaxWaitingPerSender) {
        Refuse(s, "SEND_MESSAGE", "too many messages waiting for this user");
        return;
    }
    int type = static_cast<int>(MemberInt(d, "Type", 0));
    ChatMessage m = store_->AddMessage(s.userId, *to, body, type, tag);
    Metrics::Global().MessageSent();

    // The sender learns the id and the server's time of its message first.
    TellStateChange(m.from, m.state, m.id, m.tag, m.created, m.to);

    // Recipients signed in on another instance hear of it through the notice.
    if (byUser_.count(m.to) > 0) QueueToUser(m.to, DeliveryText(m), m.id);
    if (notices_) store_->Notify(kMessageChannel, m.id);
}

// Unlike the entries in GetMessages, MessageId and State go out as numbers here, not strings.
std::string MessagingServer::DeliveryText(const ChatMessage& m) {
    ChatUser sender = store_->User(m.from).value_or(ChatUser{m.from, "", ""});
    ChatUser recipient = store_->User(m.to).value_or(ChatUser{m.to, "", ""});
    Json::Value o(Json::objectValue);
    o["MessageId"] = static_cast<Json::Int64>(m.id);
    o["Message"] = m.body;
    o["Time"] = m.created;
    o["State"] = m.state;
    o["Tag"] = m.tag;
    o["Type"] = m.type;
    o["FromUser"] = UserObject(sender);
    o["ToUser"] = UserObject(recipient);
    Json::Value v = Reply("SEND_MESSAGE");
    v["Data"]["Message"] = std::move(o);
    return ToCompactJson(v);
}

void MessagingServer::HandleNotices() {
    // Notices carry the sending instance's session id, so this instance skips its own
    // announcements.
    std::int64_t own = store_->SessionId();
    for (const PgNotice& n : notices_->Take()) {
        if (n.sender == own) continue;  // this instance's own announcement
        try {
            bool here = false;
            auto m = store_->Message(n.id);
            // Each notice carries only a message id; the message is read again from the store.
            if (!m) continue;
            if (n.channel == kMessageChannel) {
                here = byUser_.count(m->to) > 0;
                // A message delivered elsewhere already (state 2 or more) is not sent again.
                if (here && m->state < 2) QueueToUser(m->to, DeliveryText(*m), m->id);
            } else {
                // A state change from another instance is passed on without announcing it again,
                // which would bounce it between instances.
                TellStateChange(m->from, m->state, m->id, m->tag, m->created, m->to, false);
            }
        } catch (const std::exception& e) {
            std::fprintf(stderr, "messaging: %s\n", e.what());
        }
    }
}

void MessagingServer::WatchedState(Session& s, const Json::Value& root) {
    auto partner = ParseDecimal(JsonScalarText(MemberObject(root, "Data"), "FromUserId", ""));
    if (!partner) {
        Refuse(s, "UPDATE_WATCHED_STATE", "no partner");
        return;
    }
    // Raises every message this user received from the partner to state 3 and tells each sender.
    for (const ChatMessage& m : store_->RaiseStateOfReceived(s.userId, *partner, 3)) {
        TellStateChange(m.from, m.state, m.id, m.tag, m.created, m.to);
    }
}

void MessagingServer::Playback(Session& s, const Json::Value& root, const std::string& command) {
    const Json::Value& d = MemberObject(root, "Data");
    PlaybackReport r;
    r.sessionId = s.sessionRow;
    r.userId = s.userId;
    // For UPDATE_STREAM the command name becomes the state and StreamId is stored as the stream
    // code; PLAYBACK_STATE copies its fields as sent.
    if (command == "UPDATE_STREAM") {
        r.state = command;
        r.streamCode = JsonScalarText(d, "StreamId", "");
    } else {
        // The user id the client claims is stored as text beside the connection's own user id.
        r.claimedUserId = JsonScalarText(d, "UserId", "");
        r.deviceId = JsonScalarText(d, "DeviceId", "");
        r.state = JsonScalarText(d, "State", "");
        r.applicationId = JsonScalarText(d, "ApplicationId", "");
        r.streamId = JsonScalarText(d, "StreamId", "");
        r.streamCode = JsonScalarText(d, "StreamCode", "");
    }
    store_->RecordPlayback(r);
}

void MessagingServer::TellStateChange(std::int64_t sender, int state, std::int64_t id,
                                      const std::string& tag, const std::string& time,
                                      std::int64_t to, bool announce) {
    Json::Value v = Reply("UPDATE_MESSAGE_STATE");
    Json::Value& d = v["Data"];
    d["Tag"] = tag;
    d["State"] = state;
    d["MessageId"] = static_cast<Json::Int64>(id);
    d["Time"] = time;
    // The state change reaches the sender's connections on this instance only.
    d["ToUserId"] = std::to_string(to);
    QueueToUser(sender, ToCompactJson(v));
    // Only states above 1 are announced to other instances.
    if (announce && notices_ && state > 1) store_->Notify(kMessageStateChannel, id);
}

void MessagingServer::MessageDelivered(std::int64_t messageId) {
    // The sender is told only when RaiseState returns the message.
    if (auto m = store_->RaiseState(messageId, 2)) {
        TellStateChange(m->from, m->state, m->id, m->tag, m->created, m->to);
    }
}

}  // namespace tvx::server
