// tarvox-wsload: websocket load on the messaging server, loopback only and
// bounded in time and count.
//
//   tarvox-wsload --db PATH|URL --url ws://127.0.0.1:PORT [--url ws://...]
//                 [--connections N] [--rate MSG_PER_S] [--duration S]
//                 [--drain S] [--handshakes N] [--bytes N] [--slow-reader|--big-reader]
//                 [--server-pid PID]... [--kill-pid PID --kill-at S]
//
// It makes (or re-keys) one user per connection in the server's database
// ("wsload-N@load.invalid", a fresh token each run), opens the connections
// (a few at a time: the server closes anonymous connections beyond a small
// number per address), signs each in, then sends messages at the given rate
// from each client to its partner and measures the time from sending to
// arrival. With two addresses clients alternate between them, so every
// message crosses instances. After sending it waits for the last arrivals,
// then every client asks for its messages (GET_MESSAGES) once, as the
// program does when it signs in; a message the server confirmed that
// arrived neither way is lost. --slow-reader adds a client that stops
// reading after LOGIN and receives every fifth message (60,000 bytes each);
// --big-reader adds the same client reading normally (the same work for the
// server, as a control); --kill-pid kills that process (SIGKILL) during sending, and clients that
// lose their connection reconnect to the other address.
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bench/wsload/LoadRun.h"
#include "messaging/MessagingProtocol.h"
#include "server/Database.h"
#include "server/PasswordHash.h"

using namespace tvx;
using namespace tvx::bench;

namespace {

constexpr int kMaxConnections = 20000;
constexpr double kMaxSeconds = 600;

const char* kUsage =
    "usage: tarvox-wsload --db PATH|URL --url ws://127.0.0.1:PORT [--url ws://...]\n"
    "                     [--connections N] [--rate MSG_PER_S] [--duration S] [--drain S]\n"
    "                     [--handshakes N] [--bytes N] [--slow-reader|--big-reader]\n"
    "                     [--server-pid PID]... [--kill-pid PID --kill-at S]\n";

std::optional<double> Number(const std::string& text, double low, double high) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return std::nullopt;
    return v;
}

std::string LoadAverage() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0;
    auto i = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

// One user per connection with a fresh token; existing load users are reused.
std::vector<LoadUser> PrepareUsers(const std::string& db, int count) {
    server::Database database(db);
    std::vector<LoadUser> users;
    for (int i = 0; i < count; ++i) {
        server::UserRow row;
        row.email = "wsload-" + std::to_string(i) + "@load.invalid";
        row.name = "load " + std::to_string(i);
        row.token = server::NewToken();
        if (auto existing = database.UserByEmail(row.email)) {
            database.SetToken(existing->id, row.token);
            users.push_back({existing->id, row.token});
        } else if (auto id = database.CreateUser(row)) {
            users.push_back({*id, row.token});
        } else {
            throw std::runtime_error("cannot create user " + row.email);
        }
        if ((i + 1) % 2000 == 0) std::fprintf(stderr, "wsload: %d users ready\n", i + 1);
    }
    return users;
}

void RaiseFileLimit(int connections) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    rlim_t want = static_cast<rlim_t>(connections) + 256;
    if (limit.rlim_cur < want) {
        limit.rlim_cur = std::min(want, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < want) {
        std::fprintf(stderr, "wsload: only %lu files may be open; expect fewer connections\n",
                     static_cast<unsigned long>(limit.rlim_cur));
    }
}

