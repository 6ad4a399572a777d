/*
 * Runs one websocket client link on its own libwebsockets service thread. ServiceLoop calls Pass
 * every 100 ms to connect when disconnected, or to ask for a writable callback while commands
 * wait. Send queues under queueMutex_ and wakes the loop through lws_cancel_service. Callback
 * routes library events: WriteHead sends one queued frame at a time, Receive joins fragments and
 * hands whole commands to the window, and each failed attempt is reported once. Close drains the
 * queue before StopServiceThread ends the thread and releases the context.
 */
#include "messaging/MessagingConnection.h"

#include <openssl/ssl.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <algorithm>
#include <cstring>

#include "platform/tls/TrustAnchors.h"

namespace tvx {
namespace {

Q_LOGGING_CATEGORY(lcMessaging, "tvx.messaging", QtWarningMsg)

constexpr lws_usec_t kPassInterval = 100 * LWS_US_PER_MS;
// Per-protocol receive buffer; longer commands arrive over several callbacks that Receive joins.
constexpr std::size_t kReceiveBuffer = 128000;

// Fills caFile from the environment only for TLS links where the caller gave none.
MessagingConnection::Options WithEnvironmentTrust(MessagingConnection::Options options) {
    if (options.tls && options.caFile.empty()) options.caFile = ExtraTrustAnchorsFile();
    return options;
}

}  // namespace

MessagingConnection::MessagingConnection(MessageTarget* window, std::string host, int port,
                                         Options options)
    : window_(window),
      host_(std::move(host)),
      port_(port),
      options_(WithEnvironmentTrust(std::move(options))) {
    QuietLwsLogging();
    // Used as both the Host and the Origin header: host "h" with port 8080 gives "h:8080".
    hostHeader_ = host_ + ":" + std::to_string(port_);

    protocols_[0].name = "";
    protocols_[0].callback = &MessagingConnection::Callback;
    protocols_[0].per_session_data_size = 0;
    protocols_[0].rx_buffer_size = kReceiveBuffer;
    protocols_[1] = lws_protocols{};  // terminator

    // No listening port, so this is a client only; user = this lets Callback find the object again
    // through lws_context_user.
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols_;
    info.gid = -1;
    info.uid = -1;
    info.user = this;
    if (options_.tls) {
        info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
        // An explicit or environment CA file wins, otherwise the system bundle when it is
        // readable; Callback also adds the default verify paths.
        if (!options_.caFile.empty()) {
            info.client_ssl_ca_filepath = options_.caFile.c_str();
        } else if (access(kSystemCaBundle, R_OK) == 0) {
            info.client_ssl_ca_filepath = kSystemCaBundle;
        }
    }
    // On failure neither contextAlive_ nor the thread is set, so Send only queues and Close
    // returns at once.
    context_.reset(lws_create_context(&info));
    if (!context_) {
        qCWarning(lcMessaging, "libwebsocket init failed");
        return;
    }
    {
        std::lock_guard lock(queueMutex_);
        contextAlive_ = true;
    }
    // Set before the thread starts, because its first Pass arms the timer that OnPassTimer casts
    // back.
    passTimer_.owner = this;
    serviceThread_ = std::thread([this] { ServiceLoop(); });
}

MessagingConnection::~MessagingConnection() {
    StopServiceThread();
}

void MessagingConnection::Send(std::string command) {
    if (command.empty()) return;
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(command));
    // The cancel makes lws_service deliver LWS_CALLBACK_EVENT_WAIT_CANCELLED on the service
    // thread; holding the lock keeps the context from being released meanwhile.
    if (contextAlive_) lws_cancel_service(context_.get());
}

void MessagingConnection::SetSessionCommand(std::string command) {
    std::lock_guard lock(queueMutex_);
    sessionCommand_ = std::move(command);
}

void MessagingConnection::SetSignInCommand(std::string command) {
    std::lock_guard lock(queueMutex_);
    signInCommand_ = std::move(command);
}

void MessagingConnection::QueueResumeCommands() {
    std::lock_guard lock(queueMutex_);
    auto queued = [this](const std::string& c) {
        return std::find(queue_.begin(), queue_.end(), c) != queue_.end();
    };
    // Inserted in reverse so that SESSION_START leads, then LOGIN.
    for (const std::string* c : {&signInCommand_, &sessionCommand_}) {
        // With queue [A], LOGIN L and SESSION_START S, the queue becomes [L, A] and then [S, L,
        // A]; a text already queued anywhere is not added again.
        if (!c->empty() && !queued(*c)) queue_.push_front(*c);
    }
}

