/*
 * Drives one websocket load run from a single libwebsockets client context. Run checks the
 * loopback targets, creates the context and calls lws_service until the phase becomes Done. A 2 ms
 * timer (OnTick, then Tick) moves through Connect, Send, Drain and Sweep, opening queued clients a
 * few at a time and sending messages at the requested rate. Callback sends each connection's
 * events to Queue and Write for outgoing text, and to Receive and Handle for incoming frames.
 * Every message is kept in sent_ by tag; pushes, confirmations and GET_MESSAGES pages mark it, and
 * Finish totals the results.
 */
#include "bench/wsload/LoadRun.h"

#include <json/value.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>

#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"

namespace tvx::bench {

using namespace tvx::messaging;

namespace {

// Passed as rx_buffer_size for the single protocol, so this is the receive buffer size per
// connection.
constexpr std::size_t kReceiveBuffer = 65536;
// Interval between Tick calls; phase deadlines are checked only this often.
constexpr auto kTick = std::chrono::milliseconds(2);
// How long a dropped client waits in pending_ before it is opened again.
constexpr auto kRetryDelay = std::chrono::milliseconds(100);
// Limit on follow-up GET_MESSAGES pages (BeforeMessageId) in one fetch chain, counted in
// Client::fetchPages.
constexpr int kMaxFetchPages = 50;
// SendDue owes messages for the whole time since sending began, so after a stalled tick the
// backlog can be large. This cap spreads the backlog over later ticks instead of queueing it all
// at once.
constexpr std::int64_t kMaxSendsPerTick = 2000;

// "ws://HOST:PORT[/PATH]" on a loopback host; the load never leaves the machine.
bool ParseTarget(const std::string& url, std::string& host, int& port, std::string& path) {
    const std::string scheme = "ws://";
    if (url.rfind(scheme, 0) != 0) return false;
    std::string rest = url.substr(scheme.size());
    auto slash = rest.find('/');
    path = slash == std::string::npos ? "/" : rest.substr(slash);
    std::string hostPort = rest.substr(0, slash);
    auto colon = hostPort.rfind(':');
    if (colon == std::string::npos) return false;
    host = hostPort.substr(0, colon);
    auto number = ParseDecimal(hostPort.substr(colon + 1));
    if (!number || *number <= 0 || *number > 65535) return false;
    port = static_cast<int>(*number);
    // host, port and path are already written when this returns false for a non-loopback host.
    return host == "localhost" || host.rfind("127.", 0) == 0;
}

// Reads the VmRSS line of /proc/PID/status in kB; returns -1 when the file or the line is absent.
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // strtol skips the spaces after the six-character "VmRSS:" prefix.
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

// One reading per pid, in the same order, so index i matches serverPids[i] in the report.
std::vector<long> ResidentKb(const std::vector<pid_t>& pids) {
    std::vector<long> kb;
    for (pid_t p : pids) kb.push_back(ResidentKb(p));
    return kb;
}

// User and system time of a process, in seconds (-1 when it is gone).
double CpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');  // the command name may hold spaces
    if (close == std::string::npos) return -1;
    // The text after ") " starts at field 3 (state). Counting from 3 puts utime and stime, in
    // clock ticks, at fields 14 and 15. For example, 250 ticks at 100 ticks per second gives 2.5
    // s.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) ticks += std::strtod(field.c_str(), nullptr);
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// User plus system time of this process. Seconds and microseconds are summed separately and then
// combined.
double OwnCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

LoadRun::LoadRun(LoadOptions options, std::vector<LoadUser> users) : options_(std::move(options)) {
    int ordinary = options_.connections;
    clients_.resize(users.size());
    for (std::size_t i = 0; i < users.size(); ++i) {
        Client& c = clients_[i];
        c.index = static_cast<int>(i);
        c.user = users[i];
        // Clients past options_.connections are the extra slow-reader client; there is one only
        // when a user was supplied for it.
        c.slow = static_cast<int>(i) >= ordinary;
        // Pairs (0,1), (2,3)...; with two addresses the partners sit on
        // different instances. An odd last client writes to the first.
        int partner = static_cast<int>(i) ^ 1;
        // With connections = 5, client 4's pair would be 5, which is not below ordinary, so it
        // writes to 0. The slow client gets -1 and never sends.
        c.partner = c.slow ? -1 : (partner < ordinary ? partner : 0);
        // Round-robin over the URLs (even to the first and odd to the second when there are two).
        // Run parses them into targets_ in the same order, so the index stays valid.
        c.target = options_.urls.empty() ? 0 : static_cast<int>(i % options_.urls.size());
    }
}

LoadRun::~LoadRun() {
    // Cancels the timer before the context is released. Run does the same at its end; this covers
    // a LoadRun that returns early or never runs.
    lws_sul_cancel(&tick_.sul);
    context_.reset();
}

bool LoadRun::Run(LoadResult& result, std::string& error) {
    for (const std::string& url : options_.urls) {
        Target t;
        if (!ParseTarget(url, t.host, t.port, t.path)) {
            error = "not a loopback ws:// address: " + url;
            return false;
        }
        targets_.push_back(t);
    }
    if (targets_.empty()) {
        error = "no server address";
        return false;
    }
    // From here on the run needs a valid target list; failures above leave result untouched.
    QuietLwsLogging();
    protocols_[0].name = "tarvox-load";
    protocols_[0].callback = &LoadRun::Callback;
    protocols_[0].rx_buffer_size = kReceiveBuffer;
    // A zeroed entry ends the protocol list.
    protocols_[1] = lws_protocols{};
    lws_context_creation_info info{};
    info.port = CONTEXT_PORT_NO_LISTEN;
    info.protocols = protocols_;
    info.gid = -1;
    info.uid = -1;
    // lws_context_user returns this pointer, which is how Callback finds the LoadRun.
    info.user = this;
    context_.reset(lws_create_context(&info));
    if (!context_) {
        error = "cannot create the websocket context";
        return false;
    }

    result_ = &result;
    // wanted counts the slow reader as well, to match the size of clients_.
    result.wanted = options_.connections + (options_.slowReader ? 1 : 0);
    result.rssBeforeKb = ResidentKb(options_.serverPids);
    start_ = Clock::now();
    phaseEnd_ =
        start_ + std::chrono::milliseconds(static_cast<long>(options_.connectTimeout * 1000));
    // Every client starts queued in index order; OpenSome opens them at the handshake limit.
    for (const Client& c : clients_) pending_.push_back(c.index);
    tick_.owner = this;
    // The first tick fires at once (delay 0); OnTick then reschedules itself.
    lws_sul_schedule(context_.get(), 0, &tick_.sul, &LoadRun::OnTick, 0);
    // Ends when Finish sets Done or when lws_service reports an error.
    while (phase_ != Phase::Done) {
        if (lws_service(context_.get(), 0) < 0) break;
    }
    lws_sul_cancel(&tick_.sul);
    context_.reset();
    result_ = nullptr;
    return true;
}

std::int64_t LoadRun::SinceSendNs(Clock::time_point t) const {
    // The base for message bodies, Sent::sentNs and latency, so those values compare directly.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t - sendStart_).count();
}

void LoadRun::OnTick(lws_sorted_usec_list_t* sul) {
    // Casting back works because sul is the first member of Timer.
    LoadRun* self = reinterpret_cast<Timer*>(sul)->owner;
    self->Tick();
    if (self->phase_ == Phase::Done) {
        // Wakes lws_service so the loop in Run sees Done and stops.
        lws_cancel_service(self->context_.get());
        return;
    }
    lws_sul_schedule(self->context_.get(), 0, &self->tick_.sul, &LoadRun::OnTick,
                     std::chrono::duration_cast<std::chrono::microseconds>(kTick).count());
}

void LoadRun::Tick() {
    auto now = Clock::now();
    LoadResult& r = *result_;
    // Runs in every phase, so clients that drop during Send or Drain reconnect.
    OpenSome(now);
    switch (phase_) {
        case Phase::Connect:
            // Ends when every client, the slow one included, is signed in or connectTimeout has
            // passed. It then takes the memory and CPU baselines for the send phase.
            if (ready_ == static_cast<int>(clients_.size()) || now >= phaseEnd_) {
                r.connected = ready_;
                r.connectSeconds = std::chrono::duration<double>(now - start_).count();
                r.rssConnectedKb = ResidentKb(options_.serverPids);
                std::fprintf(stderr, "wsload: %d of %d signed in after %.1f s; sending\n", ready_,
                             r.wanted, r.connectSeconds);
                phase_ = Phase::Send;
                sendStart_ = now;
                // One baseline per server pid, in the same order; the end of Send subtracts it
                // index by index.
                for (pid_t p : options_.serverPids) serverCpuAtSend_.push_back(CpuSeconds(p));
                ownCpuAtSend_ = OwnCpuSeconds();
                phaseEnd_ =
                    now + std::chrono::milliseconds(static_cast<long>(options_.duration * 1000));
            }
            break;
        case Phase::Send:
            SendDue(now);
            // Kills at most once (r.killed), killAt seconds after sending began.
            if (options_.killPid > 0 && !r.killed &&
                now - sendStart_ >=
                    std::chrono::milliseconds(static_cast<long>(options_.killAt * 1000))) {
                ::kill(options_.killPid, SIGKILL);
                r.killed = true;
                std::fprintf(stderr, "wsload: killed process %d at %.1f s\n",
                             static_cast<int>(options_.killPid), SinceSendNs(now) / 1e9);
            }
            if (now >= phaseEnd_) {
                r.sendSeconds = SinceSendNs(now) / 1e9;
                for (std::size_t i = 0; i < options_.serverPids.size(); ++i) {
                    r.serverCpuSeconds.push_back(CpuSeconds(options_.serverPids[i]) -
                                                 serverCpuAtSend_[i]);
                }
                r.ownCpuSeconds = OwnCpuSeconds() - ownCpuAtSend_;
                phase_ = Phase::Drain;
                phaseEnd_ =
                    now + std::chrono::milliseconds(static_cast<long>(options_.drain * 1000));
            }
            break;
        case Phase::Drain:
            // Waits until every ordinary message has been pushed, or until the drain time has
            // passed.
            if (unreceived_ == 0 || now >= phaseEnd_) {
                // Whatever did not arrive by push is asked for, as a client
                // does at its next GET_MESSAGES.
                for (Client& c : clients_) {
                    // -1 starts a new fetch chain and resets its page count.
                    if (!c.slow && c.link == Link::Ready) Fetch(c, -1);
                }
                phase_ = Phase::Sweep;
                phaseEnd_ =
                    now + std::chrono::milliseconds(static_cast<long>(options_.drain * 1000));
            }
            break;
        case Phase::Sweep: {
            bool busy = false;
            for (const Client& c : clients_) {
                if (c.slow) continue;
                // A Waiting or connecting client counts as busy, because after it signs in again
                // Handle sends its own fetch.
                busy = busy || c.fetchPending || c.link == Link::Opening ||
                       c.link == Link::SigningIn || c.link == Link::Waiting;
            }
            // The sweep has its own limit of one more drain period.
            if (!busy || now >= phaseEnd_) Finish();
            break;
        }
        case Phase::Done:
            break;
    }
}

void LoadRun::OpenSome(Clock::time_point now) {
    // Keeps at most options_.handshakes clients opening or signing in. Lost appends clients with
    // retryAt = now + kRetryDelay, so the queue is in retryAt order and stopping at the first one
    // not yet due is enough.
    while (opening_ < options_.handshakes && !pending_.empty()) {
        Client& c = clients_[static_cast<std::size_t>(pending_.front())];
        if (c.retryAt > now) break;
        pending_.pop_front();
        Open(c);
    }
}

void LoadRun::Open(Client& c) {
    const Target& t = targets_[static_cast<std::size_t>(c.target)];
    lws_client_connect_info ci{};
    ci.context = context_.get();
    ci.address = t.host.c_str();
    ci.port = t.port;
    ci.path = t.path.c_str();
    ci.host = t.host.c_str();
    ci.origin = t.host.c_str();
    ci.protocol = nullptr;
    ci.opaque_user_data = &c;
    // A client that has signed in before is reconnecting.
    if (c.everReady) ++result_->reconnects;
    c.link = Link::Opening;
    // Counted before connecting because the error callback may run Lost inside
    // lws_client_connect_via_info.
    ++opening_;
    lws* wsi = lws_client_connect_via_info(&ci);
    // If that callback already ran Lost, link is no longer Opening, so Lost is not applied twice.
    if (!wsi && c.link == Link::Opening) Lost(c);
}

void LoadRun::Lost(Client& c) {
    // Repeated calls are harmless: a client already Idle or Waiting has been handled.
    if (c.link == Link::Idle || c.link == Link::Waiting) return;
    auto now = Clock::now();
    if (c.link == Link::Opening || c.link == Link::SigningIn) --opening_;
    if (c.link == Link::Ready) {
        --ready_;
        // Drops during Connect and after Done are not counted as disconnects.
        if (phase_ != Phase::Connect && phase_ != Phase::Done) ++result_->disconnects;
    }
    c.wsi = nullptr;
    c.out.clear();
    c.rx.clear();
    c.fetchPending = false;
    // Slow, refused or late clients go Idle and are never queued again.
    if (c.slow || c.refused || phase_ == Phase::Done) {
        // Records only the slow reader's first close after sending started.
        if (c.slow && phase_ != Phase::Connect && phase_ != Phase::Done &&
            result_->slowClosedAt < 0) {
            result_->slowClosedAt = SinceSendNs(now) / 1e9;
        }
        c.link = Link::Idle;
        return;
    }
    // After the kill, a lost connection tries the next address.
    if (result_->killed) c.target = (c.target + 1) % static_cast<int>(targets_.size());
    // Queued again at the back, to open after kRetryDelay.
    c.link = Link::Waiting;
    c.retryAt = now + kRetryDelay;
    pending_.push_back(c.index);
}

int LoadRun::Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len) {
    // The Client is the opaque user data set in Open. Events without a client or context go to the
    // default handler.
    auto* c = wsi ? static_cast<Client*>(lws_get_opaque_user_data(wsi)) : nullptr;
    lws_context* ctx = wsi ? lws_get_context(wsi) : nullptr;
    auto* self = ctx ? static_cast<LoadRun*>(lws_context_user(ctx)) : nullptr;
    if (!c || !self) return lws_callback_http_dummy(wsi, reason, user, in, len);
    switch (reason) {
        case LWS_CALLBACK_CLIENT_ESTABLISHED:
            c->wsi = wsi;
            c->link = Link::SigningIn;
            // LOGIN is queued as soon as the socket opens; the client stays SigningIn until the
            // LOGIN reply arrives.
            self->Queue(
                *c, BuildLogin({std::to_string(c->user.id), c->user.token}, std::time(nullptr)));
            return 0;
        case LWS_CALLBACK_CLIENT_RECEIVE:
            self->Receive(*c, in, len);
            return 0;
        case LWS_CALLBACK_CLIENT_WRITEABLE:
            return self->Write(*c);
        case LWS_CALLBACK_CLIENT_CONNECTION_ERROR:
        case LWS_CALLBACK_CLIENT_CLOSED:
            // Before ESTABLISHED, c->wsi is still null; the Opening check lets a failed connect
            // reach Lost.
            if (c->wsi == wsi || c->link == Link::Opening) self->Lost(*c);
            return 0;
        default:
            return lws_callback_http_dummy(wsi, reason, user, in, len);
    }
}

void LoadRun::Queue(Client& c, std::string text) {
    // Text for a client with no live connection is dropped.
    if (!c.wsi) return;
    c.out.push_back(std::move(text));
    lws_callback_on_writable(c.wsi);
}

// Sends one queued text per writable callback and asks for another while more remain.
int LoadRun::Write(Client& c) {
    if (c.out.empty()) return 0;
    const std::string& text = c.out.front();
    // libwebsockets needs LWS_PRE bytes of space before the payload.
    buffer_.resize(LWS_PRE + text.size());
    std::memcpy(buffer_.data() + LWS_PRE, text.data(), text.size());
    int written = lws_write(c.wsi, buffer_.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT);
    // A short write returns -1, which closes the connection; the CLOSED event then runs Lost.
    if (written < static_cast<int>(text.size())) return -1;
    c.out.pop_front();
    if (!c.out.empty()) lws_callback_on_writable(c.wsi);
    return 0;
}

void LoadRun::Receive(Client& c, const void* in, size_t len) {
    c.rx.append(static_cast<const char*>(in), len);
    // Collects fragments until the message is complete; swap then leaves rx empty for the next
    // one.
    if (!lws_is_final_fragment(c.wsi) || lws_remaining_packet_payload(c.wsi) != 0) return;
    std::string text;
    text.swap(c.rx);
    Handle(c, text);
}

void LoadRun::Handle(Client& c, const std::string& text) {
    auto parsed = ParseJsonText(text);
    // Frames that are not JSON objects are ignored.
    if (!parsed || !parsed->isObject()) return;
    const Json::Value& root = *parsed;
    const std::string command = JsonScalarText(root, "Command", "");
    const Json::Value& data = MemberObject(root, "Data");
    LoadResult& r = *result_;
    if (command == "LOGIN") {
        // Only a client waiting for its LOGIN reply moves from the opening count to the ready
        // count.
        if (c.link != Link::SigningIn) return;
        --opening_;
        ++ready_;
        c.link = Link::Ready;
        bool again = c.everReady;
        c.everReady = true;
        if (c.slow && !options_.slowReads) {
            // From here on nothing is read: the server's answers pile up.
            lws_rx_flow_control(c.wsi, 0);
        } else if (again && !c.slow) {
            // A reconnected client asks for what it missed while it was away.
            Fetch(c, -1);
        }
    } else if (command == "SEND_MESSAGE") {
        const Json::Value& m = MemberObject(data, "Message");
        auto it = sent_.find(JsonScalarText(m, "Tag", ""));
        // Counts only the intended recipient; unknown tags are ignored.
        if (it == sent_.end() || it->second.to != c.index) return;
        Sent& s = it->second;
        if (s.received) {
            ++r.duplicates;
            return;
        }
        s.received = true;
        // Messages to the slow reader are marked received but are kept out of unreceived_, pushed
        // and latency.
        if (clients_[static_cast<std::size_t>(s.to)].slow) return;
        --unreceived_;
        ++r.pushed;
        auto now = Clock::now();
        if (phase_ == Phase::Send) ++r.pushedInWindow;
        // The body carries the sending time (same clock, same machine).
        std::string body = JsonScalarText(m, "Message", "");
        std::int64_t sentNs = s.sentNs;
        // A body of "t=1500000;xxx" that arrives 3,500,000 ns after sending began gives 2.0 ms.
        // Without the prefix, the recorded send time is used.
        if (body.rfind("t=", 0) == 0) sentNs = std::strtoll(body.c_str() + 2, nullptr, 10);
        r.latencyMs.push_back(static_cast<double>(SinceSendNs(now) - sentNs) / 1e6);
    } else if (command == "UPDATE_MESSAGE_STATE") {
        auto it = sent_.find(JsonScalarText(data, "Tag", ""));
        if (it == sent_.end() || it->second.from != c.index) return;
        // Only the sender's first report with State of 1 or more counts as a confirmation.
        if (!it->second.confirmed && MemberInt(data, "State", 0) >= 1) {
            it->second.confirmed = true;
            it->second.id = MemberInt(data, "MessageId", -1);
        }
    } else if (command == "GET_MESSAGES") {
        c.fetchPending = false;
        const Json::Value& list = data["Messages"];
        if (!list.isArray()) return;
        std::int64_t oldest = -1;
        for (const Json::Value& m : list) {
            std::int64_t id = MemberInt(m, "MessageId", -1);
            // Keeps the smallest message id on the page; it becomes BeforeMessageId for the next
            // page.
            if (id >= 0 && (oldest < 0 || id < oldest)) oldest = id;
            auto it = sent_.find(JsonScalarText(m, "Tag", ""));
            if (it == sent_.end()) continue;
            Sent& s = it->second;
            auto to = ParseDecimal(JsonScalarText(MemberObject(m, "ToUser"), "UserId", ""));
            auto from = ParseDecimal(JsonScalarText(MemberObject(m, "FromUser"), "UserId", ""));
            if (from && *from == c.user.id && s.from == c.index && !s.confirmed) {
                s.confirmed = true;  // stored, though its confirmation was lost
                s.id = id;
            }
            // Both the user id and the client index must match, so a message counts only for its
            // intended sender or recipient.
            if (to && *to == c.user.id && s.to == c.index && !s.received) {
                s.received = true;
                --unreceived_;
                ++r.fetched;
            }
        }
        // Follows More=1 pages until kMaxFetchPages is reached.
        if (MemberInt(data, "More", 0) == 1 && oldest >= 0 && c.fetchPages < kMaxFetchPages) {
            Fetch(c, oldest);
        }
    } else if (command == "PING") {
        Queue(c, BuildPing());
    } else if (command == "ERROR") {
        ++r.errors;
        if (r.firstError.empty()) r.firstError = text;
        if (c.link == Link::SigningIn) {
            // A refused LOGIN: this client stays out of the run.
            c.refused = true;
            // A refused client is closed; Lost then leaves it Idle because refused is set.
            lws_set_timeout(c.wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
        }
    }
}

void LoadRun::Fetch(Client& c, std::int64_t beforeId) {
    // Builds the protocol's GET_MESSAGES text, then parses it back into JSON so Data can be added.
    // If parsing fails, nothing is sent and fetchPending stays unchanged.
    auto v = ParseJsonText(
        BuildGetMessages({std::to_string(c.user.id), c.user.token}, std::time(nullptr)));
    if (!v) return;
    if (beforeId >= 0) {
        (*v)["Data"] = Json::Value(Json::objectValue);
        (*v)["Data"]["BeforeMessageId"] = std::to_string(beforeId);
        ++c.fetchPages;
    } else {
        c.fetchPages = 0;
    }
    c.fetchPending = true;
    Queue(c, ToCompactJson(*v));
}

void LoadRun::SendDue(Clock::time_point now) {
    // due = floor(seconds since start × rate) − seq_. At rate 200, 1.0025 s gives 200; with seq_
    // at 199, one message is due.
    auto due =
        static_cast<std::int64_t>(static_cast<double>(SinceSendNs(now)) / 1e9 * options_.rate) -
        seq_;
    if (due > kMaxSendsPerTick) due = kMaxSendsPerTick;
    const std::size_t ordinary = static_cast<std::size_t>(options_.connections);
    const int slow = options_.slowReader ? options_.connections : -1;
    for (std::int64_t k = 0; k < due; ++k) {
        Client* from = nullptr;
        // Picks senders round-robin over the ordinary clients, skipping any that are not Ready.
        for (std::size_t tries = 0; tries < ordinary && !from; ++tries) {
            Client& c = clients_[nextSender_];
            nextSender_ = (nextSender_ + 1) % ordinary;
            if (c.link == Link::Ready) from = &c;
        }
        if (!from) {
            // Advancing seq_ means these messages are not owed again on later ticks.
            seq_ += due - k;  // nobody can send now; these are skipped
            result_->skipped += due - k;
            return;
        }
        bool toSlow = slow >= 0 && options_.slowEvery > 0 &&
                      (seq_ % options_.slowEvery) == options_.slowEvery - 1;
        SendOne(*from, toSlow ? slow : from->partner, toSlow);
    }
}

void LoadRun::SendOne(Client& from, int to, bool toSlow) {
    // (Appended rather than "L" + text: GCC 12 warns falsely on that form.)
    std::string tag = "L";
    tag += std::to_string(seq_++);
    auto sentNs = SinceSendNs(Clock::now());
    std::string body = "t=";
    body += std::to_string(sentNs);
    body += ';';
    std::size_t size =
        static_cast<std::size_t>(toSlow ? options_.slowBytes : options_.messageBytes);
    // For 64 bytes, "t=1234567;" (10 characters) gets 54 'x'. A longer body is not cut short.
    if (body.size() < size) body.append(size - body.size(), 'x');
    Sent s;
    s.sentNs = sentNs;
    s.from = from.index;
    s.to = to;
    // Recorded before queueing, so any reply can find it by tag.
    sent_.emplace(tag, s);
    ++result_->sent;
    if (toSlow) {
        ++result_->slowSent;
    } else {
        ++unreceived_;
    }
    const Client& recipient = clients_[static_cast<std::size_t>(to)];
    Queue(from,
          BuildSendMessage({std::to_string(from.user.id), from.user.token},
                           static_cast<int>(recipient.user.id), body, tag, std::time(nullptr)));
}

void LoadRun::Finish() {
    LoadResult& r = *result_;
    r.rssEndKb = ResidentKb(options_.serverPids);
    // Messages to the slow reader are left out. A message that was received but never confirmed
    // counts as neither lost nor unconfirmed.
    for (const auto& [tag, s] : sent_) {
        if (clients_[static_cast<std::size_t>(s.to)].slow) continue;
        if (s.confirmed) ++r.confirmed;
        if (s.confirmed && !s.received) {
            ++r.lost;
            if (r.lostSamples.size() < 10) {
                r.lostSamples.push_back(tag + " id " + std::to_string(s.id) + " from client " +
                                        std::to_string(s.from) + " to client " +
                                        std::to_string(s.to));
            }
        }
        if (!s.confirmed && !s.received) ++r.unconfirmed;
    }
    // OnTick sees Done after this Tick and stops the service loop.
    phase_ = Phase::Done;
}

}  // namespace tvx::bench