void Report(const LoadOptions& o, const LoadResult& r, const std::string& loadBefore) {
    std::vector<double> sorted = r.latencyMs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("load average      before %s, after %s\n", loadBefore.c_str(),
                LoadAverage().c_str());
    std::printf("servers           %zu address(es)\n", o.urls.size());
    std::printf("connections       %d of %d signed in (%.1f s)\n", r.connected, r.wanted,
                r.connectSeconds);
    for (std::size_t i = 0; i < o.serverPids.size(); ++i) {
        long before = i < r.rssBeforeKb.size() ? r.rssBeforeKb[i] : -1;
        long connected = i < r.rssConnectedKb.size() ? r.rssConnectedKb[i] : -1;
        long end = i < r.rssEndKb.size() ? r.rssEndKb[i] : -1;
        // Each instance holds about its share of the connections.
        double share = static_cast<double>(r.connected) / static_cast<double>(o.serverPids.size());
        std::printf("server %d memory   %ld KB before, %ld KB connected, %ld KB at the end",
                    static_cast<int>(o.serverPids[i]), before, connected, end);
        if (before > 0 && connected > 0 && share > 0) {
            std::printf(" (%.1f KB per connection)",
                        static_cast<double>(connected - before) / share);
        }
        if (i < r.serverCpuSeconds.size()) {
            std::printf("; %.1f processor seconds while sending", r.serverCpuSeconds[i]);
        }
        std::printf("\n");
    }
    std::printf("this tool         %.1f processor seconds while sending\n", r.ownCpuSeconds);
    std::printf(
        "messages          %lld sent in %.1f s (%.0f/s asked), %lld confirmed, %lld not "
        "confirmed, %lld skipped\n",
        static_cast<long long>(r.sent - r.slowSent), r.sendSeconds, o.rate,
        static_cast<long long>(r.confirmed), static_cast<long long>(r.unconfirmed),
        static_cast<long long>(r.skipped));
    std::printf(
        "delivered         %lld pushed (%.0f/s while sending), %lld fetched later, %lld "
        "duplicates\n",
        static_cast<long long>(r.pushed),
        r.sendSeconds > 0 ? static_cast<double>(r.pushedInWindow) / r.sendSeconds : 0.0,
        static_cast<long long>(r.fetched), static_cast<long long>(r.duplicates));
    std::printf("latency (pushed)  p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                Percentile(sorted, 0.5), Percentile(sorted, 0.9), Percentile(sorted, 0.99),
                sorted.empty() ? 0.0 : sorted.back());
    std::printf("lost              %lld\n", static_cast<long long>(r.lost));
    for (const std::string& s : r.lostSamples) std::printf("  lost %s\n", s.c_str());
    std::printf("connections lost  %lld, reopened %lld; %lld errors%s%s\n",
                static_cast<long long>(r.disconnects), static_cast<long long>(r.reconnects),
                static_cast<long long>(r.errors),
                r.firstError.empty() ? "" : ", first: ", r.firstError.substr(0, 200).c_str());
    if (o.slowReader) {
        std::printf("%s       %lld messages sent to it (%d bytes each)%s\n",
                    o.slowReads ? "big reader " : "slow reader", static_cast<long long>(r.slowSent),
                    o.slowBytes, r.slowClosedAt >= 0 ? ", closed by the server" : "");
    }
    if (o.killPid > 0) {
        std::printf("killed            process %d at %.1f s: %s\n", static_cast<int>(o.killPid),
                    o.killAt, r.killed ? "yes" : "no");
    }
}

}  // namespace

int main(int argc, char** argv) {
    LoadOptions o;
    std::string db;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--slow-reader" || a == "--big-reader") {
            o.slowReader = true;
            o.slowReads = a == "--big-reader";
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "%s needs a value\n%s", a.c_str(), kUsage);
            return 2;
        }
        const std::string& v = args[++i];
        auto number = [&](double low, double high) {
            auto n = Number(v, low, high);
            if (!n) {
                std::fprintf(stderr, "%s: not a number from %g to %g: %s\n", a.c_str(), low, high,
                             v.c_str());
                std::exit(2);
            }
            return *n;
        };
        if (a == "--db") {
            db = v;
        } else if (a == "--url") {
            o.urls.push_back(v);
        } else if (a == "--connections") {
            o.connections = static_cast<int>(number(2, kMaxConnections));
        } else if (a == "--rate") {
            o.rate = number(0, 100000);
        } else if (a == "--duration") {
            o.duration = number(0, kMaxSeconds);
        } else if (a == "--drain") {
            o.drain = number(0, kMaxSeconds);
        } else if (a == "--handshakes") {
            o.handshakes = static_cast<int>(number(1, 1000));
        } else if (a == "--bytes") {
            o.messageBytes = static_cast<int>(number(32, 60000));
        } else if (a == "--server-pid") {
            o.serverPids.push_back(static_cast<pid_t>(number(1, 1 << 22)));
        } else if (a == "--kill-pid") {
            o.killPid = static_cast<pid_t>(number(2, 1 << 22));
        } else if (a == "--kill-at") {
            o.killAt = number(0, kMaxSeconds);
        } else {
            std::fprintf(stderr, "unknown option %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (db.empty() || o.urls.empty() || o.urls.size() > 2) {
        std::fprintf(stderr, "--db and one or two --url are needed\n%s", kUsage);
        return 2;
    }
    RaiseFileLimit(o.connections + 1);
    std::string loadBefore = LoadAverage();
    std::vector<LoadUser> users;
    try {
        users = PrepareUsers(db, o.connections + (o.slowReader ? 1 : 0));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wsload: %s\n", e.what());
        return 1;
    }
    LoadResult result;
    LoadRun run(o, std::move(users));
    std::string error;
    if (!run.Run(result, error)) {
        std::fprintf(stderr, "wsload: %s\n", error.c_str());
        return 2;
    }
    Report(o, result, loadBefore);
    return result.lost == 0 ? 0 : 1;
}