std::size_t MessagingConnection::QueuedCount() const {
    std::lock_guard lock(queueMutex_);
    return queue_.size();
}

bool MessagingConnection::QueueEmpty() const {
    return QueuedCount() == 0;
}

void MessagingConnection::Close() {
    // Nothing to drain when the thread never started, for example after a failed context creation.
    if (!serviceThread_.joinable()) return;
    // Let the queue drain while the link is up (SESSION_STOP is normally the
    // last command), bounded so that a stalled peer cannot hold the exit.
    WaitUntil([this] { return linkState_.load() == kDisconnected || QueueEmpty(); }, 20, 150);
    // Give the last frames time to leave; the service thread keeps running.
    WaitUntil([] { return false; }, 20, 40);
    StopServiceThread();
}

void MessagingConnection::StopServiceThread() {
    if (serviceThread_.joinable()) {
        // With stop_ set, Pass stops rearming its timer, and the loop ends once lws_service
        // returns.
        stop_ = true;
        {
            std::lock_guard lock(queueMutex_);
            lws_cancel_service(context_.get());
        }
        // A delivery in flight completes once the window handles it; keep
        // handling sends meanwhile so that the owner thread never deadlocks.
        while (!finished_.load()) {
            WaitUntil([this] { return finished_.load(); }, 5, 200);
            // The wake-up is repeated each round until the loop has seen stop_ and set finished_.
            lws_cancel_service(context_.get());
        }
        serviceThread_.join();
    }
    {
        std::lock_guard lock(queueMutex_);
        // Cleared before the context goes, so a concurrent Send no longer calls lws_cancel_service
        // on it.
        contextAlive_ = false;
    }
    context_.reset();
}

void MessagingConnection::ServiceLoop() {
    // The first pass connects at once rather than after 100 ms, and it starts the timer chain.
    Pass();
    while (!stop_.load()) {
        // Sleeps in poll() until socket activity, the next pass or a wake-up.
        if (lws_service(context_.get(), 0) < 0) break;
    }
    // The timer is cancelled before finished_ is set, because the owner may release the context
    // right after.
    lws_sul_cancel(&passTimer_.sul);
    finished_ = true;
}

void MessagingConnection::OnPassTimer(lws_sorted_usec_list_t* sul) {
    // The cast holds because sul is the first member of PassTimer.
    reinterpret_cast<PassTimer*>(sul)->owner->Pass();
}

void MessagingConnection::Pass() {
    // Returning before the reschedule below ends the 100 ms chain.
    if (stop_.load()) return;
    if (linkState_.load() == kDisconnected) {
        Connect();
    } else if (!QueueEmpty()) {
        RequestWritable();
    }
    lws_sul_schedule(context_.get(), 0, &passTimer_.sul, &MessagingConnection::OnPassTimer,
                     kPassInterval);
}

void MessagingConnection::Connect() {
    lws_client_connect_info ci{};
    ci.context = context_.get();
    ci.address = host_.c_str();
    ci.port = port_;
    ci.ssl_connection = options_.tls ? LCCSCF_USE_SSL : 0;
    ci.path = "/";
    ci.host = hostHeader_.c_str();
    ci.origin = hostHeader_.c_str();
    ci.protocol = nullptr;
    ci.pwsi = &wsi_;

    // Callbacks may already run inside the call below.
    linkState_ = kConnecting;
    // Set before the call so that an error raised inside it still reports; ReportFailure clears
    // it, so the check below never reports an attempt twice.
    attemptOpen_ = true;
    ++attemptCount_;
    lws* wsi = lws_client_connect_via_info(&ci);
    if (!wsi) {
        qCDebug(lcMessaging, "Client failed to connect");
        wsi_ = nullptr;
        linkState_ = kDisconnected;
        if (attemptOpen_) ReportFailure();
    }
}

void MessagingConnection::RequestWritable() {
    if (linkState_.load() == kConnected && wsi_) lws_callback_on_writable(wsi_);
}

void MessagingConnection::ReportFailure() {
    attemptOpen_ = false;
    // Nothing is sent while stopping, so shutdown never waits on the window.
    if (stop_.load()) return;
    SendMessage(window_, WM_MESSAGING_EVENT, 1, 0);
}

