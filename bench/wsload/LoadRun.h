// One load run against the messaging server: a single libwebsockets context
// drives every client connection. Each client signs in as its own user and
// sends timestamped messages to its partner; the run measures how long each
// message took to arrive, counts what never arrived, and optionally keeps
// one client from reading (the slow reader) or kills one server process
// part-way (clients of the killed one move to the other address).
//
// Threads: construct, Run and read the result on one thread; the context's
// callbacks run inside Run on that thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "messaging/LwsContext.h"

namespace tvx::bench {

struct LoadUser {
    std::int64_t id = -1;
    std::string token;
};

struct LoadOptions {
    std::vector<std::string> urls;  // ws://127.0.0.1:PORT[/]; clients alternate between them
    int connections = 100;
    double rate = 200;     // messages per second over all clients
    double duration = 10;  // seconds of sending
    double drain = 15;     // seconds to wait for the last deliveries
    double connectTimeout = 180;
    // Connections opening or signing in at once (the server closes those
    // beyond 64 without a user from one address).
    int handshakes = 48;
    int messageBytes = 64;          // body size of an ordinary message
    bool slowReader = false;        // one more client that stops reading after LOGIN
    bool slowReads = false;         // ... that reads after all: the same load, as a control
    int slowEvery = 5;              // every n-th message goes to the slow reader
    int slowBytes = 60000;          // body size of those
    pid_t killPid = 0;              // SIGKILL this process ...
    double killAt = 0;              // ... this many seconds into sending
    std::vector<pid_t> serverPids;  // resident memory read from /proc
};

struct LoadResult {
    int wanted = 0;
    int connected = 0;  // signed in at the end of the connect phase
    double connectSeconds = 0;
    std::vector<long> rssBeforeKb, rssConnectedKb, rssEndKb;
    // Processor seconds used while sending: each server, and this tool.
    std::vector<double> serverCpuSeconds;
    double ownCpuSeconds = 0;
    std::int64_t sent = 0, confirmed = 0, unconfirmed = 0;
    std::int64_t skipped = 0;  // due while no client was signed in
    std::int64_t pushed = 0, fetched = 0, lost = 0, duplicates = 0;
    std::int64_t pushedInWindow = 0;  // arrivals during the sending phase
    double sendSeconds = 0;
    std::vector<double> latencyMs;  // pushed deliveries, ordinary clients
    std::int64_t errors = 0, disconnects = 0, reconnects = 0;
    std::string firstError;
    std::int64_t slowSent = 0;
    double slowClosedAt = -1;  // seconds into sending when the server closed it
    bool killed = false;
    std::vector<std::string> lostSamples;
};

class LoadRun {
public:
    // `users` holds one user per connection, plus one for the slow reader.
    LoadRun(LoadOptions options, std::vector<LoadUser> users);
    ~LoadRun();
    LoadRun(const LoadRun&) = delete;
    LoadRun& operator=(const LoadRun&) = delete;

    // False (with `error`) when the context cannot be made or a URL is not
    // a loopback ws:// address.
    bool Run(LoadResult& result, std::string& error);

private:
    using Clock = std::chrono::steady_clock;
    enum class Phase { Connect, Send, Drain, Sweep, Done };
    enum class Link { Idle, Opening, SigningIn, Ready, Waiting };

    struct Target {
        std::string host;
        int port = 0;
        std::string path;
    };
    struct Client {
        int index = 0;
        LoadUser user;
        int partner = -1;
        int target = 0;
        bool slow = false;
        bool everReady = false;
        bool fetchPending = false;
        bool refused = false;  // its LOGIN was refused: not reopened
        int fetchPages = 0;
        Link link = Link::Idle;
        lws* wsi = nullptr;
        Clock::time_point retryAt{};
        std::deque<std::string> out;
        std::string rx;
    };
    struct Sent {
        std::int64_t sentNs = 0;
        int from = -1;
        int to = -1;
        std::int64_t id = -1;
        bool confirmed = false;
        bool received = false;
    };
    struct Timer {
        lws_sorted_usec_list_t sul;  // first member: the callback casts back
        LoadRun* owner;
    };

    static int Callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);
    static void OnTick(lws_sorted_usec_list_t* sul);
    void Tick();
    void OpenSome(Clock::time_point now);
    void Open(Client& c);
    void Lost(Client& c);
    void Queue(Client& c, std::string text);
    int Write(Client& c);
    void Receive(Client& c, const void* in, size_t len);
    void Handle(Client& c, const std::string& text);
    void SendDue(Clock::time_point now);
    void SendOne(Client& from, int to, bool toSlow);
    void Fetch(Client& c, std::int64_t beforeId);
    std::int64_t SinceSendNs(Clock::time_point t) const;
    void Finish();

    LoadOptions options_;
    std::vector<Target> targets_;
    std::vector<Client> clients_;
    std::unordered_map<lws*, int> byWsi_;
    std::unordered_map<std::string, Sent> sent_;  // by tag
    std::vector<unsigned char> buffer_;
    lws_protocols protocols_[2]{};
    LwsContextPtr context_;
    Timer tick_{};
    Phase phase_ = Phase::Connect;
    Clock::time_point start_, sendStart_, phaseEnd_;
    std::vector<double> serverCpuAtSend_;
    double ownCpuAtSend_ = 0;
    std::int64_t seq_ = 0;
    std::size_t nextSender_ = 0;
    int opening_ = 0;              // clients opening or signing in
    int ready_ = 0;                // clients signed in
    std::int64_t unreceived_ = 0;  // ordinary messages not yet received
    std::deque<int> pending_;      // clients waiting to open, in order
    LoadResult* result_ = nullptr;
};

}  // namespace tvx::bench
