// The HTTP side under hostile clients: slow or silent requests never stall
// other clients, requests have a whole-request deadline, connections per
// address are capped, Range headers cannot multiply an answer, the log
// cannot be forged and holds no secrets, and files are never reached
// through symbolic links.
#include <netinet/tcp.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "server/GuardedHttpServer.h"
#include "server/RawHttp.h"
#include "server/ServerTestUtil.h"

namespace tvx::test {
namespace {

using namespace std::chrono_literals;

// Sends a few bytes to every connection at a steady pace until stopped, like
// a client that sends its request as slowly as the server lets it.
class Dribbler {
public:
    explicit Dribbler(std::vector<std::unique_ptr<RawConnection>>& connections,
                      std::string piece = "a")
        : thread_([this, &connections, piece] {
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  for (auto& c : connections) c->Send(piece);
                  stopped_.wait_for(lock, 200ms, [this] { return stop_; });
              }
          }) {}
    ~Dribbler() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        stopped_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stop_ = false;
    std::thread thread_;
};

std::string ConfigRequest() {
    return "GET /config/get_tarvox_config.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
}

class HttpGateTest : public ServerTest {
protected:
    void SetUp() override {}
    // A normal request on a fresh connection, answered within `limit`.
    bool AnsweredWithin(std::chrono::milliseconds limit) {
        RawConnection normal(server_.Port());
        if (!normal.Connected() || !normal.Send(ConfigRequest())) return false;
        std::string answer = normal.ReadAnswer(limit);
        return RawConnection::Status(answer) == 200 &&
               Succeeded(ParseJson(RawConnection::Body(answer)));
    }
};

TEST_F(HttpGateTest, SlowAndSilentClientsDoNotStallOthers) {
    StartServer({.extraArgs = {"--peer-connections", "100"}});
    struct Case {
        const char* what;
        int count;
        std::string opening;
        std::string dribble;  // sent every 200 ms, empty: nothing
    };
    const Case cases[] = {
        {"50 slow heads", 50, "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ", "a"},
        {"16 bodies announced and not sent", 16,
         "POST /pelmora/tool/decrypter_v7.php HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\nA",
         ""},
        {"16 slow chunked bodies", 16,
         "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
         "Content-Type: application/octet-stream\r\n\r\n",
         "1\r\na\r\n"},
        {"50 silent connections", 50, "", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int i = 0; i < c.count; ++i) {
            slow.push_back(std::make_unique<RawConnection>(server_.Port()));
            ASSERT_TRUE(slow.back()->Connected()) << c.what;
            if (!c.opening.empty()) {
                ASSERT_TRUE(slow.back()->Send(c.opening)) << c.what;
            }
        }
        std::unique_ptr<Dribbler> dribbler;
        if (!c.dribble.empty()) dribbler = std::make_unique<Dribbler>(slow, c.dribble);
        EXPECT_TRUE(AnsweredWithin(5s)) << c.what << "\n" << server_.Log();
    }
}

// Players behind one NAT address share it: with the default options, fifty
// connections open at once from one address are all served.
TEST_F(HttpGateTest, FiftyConnectionsFromOneAddressAreServedByDefault) {
    StartServer();
    std::vector<std::unique_ptr<RawConnection>> players;
    for (int i = 0; i < 50; ++i) {
        players.push_back(std::make_unique<RawConnection>(server_.Port(), "127.0.0.50"));
        ASSERT_TRUE(players.back()->Connected());
    }
    for (auto& p : players) ASSERT_TRUE(p->Send(ConfigRequest()));
    int served = 0;
    for (auto& p : players) {
        if (RawConnection::Status(p->ReadAnswer(30s)) == 200) ++served;
    }
    EXPECT_EQ(served, 50);
}

TEST_F(HttpGateTest, EveryRequestHasAWholeRequestDeadline) {
    StartServer({.extraArgs = {"--request-timeout", "1"}});
    // Slow heads and missing bodies: 408, then the connection is closed.
    std::vector<std::unique_ptr<RawConnection>> slow;
    slow.push_back(std::make_unique<RawConnection>(server_.Port()));
    ASSERT_TRUE(slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\nX-Pad: "));
    auto bodiless = std::make_unique<RawConnection>(server_.Port());
    ASSERT_TRUE(bodiless->Send(
        "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc"));
    // A large announced length buys no time when its bytes do not come.
    auto announced = std::make_unique<RawConnection>(server_.Port());
    ASSERT_TRUE(announced->Send(
        "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nContent-Length: 33554432\r\n\r\n"));
    auto chunked = std::make_unique<RawConnection>(server_.Port());
    ASSERT_TRUE(chunked->Send(
        "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "10\r\nabc"));
    {
        Dribbler dribbler(slow);
        std::string answer = slow.front()->ReadAnswer(20s);
        EXPECT_EQ(RawConnection::Status(answer), 408) << answer;
        EXPECT_TRUE(FailedWithReason(ParseJson(RawConnection::Body(answer)))) << answer;
    }
    EXPECT_TRUE(slow.front()->WaitClosed(20s));
    EXPECT_EQ(RawConnection::Status(bodiless->ReadAnswer(20s)), 408);
    EXPECT_TRUE(bodiless->WaitClosed(20s));
    EXPECT_EQ(RawConnection::Status(announced->ReadAnswer(20s)), 408);
    EXPECT_EQ(RawConnection::Status(chunked->ReadAnswer(20s)), 408);

    // A body larger than any endpoint takes is refused without waiting for it.
    RawConnection huge(server_.Port());
    ASSERT_TRUE(huge.Send(
        "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n"));
    EXPECT_EQ(RawConnection::Status(huge.ReadAnswer(500ms)), 413);
}

TEST_F(HttpGateTest, MalformedFramingIsRefusedAndClosed) {
    StartServer();
    const std::pair<const char*, int> cases[] = {
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
         400},
        {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n", 400},
        // One reader would take this for a header and another not, letting
        // the body run as a second request.
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length : 43\r\n\r\n"
         "GET /smuggled HTTP/1.1\r\nHost: x\r\n\r\n",
         400},
        {"POST / HTTP/1.1\r\nHost: x\r\nContent-Length\t: 3\r\n\r\nabc", 400},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 400},  // no Host
        {"GET / HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"GARBAGE\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\nHost: x\r\n\r\n", 400},
        // Chunked framing that does not parse, or a chunk past any limit.
        {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n", 400},
        {"POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2000001\r\n", 413},
    };
    for (const auto& [request, status] : cases) {
        RawConnection c(server_.Port());
        ASSERT_TRUE(c.Send(request));
        std::string answer = c.ReadAnswer(10s);
        EXPECT_EQ(RawConnection::Status(answer), status) << request;
        EXPECT_TRUE(c.WaitClosed(10s)) << request;
    }
    std::string many = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 200; ++i) many += "X-H" + std::to_string(i) + ": y\r\n";
    RawConnection c(server_.Port());
    ASSERT_TRUE(c.Send(many + "\r\n"));
    EXPECT_EQ(RawConnection::Status(c.ReadAnswer(10s)), 431);
    // Keep-alive and pipelining still work: two requests in one write.
    RawConnection pipelined(server_.Port());
    ASSERT_TRUE(pipelined.Send(
        "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET /config/get_tarvox_config.php HTTP/1.1\r\nHost: "
        "x\r\n\r\n"));
    EXPECT_EQ(RawConnection::Status(pipelined.ReadAnswer(10s)), 200);
    std::string second = pipelined.ReadAnswer(10s);
    EXPECT_EQ(RawConnection::Status(second), 200) << second;
    EXPECT_TRUE(Succeeded(ParseJson(RawConnection::Body(second)))) << second;
    EXPECT_EQ(server_.Log().find("/smuggled"), std::string::npos) << server_.Log();
    // HTTP/1.0 needs no Host.
    RawConnection old(server_.Port());
    ASSERT_TRUE(old.Send("GET /config/get_tarvox_config.php HTTP/1.0\r\n\r\n"));
    EXPECT_EQ(RawConnection::Status(old.ReadAnswer(10s)), 200);
}

TEST_F(HttpGateTest, ChunkedBodiesAreReadBeforeTheWorkerAndKeepTheConnection) {
    StartServer();
    // A form split over chunks of every size, with an extension and a
    // trailer, followed on the same connection by a second request.
    std::string form = "Link=" + UrlEncode("http://site/") +
                       "&Content=" + UrlEncode("<p> http://cdn.example/a.mp4 </p>");
    std::string body;
    std::size_t pos = 0;
    for (std::size_t size = 1; pos < form.size(); ++size) {
        std::string piece = form.substr(pos, size);
        pos += piece.size();
        char hex[16];
        std::snprintf(hex, sizeof hex, "%zx", piece.size());
        body += std::string(hex) + (size == 3 ? ";ext=1" : "") + "\r\n" + piece + "\r\n";
    }
    body += "0\r\nX-Trailer: t\r\n\r\n";
    RawConnection c(server_.Port());
    ASSERT_TRUE(c.Send(
        "POST /pelmora/tool/decrypter_v7.php HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n" +
        body + ConfigRequest()));
    std::string first = c.ReadAnswer(20s);
    EXPECT_EQ(RawConnection::Status(first), 200) << first;
    EXPECT_EQ(ParseJson(RawConnection::Body(first))["Link"].asString(), "http://cdn.example/a.mp4")
        << first;
    std::string second = c.ReadAnswer(20s);
    EXPECT_EQ(RawConnection::Status(second), 200) << second;
}

// Announced lengths reserve nothing: bodies count as their bytes arrive, so
// requests that only announce large bodies keep nobody else from uploading.
TEST_F(HttpGateTest, AnnouncedBodiesReserveNothing) {
    StartServer({.extraArgs = {"--peer-connections", "100"}});
    std::vector<std::unique_ptr<RawConnection>> announcing;
    for (int i = 0; i < 12; ++i) {
        announcing.push_back(std::make_unique<RawConnection>(server_.Port(), "127.0.2.1"));
        ASSERT_TRUE(announcing.back()->Send(
            "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nContent-Length: 33554432\r\n\r\n"));
    }
    // 12 x 32 MiB announced: more than the whole body budget.
    std::string form =
        "Link=" + UrlEncode("http://site/") + "&Content=" + UrlEncode("http://a/b.mp4");
    RawConnection probe(server_.Port(), "127.0.2.2");
    ASSERT_TRUE(
        probe.Send("POST /pelmora/tool/decrypter_v7.php HTTP/1.1\r\nHost: x\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   std::to_string(form.size()) + "\r\nConnection: close\r\n\r\n" + form));
    std::string answer = probe.ReadAnswer(10s);
    EXPECT_EQ(RawConnection::Status(answer), 200) << answer << server_.Log();
    EXPECT_TRUE(Succeeded(ParseJson(RawConnection::Body(answer)))) << answer;
}

TEST_F(HttpGateTest, ConnectionsPerAddressAreCapped) {
    StartServer({.extraArgs = {"--peer-connections", "4"}});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 4; ++i) {
        held.push_back(std::make_unique<RawConnection>(server_.Port(), "127.0.0.3"));
        ASSERT_TRUE(held.back()->Connected());
    }
    // The fifth from that address is turned away at once ...
    bool refused = WaitFor(
        [&] {
            RawConnection extra(server_.Port(), "127.0.0.3");
            return RawConnection::Status(extra.ReadAnswer(2s)) == 503;
        },
        20s);
    EXPECT_TRUE(refused) << server_.Log();
    // ... while other addresses are served, and a freed slot is usable again.
    EXPECT_TRUE(AnsweredWithin(5s));
    held.pop_back();
    bool servedAgain = WaitFor(
        [&] {
            RawConnection again(server_.Port(), "127.0.0.3");
            return again.Send(ConfigRequest()) &&
                   RawConnection::Status(again.ReadAnswer(2s)) == 200;
        },
        20s);
    EXPECT_TRUE(servedAgain);
}

TEST_F(HttpGateTest, RangesOnlyForFilesAndOnlyOne) {
    StartServer();
    std::filesystem::create_directories(server_.MediaDir());
    std::string bytes(1024 * 1024, 'x');
    std::ofstream(server_.MediaDir() + "/big.bin", std::ios::binary) << bytes;

    std::string many = "bytes=0-";
    for (int i = 1; i < 2000; ++i) many += ",0-";
    RawConnection c(server_.Port());
    ASSERT_TRUE(c.Send("GET /media/big.bin HTTP/1.1\r\nHost: x\r\nRange: " + many + "\r\n\r\n"));
    std::string answer = c.ReadAnswer(30s, 4 * bytes.size());
    EXPECT_EQ(RawConnection::Status(answer), 200);
    EXPECT_EQ(RawConnection::Body(answer).size(), bytes.size());

    // One range of a file is still served.
    auto part = client_->Http().Get("/media/big.bin", {{"Range", "bytes=10-19"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body.size(), 10u);

    // A JSON answer ignores Range headers.
    auto config =
        client_->Http().Get("/config/get_tarvox_config.php", {{"Range", "bytes=0-5,0-5,0-5"}});
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 200);
    EXPECT_TRUE(Succeeded(ParseJson(config->body))) << config->body;
}

TEST_F(HttpGateTest, FilesAreNeverReachedThroughLinksOrCutNames) {
    StartServer();
    namespace fs = std::filesystem;
    fs::create_directories(server_.MediaDir());
    fs::create_directories(server_.DataDir() + "/downloads");
    std::ofstream(server_.MediaDir() + "/ok.txt") << "fine";
    fs::create_directory_symlink(server_.DataDir(), server_.MediaDir() + "/linkdir");
    fs::create_symlink(server_.DbPath(), server_.MediaDir() + "/db.ts");
    fs::create_symlink(server_.DbPath(), server_.MediaDir() + "/db.jpg");
    fs::create_symlink(server_.DbPath(), server_.DataDir() + "/downloads/link.exe");

    auto ok = client_->Http().Get("/media/ok.txt");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(ok->body, "fine");
    EXPECT_EQ(ok->get_header_value("X-Content-Type-Options"), "nosniff");
    // Links, cut names, and the mount names without their slash (which
    // must not reach into the folder either).
    for (const char* path :
         {"/media/linkdir/tarvox.db", "/media/db.ts", "/media/ok.txt%00.jpg",
          "/media/linkdir/media/ok.txt", "/medialinkdir/tarvox.db", "/mediadb.jpg",
          "/mediaok.txt%00.jpg", "/mediaok.txt", "/downloadslink.exe", "/downloads/link.exe",
          "/media/../tarvox.db", "/media/%2e%2e/tarvox.db", "/media", "/media/"}) {
        auto res = client_->Http().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_NE(res->status, 200) << path;
        EXPECT_EQ(res->body.find("SQLite format"), std::string::npos) << path;
        EXPECT_EQ(res->body.find("fine"), std::string::npos) << path;
    }
}

std::size_t PeakMemoryKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    return 0;
}

// Files are sent from disk in pieces by the gate: a download costs no
// memory for the file, holds no API worker however slowly it is read, and
// downloads are capped per client address.
TEST_F(HttpGateTest, DownloadsStreamFromDiskWithoutHoldingWorkers) {
    StartServer({.extraArgs = {"--peer-connections", "100"}});
    namespace fs = std::filesystem;
    fs::create_directories(server_.MediaDir());
    const std::uint64_t size = 96ull * 1024 * 1024;
    {
        std::ofstream f(server_.MediaDir() + "/big.bin", std::ios::binary);
        f.seekp(static_cast<std::streamoff>(size - 4));
        f << "tail";
    }
    ASSERT_TRUE(AnsweredWithin(10s));
    std::size_t before = PeakMemoryKb(server_.Pid());
    ASSERT_GT(before, 0u);

    // One small range, then readers that take the head and stop reading.
    auto part = client_->Http().Get("/media/big.bin", {{"Range", "bytes=-4"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "tail");
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 100663292-100663295/100663296");
    std::vector<std::unique_ptr<RawConnection>> readers;
    for (int i = 0; i < 16; ++i) {
        std::string from = "127.0.18." + std::to_string(i + 1);
        readers.push_back(std::make_unique<RawConnection>(server_.Port(), from.c_str()));
        int small = 4096;
        ::setsockopt(readers.back()->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(readers.back()->Send("GET /media/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
    }
    for (auto& r : readers) {
        std::string head = r->ReadAnswer(20s, 64);
        EXPECT_EQ(RawConnection::Status(head), 200) << head;
    }
    // With every reader stalled, the API answers at once ...
    EXPECT_TRUE(AnsweredWithin(5s)) << server_.Log();
    // ... and the server holds none of the file.
    std::size_t after = PeakMemoryKb(server_.Pid());
    EXPECT_LT(after, before + 32 * 1024) << before << " kB before, " << after << " kB after";

    // Downloads per client address are capped; other addresses go on.
    std::vector<std::unique_ptr<RawConnection>> mine;
    int refused = 0;
    for (int i = 0; i < 12; ++i) {
        mine.push_back(std::make_unique<RawConnection>(server_.Port(), "127.0.19.1"));
        int small = 4096;
        ::setsockopt(mine.back()->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        ASSERT_TRUE(mine.back()->Send("GET /media/big.bin HTTP/1.1\r\nHost: x\r\n\r\n"));
        if (RawConnection::Status(mine.back()->ReadAnswer(20s, 64)) == 503) ++refused;
    }
    EXPECT_EQ(refused, 4);
    RawConnection other(server_.Port(), "127.0.19.2");
    ASSERT_TRUE(other.Send("GET /media/big.bin HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9\r\n\r\n"));
    EXPECT_EQ(RawConnection::Status(other.ReadAnswer(20s)), 206);

    // A whole download arrives intact, and the connection stays usable.
    std::ofstream(server_.MediaDir() + "/small.ts", std::ios::binary) << std::string(300000, 'v');
    RawConnection whole(server_.Port(), "127.0.19.3");
    ASSERT_TRUE(whole.Send("GET /media/small.ts HTTP/1.1\r\nHost: x\r\n\r\n"));
    std::string answer = whole.ReadAnswer(20s, 400000);
    EXPECT_EQ(RawConnection::Status(answer), 200);
    EXPECT_NE(answer.find("Content-Type: video/mp2t"), std::string::npos) << answer.substr(0, 300);
    EXPECT_TRUE(RawConnection::Body(answer) == std::string(300000, 'v'))
        << RawConnection::Body(answer).size() << " bytes";
    ASSERT_TRUE(whole.Send("GET /media/small.ts HTTP/1.1\r\nHost: x\r\nRange: bytes=1-2\r\n\r\n"));
    std::string again = whole.ReadAnswer(20s, 1000);
    EXPECT_EQ(RawConnection::Status(again), 206) << again;
    EXPECT_EQ(RawConnection::Body(again), "vv");
}

TEST_F(HttpGateTest, LogLinesAreStampedEscapedAndHoldNoSecrets) {
    StartServer();
    Account a = NewAccount("log@example.org", "hunter22");
    UserStreams(a);
    SignIn("log@example.org", "wrong-password");
    client_->GetRaw("/live/%0atarvox-server:%20GET%20/admin%20200");
    client_->GetRaw("/" + std::string(9000, 'M'));
    ASSERT_TRUE(WaitFor([&] { return server_.Log().find("\\x0a") != std::string::npos; }, 20s))
        << server_.Log();
    std::string log = server_.Log();
    std::istringstream lines(log);
    std::string line;
    int requests = 0;
    while (std::getline(lines, line)) {
        EXPECT_NE(line.rfind("tarvox-server: GET", 0), 0u) << "forged: " << line;
        EXPECT_LE(line.size(), 1000u) << line.substr(0, 200);
        // "tarvox-server: 2026-01-31T12:00:00Z 127.0.0.1 GET /path 200"
        if (line.find(" GET /") != std::string::npos) {
            ++requests;
            EXPECT_EQ(line.substr(15, 2), "20") << line;
            EXPECT_EQ(line.substr(34, 11), "Z 127.0.0.1") << line;
        }
    }
    EXPECT_GE(requests, 5);
    for (const std::string& secret :
         {a.token, Md5Hex("hunter22"), Md5Hex("wrong-password"), std::string("hunter22")}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    }
}

// Per-address limits behind a front proxy: only a configured proxy's
// X-Forwarded-For / X-Real-IP name the client; anyone else's are ignored.
TEST_F(HttpGateTest, ForwardedAddressesAreBelievedOnlyFromTrustedProxies) {
    StartServer({.extraArgs = {"--trusted-proxy", "127.0.0.1,::1"}});
    // Registration is limited per address (10 a minute); a request without
    // Type=0 fields counts and is cheap.
    auto registerFrom = [&](const char* source, const std::string& headers) {
        RawConnection c(server_.Port(), source);
        c.Send("GET /pelmora/user/register_user.php?Type=0&Email=bad HTTP/1.1\r\nHost: x\r\n" +
               headers + "Connection: close\r\n\r\n");
        return ParseJson(RawConnection::Body(c.ReadAnswer(20s)))["Reason"].asString();
    };
    struct Case {
        const char* what;
        const char* source;
        std::string (*headers)(int attempt);
        bool limited;  // the twelfth attempt is refused as too many
    };
    const Case cases[] = {
        {"proxy, one client", "127.0.0.1",
         [](int) { return std::string("X-Forwarded-For: 10.1.0.1\r\n"); }, true},
        {"proxy, a new client each time", "127.0.0.1",
         [](int i) {
             return "X-Forwarded-For: 203.0.113.9, 10.2.0." + std::to_string(i + 1) + "\r\n";
         },
         false},
        {"proxy, X-Real-IP", "127.0.0.1",
         [](int i) { return "X-Real-IP: 10.3.0." + std::to_string(i + 1) + "\r\n"; }, false},
        {"untrusted peer rotating X-Forwarded-For", "127.0.0.40",
         [](int i) { return "X-Forwarded-For: 10.4.0." + std::to_string(i + 1) + "\r\n"; }, true},
        {"untrusted peer rotating X-Real-IP", "127.0.0.41",
         [](int i) { return "X-Real-IP: 10.5.0." + std::to_string(i + 1) + "\r\n"; }, true},
    };
    for (const Case& c : cases) {
        std::string reason;
        for (int i = 0; i < 12; ++i) reason = registerFrom(c.source, c.headers(i));
        EXPECT_EQ(reason.find("Too many attempts") != std::string::npos, c.limited)
            << c.what << ": " << reason;
    }
    // The log names the forwarded client.
    EXPECT_NE(server_.Log().find(" 10.1.0.1 GET /pelmora/user/register_user.php"),
              std::string::npos)
        << server_.Log();
    EXPECT_EQ(server_.Log().find(" 10.4.0.1 GET"), std::string::npos);
}

// The listen backlog and TCP_NODELAY, seen from inside the process.
TEST(GuardedHttpServerTest, DeepListenQueueAndNoDelay) {
    server::HttpLimits limits;
    limits.connectionsPerPeer = 100;
    server::GuardedHttpServer http(limits);
    http.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("ok", "text/plain");
    });
    int port = FreeTcpPort();
    ASSERT_TRUE(http.Bind("127.0.0.1", port));
    // Before serving, the kernel completes connections into the listen queue
    // only up to the backlog.
    std::vector<std::unique_ptr<RawConnection>> waiting;
    for (int i = 0; i < 64; ++i) {
        waiting.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(waiting.back()->Connected()) << "connection " << i;
    }
    std::thread serving([&] { http.Run(); });
    for (auto& c : waiting) ASSERT_TRUE(c->Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
    for (auto& c : waiting) EXPECT_EQ(RawConnection::Status(c->ReadAnswer(20s)), 200);
    // The accepted sockets live in this process: every one has TCP_NODELAY.
    int accepted = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
            local.sin_family != AF_INET || ntohs(local.sin_port) != port) {
            continue;
        }
        sockaddr_in peer{};
        len = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0) continue;
        int nodelay = 0;
        len = sizeof nodelay;
        ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nodelay, &len);
        EXPECT_NE(nodelay, 0);
        ++accepted;
    }
    EXPECT_GE(accepted, 1);
    http.Stop();
    serving.join();
}

}  // namespace
}  // namespace tvx::test