// Copies the head under the lock and writes without it, so Send is never blocked by the socket;
// one frame per writable callback.
int MessagingConnection::WriteHead(lws* wsi) {
    std::size_t length = 0;
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.empty()) return 0;
        const std::string& head = queue_.front();
        length = head.size();
        // The buffer is sized per command: the library needs LWS_PRE bytes of
        // headroom in front of the payload.
        sendBuffer_.resize(LWS_PRE + length);
        std::memcpy(sendBuffer_.data() + LWS_PRE, head.data(), length);
    }
    int written = lws_write(wsi, sendBuffer_.data() + LWS_PRE, length, LWS_WRITE_TEXT);
    if (written < static_cast<int>(length)) {
        // Not written whole: the command stays at the head and goes out
        // again on the next connection.
        qCDebug(lcMessaging, "write failed (%d of %zu bytes)", written, length);
        // A nonzero return makes the library close the link; the close callbacks then mark it
        // disconnected and Pass reconnects.
        return -1;
    }
    bool more = false;
    {
        std::lock_guard lock(queueMutex_);
        queue_.pop_front();
        more = !queue_.empty();
    }
    ++sentCount_;
    if (more) lws_callback_on_writable(wsi);
    return 0;
}

// Joins fragments until the final one with no payload left. With 10 MiB buffered, a 7 MiB fragment
// exceeds the 16 MiB limit: the buffer is freed and the rest of that command is discarded.
void MessagingConnection::Receive(lws* wsi, const void* in, size_t len) {
    if (!discarding_) {
        if (receiving_.size() + len > kMaxReceivedCommand) {
            qCWarning(lcMessaging, "dropping a received command longer than %zu bytes",
                      kMaxReceivedCommand);
            discarding_ = true;
            std::string().swap(receiving_);
        } else {
            receiving_.append(static_cast<const char*>(in), len);
        }
    }
    if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) != 0) return;
    std::string command;
    command.swap(receiving_);
    bool deliver = !discarding_;
    discarding_ = false;
    if (deliver && !stop_.load()) {
        // command stays alive because SendMessage returns only after the window has handled it.
        SendMessage(window_, WM_MESSAGING_EVENT, 0, PointerParam(command.c_str()));
    }
}

// Static, shared by every event; the object comes from the context's user pointer, and without one
// the library's dummy handler answers.
int MessagingConnection::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in,
                                  size_t len) {
    if (reason == LWS_CALLBACK_OPENSSL_LOAD_EXTRA_CLIENT_VERIFY_CERTS) {
        // Trust the system's certificate store as well.
        if (user) SSL_CTX_set_default_verify_paths(static_cast<SSL_CTX*>(user));
        return 0;
    }
    if (!wsi) return 0;
    lws_context* ctx = lws_get_context(wsi);
    auto* self = ctx ? static_cast<MessagingConnection*>(lws_context_user(ctx)) : nullptr;
    if (!self) return lws_callback_http_dummy(wsi, reason, user, in, len);

    switch (reason) {
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
            qCDebug(lcMessaging, "Websocket closed (%s)",
                    in ? std::string(static_cast<const char*>(in), len).c_str() : "");
            self->wsi_ = nullptr;
            self->linkState_ = kDisconnected;
            // attemptOpen_ is false once the link was established, so only an attempt that never
            // connected reaches the window.
            if (self->attemptOpen_) self->ReportFailure();
            return 0;
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            qCDebug(lcMessaging, "Websocket Client has connected");
            self->wsi_ = wsi;
            self->attemptOpen_ = false;
            self->receiving_.clear();
            self->discarding_ = false;
            // After a reconnection the server no longer knows this session
            // or its user.
            if (self->establishedOnce_) self->QueueResumeCommands();
            self->establishedOnce_ = true;
            self->linkState_ = kConnected;
            if (!self->QueueEmpty()) lws_callback_on_writable(wsi);
            return 0;
        case LWS_CALLBACK_CLIENT_CLOSED:
            // A handle other than wsi_ belongs to an earlier link and changes nothing.
            if (wsi == self->wsi_) {
                self->wsi_ = nullptr;
                self->linkState_ = kDisconnected;
            }
            return 0;
        case LWS_CALLBACK_WSI_DESTROY:
            if (wsi == self->wsi_) {
                // Torn down without a close or error notification.
                self->wsi_ = nullptr;
                self->linkState_ = kDisconnected;
                if (self->attemptOpen_) self->ReportFailure();
            }
            return 0;
        case LWS_CALLBACK_CLIENT_RECEIVE:
            self->Receive(wsi, in, len);
            return 0;
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            return self->WriteHead(wsi);
        case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
            // Send() woke the service thread: write without waiting for a pass.
            if (!self->stop_.load() && !self->QueueEmpty()) self->RequestWritable();
            return 0;
        default:
            return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

}  // namespace tvx
