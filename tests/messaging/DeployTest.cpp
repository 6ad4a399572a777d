// The sample deployment in server/deploy: two tarvox-server instances on one
// PostgreSQL database behind nginx configured from the sample site file.
// Catalogue requests go through the proxy to both instances, and a message
// from a client on one instance reaches a client on the other (nginx hands
// successive connections to the instances in turn). Skipped with the reason
// where the PostgreSQL server programs are missing.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChatPeers.h"
#include "RawWsClient.h"
#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"
#include "server/RawHttp.h"
#include "support/PgCluster.h"
#include "support/Process.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using namespace messaging;
using test::RawWsClient;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

TEST(DeployTest, TwoInstancesBehindNginxShareCatalogueAndMessages) {
    std::string why;
    test::PgCluster* cluster = test::PgCluster::Shared(why);
    if (!cluster) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    std::string db = cluster->CreateDatabase();
    ASSERT_FALSE(db.empty());

    test::ReferenceServer a;
    test::ReferenceServer b;
    // As the sample unit starts them: the proxy on this host is trusted.
    const std::vector<std::string> args = {"--trusted-proxy", "127.0.0.1"};
    ASSERT_TRUE(a.Start({.waitForMessaging = true, .extraArgs = args, .database = db})) << a.Log();
    ASSERT_TRUE(b.Start({.waitForMessaging = true, .extraArgs = args, .database = db})) << b.Log();
    auto users = test::SeedUsers(db, {"alice", "bob"});
    ASSERT_EQ(users.size(), 2u);

    // The sample site with this test's ports, inside a minimal nginx.conf.
    test::TempDir dir;
    std::filesystem::create_directories(dir.File("logs"));
    int httpPort = test::FreeTcpPort();
    int wsPort = test::FreeTcpPort();
    std::string site = ReadAll(std::string(TARVOX_SOURCE_DIR) + "/server/deploy/tarvox-nginx.conf");
    ASSERT_FALSE(site.empty());
    ReplaceAll(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(a.Port()));
    ReplaceAll(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(b.Port()));
    ReplaceAll(site, "127.0.0.1:8091", "127.0.0.1:" + std::to_string(a.WsPort()));
    ReplaceAll(site, "127.0.0.1:8092", "127.0.0.1:" + std::to_string(b.WsPort()));
    ReplaceAll(site, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(httpPort));
    ReplaceAll(site, "127.0.0.1:8090", "127.0.0.1:" + std::to_string(wsPort));
    std::ofstream(dir.File("tarvox.conf")) << site;
    const std::string tmp = dir.File("logs");
    std::ofstream(dir.File("nginx.conf"))
        << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        << "error_log " << dir.File("logs/error.log") << " warn;\n"
        << "pid " << dir.File("nginx.pid") << ";\n"
        << "events { worker_connections 256; }\n"
        << "http {\n  access_log off;\n"
        << "  client_body_temp_path " << tmp << "/body; proxy_temp_path " << tmp << "/proxy;\n"
        << "  fastcgi_temp_path " << tmp << "/fcgi; uwsgi_temp_path " << tmp << "/uwsgi;\n"
        << "  scgi_temp_path " << tmp << "/scgi;\n"
        << "  include " << dir.File("tarvox.conf") << ";\n}\n";
    test::Process nginx;
    ASSERT_TRUE(nginx.Start({"nginx", "-p", dir.path(), "-c", dir.File("nginx.conf")},
                            dir.File("logs/stdout.log")));
    ASSERT_TRUE(test::WaitForListeningPort(httpPort, 20s)) << ReadAll(dir.File("logs/error.log"));
    ASSERT_TRUE(test::WaitForListeningPort(wsPort, 20s));

    // Catalogue: both instances answer through the proxy.
    httplib::Client http("127.0.0.1", httpPort);
    http.set_read_timeout(20, 0);
    for (int i = 0; i < 4; ++i) {
        auto res =
            http.Get("/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("\"Result\""), std::string::npos) << res->body;
    }
    // Through the proxy every client comes from 127.0.0.1, which the
    // instances let read their metrics: the site keeps /metrics to itself,
    // while the readiness probe passes.
    auto metrics = http.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 404);
    EXPECT_EQ(metrics->body.find("tarvox_"), std::string::npos);
    auto ready = http.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);

    // The instances see each client's own address, not the proxy's.
    for (int i = 0; i < 2; ++i) {
        test::RawConnection c(httpPort, "127.0.103.7");
        ASSERT_TRUE(
            c.Send("GET /config/get_tarvox_config.php HTTP/1.1\r\nHost: x\r\n"
                   "Connection: close\r\n\r\n"));
        EXPECT_EQ(test::RawConnection::Status(c.ReadAnswer(20s)), 200);
    }
    EXPECT_TRUE(test::WaitFor(
        [&] {
            std::string logs = a.Log() + b.Log();
            return logs.find(" 127.0.103.7 GET /config/get_tarvox_config.php 200") !=
                   std::string::npos;
        },
        20s))
        << a.Log() << b.Log();

    // Messaging: alice and bob land on different instances (round robin).
    auto signIn = [&](const test::SeededUser& user) {
        auto c = std::make_unique<RawWsClient>(wsPort);
        EXPECT_TRUE(c->Open());
        EXPECT_TRUE(c->SendText(BuildLogin(user.credentials, std::time(nullptr))));
        EXPECT_TRUE(c->ReadCommand("LOGIN", 20s).has_value());
        return c;
    };
    auto alice = signIn(users[0]);
    auto bob = signIn(users[1]);
    ASSERT_TRUE(alice->SendText(BuildSendMessage(users[0].credentials, users[1].id,
                                                 "through the proxy", "t1", std::time(nullptr))));
    auto received = bob->ReadCommand("SEND_MESSAGE", 20s);
    ASSERT_TRUE(received);
    EXPECT_NE(received->find("through the proxy"), std::string::npos) << *received;
    nginx.Stop();
}

}  // namespace
}  // namespace tvx
