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

// Sends one byte to every connection at a steady pace until stopped, like a
// client that sends its request as slowly as the server lets it.
class Dribbler {
public:
    explicit Dribbler(std::vector<std::unique_ptr<RawConnection>>& connections)
        : thread_([this, &connections] {
              std::unique_lock lock(mutex_);
              while (!stop_) {
                  for (auto& c : connections) c->Send("a");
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
        bool dribble;
    };
    const Case cases[] = {
        {"50 slow heads", 50, "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: ", true},
        {"16 bodies announced and not sent", 16,
         "POST /pelmora/tool/decrypter_v7.php HTTP/1.1\r\nHost: x\r\n"
         "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000000\r\n\r\nA",
         false},
        {"50 silent connections", 50, "", false},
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
        if (c.dribble) dribbler = std::make_unique<Dribbler>(slow);
        EXPECT_TRUE(AnsweredWithin(5s)) << c.what << "\n" << server_.Log();
    }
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
    {
        Dribbler dribbler(slow);
        std::string answer = slow.front()->ReadAnswer(20s);
        EXPECT_EQ(RawConnection::Status(answer), 408) << answer;
        EXPECT_TRUE(FailedWithReason(ParseJson(RawConnection::Body(answer)))) << answer;
    }
    EXPECT_TRUE(slow.front()->WaitClosed(20s));
    EXPECT_EQ(RawConnection::Status(bodiless->ReadAnswer(20s)), 408);
    EXPECT_TRUE(bodiless->WaitClosed(20s));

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
    std::ofstream(server_.MediaDir() + "/ok.txt") << "fine";
    fs::create_directory_symlink(server_.DataDir(), server_.MediaDir() + "/linkdir");
    fs::create_symlink(server_.DbPath(), server_.MediaDir() + "/db.ts");

    auto ok = client_->Http().Get("/media/ok.txt");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    for (const char* path : {"/media/linkdir/tarvox.db", "/media/db.ts", "/media/ok.txt%00.jpg",
                             "/media/linkdir/media/ok.txt"}) {
        auto res = client_->Http().Get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_NE(res->status, 200) << path;
        EXPECT_EQ(res->body.find("SQLite format"), std::string::npos) << path;
    }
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
