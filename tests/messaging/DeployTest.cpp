// The sample deployment in server/deploy: two tarvox-server instances on one
// PostgreSQL database behind nginx configured from the sample site file,
// which terminates TLS (a throw-away certificate here, trusted as the test's
// own CA with verification on). Catalogue requests go through the proxy to
// both instances, the configuration names the proxy's wss:// listener, and a
// message from the player's messaging layer on one instance reaches another
// player on the other (nginx hands successive connections to the instances
// in turn). Skipped with the reason where the PostgreSQL server programs or
// the openssl tool are missing.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ChatPeers.h"
#include "RawWsClient.h"
#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"
#include "platform/tls/TrustAnchors.h"
#include "server/RawHttp.h"
#include "service/AccountRequests.h"
#include "service/HttpTransfer.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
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

    test::TempDir dir;
    if (test::RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                          "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                          "-keyout", dir.File("key.pem"), "-out", dir.File("cert.pem")},
                         nullptr, std::chrono::seconds(60)) != 0) {
        GTEST_SKIP() << "the openssl tool could not make a certificate";
    }
    const std::string ca = dir.File("cert.pem");
    int httpPort = test::FreeTcpPort();
    int wsPort = test::FreeTcpPort();
    const std::string publicHttp = "https://127.0.0.1:" + std::to_string(httpPort);
    const std::string publicWs = "wss://127.0.0.1:" + std::to_string(wsPort);

    test::ReferenceServer a;
    test::ReferenceServer b;
    // As the sample starts them: the proxy on this host is trusted, and the
    // public addresses are the proxy's.
    const std::vector<std::string> args = {"--trusted-proxy", "127.0.0.1",       "--public-url",
                                           publicHttp,        "--public-ws-url", publicWs};
    ASSERT_TRUE(a.Start({.waitForMessaging = true, .extraArgs = args, .database = db})) << a.Log();
    ASSERT_TRUE(b.Start({.waitForMessaging = true, .extraArgs = args, .database = db})) << b.Log();
    auto users = test::SeedUsers(db, {"alice", "bob"});
    ASSERT_EQ(users.size(), 2u);

    // The sample site with this test's ports and certificate, inside a
    // minimal nginx.conf.
    std::filesystem::create_directories(dir.File("logs"));
    std::string site = ReadAll(std::string(TARVOX_SOURCE_DIR) + "/server/deploy/tarvox-nginx.conf");
    ASSERT_FALSE(site.empty());
    ReplaceAll(site, "127.0.0.1:8081", "127.0.0.1:" + std::to_string(a.Port()));
    ReplaceAll(site, "127.0.0.1:8082", "127.0.0.1:" + std::to_string(b.Port()));
    ReplaceAll(site, "127.0.0.1:8091", "127.0.0.1:" + std::to_string(a.WsPort()));
    ReplaceAll(site, "127.0.0.1:8092", "127.0.0.1:" + std::to_string(b.WsPort()));
    ReplaceAll(site, "127.0.0.1:8080", "127.0.0.1:" + std::to_string(httpPort));
    ReplaceAll(site, "127.0.0.1:8090", "127.0.0.1:" + std::to_string(wsPort));
    ReplaceAll(site, "/etc/ssl/tarvox/fullchain.pem", ca);
    ReplaceAll(site, "/etc/ssl/tarvox/privkey.pem", dir.File("key.pem"));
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

    // HTTPS with the certificate checked against the test's CA, from a
    // chosen client address ("" for the default).
    auto https = [&](const std::string& source) {
        auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", httpPort);
        c->set_ca_cert_path(ca.c_str());
        c->enable_server_certificate_verification(true);
        c->set_read_timeout(20, 0);
        if (!source.empty()) c->set_interface(source.c_str());
        return c;
    };
    {
        // A client that does not trust the certificate is refused.
        httplib::SSLClient untrusting("127.0.0.1", httpPort);
        untrusting.enable_server_certificate_verification(true);
        untrusting.set_ca_cert_path(dir.File("logs/none.pem").c_str());
        EXPECT_FALSE(untrusting.Get("/healthz"));
    }
    auto httpClient = https("");
    httplib::SSLClient& http = *httpClient;

    // Catalogue: both instances answer through the proxy.
    // Both name the proxy's wss:// listener as the messaging address.
    for (int i = 0; i < 4; ++i) {
        auto res =
            http.Get("/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_NE(res->body.find("\"Result\""), std::string::npos) << res->body;
        auto config = ParseJsonText(res->body);
        ASSERT_TRUE(config) << res->body;
        EXPECT_EQ((*config)["config"][""].asString(), publicWs) << res->body;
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
        auto res = https("127.0.103.7")->Get("/config/get_tarvox_config.php");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
    }
    EXPECT_TRUE(test::WaitFor(
        [&] {
            std::string logs = a.Log() + b.Log();
            return logs.find(" 127.0.103.7 GET /config/get_tarvox_config.php 200") !=
                   std::string::npos;
        },
        20s))
        << a.Log() << b.Log();

    // Messaging: the player's own messaging layer over wss, the certificate
    // checked. Alice writes to Bob and signs off; Bob, on the other instance
    // (nginx hands successive connections out in turn), finds the message.
    // One TLS client at a time: libwebsockets 4.1 does not release a client
    // TLS context shared by two library contexts in one process.
    struct Player {
        test::EventWindow window;
        ConversationModel model;
        std::unique_ptr<MessagingConnection> connection;
    };
    // Alice names the authority in her options; Bob's comes from the
    // environment, as a player of a self-hosted service sets it.
    auto signIn = [&](const test::SeededUser& user, bool fromEnvironment) {
        auto p = std::make_unique<Player>();
        p->window.model = &p->model;
        MessagingConnection::Options options;
        options.tls = true;
        if (fromEnvironment)
            ::setenv(kExtraCaFileVariable, ca.c_str(), 1);
        else
            options.caFile = ca;
        p->connection =
            std::make_unique<MessagingConnection>(&p->window, "127.0.0.1", wsPort, options);
        ::unsetenv(kExtraCaFileVariable);
        p->model.SetChannel(p->connection.get());
        p->model.SignIn(user.credentials);
        EXPECT_TRUE(test::WaitFor(
            [&] { return p->model.MessagingSignedIn() && p->model.LoadingState() == kLoadingDone; },
            30s))
            << user.name << ": " << p->window.Failures() << " failures";
        return p;
    };
    {
        auto alice = signIn(users[0], false);
        alice->model.SetMessengerVisible(true);
        alice->model.OpenConversation(users[1].id, "bob");
        ASSERT_TRUE(alice->model.SendChatMessage("through the proxy"));
        EXPECT_TRUE(test::WaitFor([&] { return alice->model.PendingCount() == 0; }, 30s));
        alice->connection->Close();
    }
    {
        auto bob = signIn(users[1], true);
        EXPECT_TRUE(test::WaitFor(
            [&] {
                auto c = bob->model.FindConversation(users[0].id);
                return c && !c->messages.empty() && c->messages.back().text == "through the proxy";
            },
            30s));
        bob->connection->Close();
    }

    // The player's own catalogue transport through the proxy, the authority
    // named in the environment: Carol registers and signs in over https and
    // messages Bob over wss with the token she got.
    {
        ::setenv(kExtraCaFileVariable, ca.c_str(), 1);
        ServiceAddresses addresses;
        addresses.serviceUrl = addresses.configUrl = publicHttp;
        HttpTransfer transfer;
        auto call = [&](const ServiceRequest& r) {
            HttpRequest h;
            h.url = r.text;
            h.userAgent = "Tarvox test";
            HttpResult result = transfer.Perform(h);
            EXPECT_TRUE(result.ok) << result.error;
            EXPECT_EQ(result.status, 200);
            return ParseJsonText(result.body).value_or(Json::Value());
        };
        const std::string hash = PasswordHash("carol's secret");
        EXPECT_TRUE(AnswerSucceeded(call(Register(addresses, "Carol", "carol@example.org", hash))));
        const Json::Value answer = call(SignInEmail(addresses, "carol@example.org", hash));
        ::unsetenv(kExtraCaFileVariable);
        ASSERT_TRUE(AnswerSucceeded(answer)) << ToCompactJson(answer);
        UserRecord carol;
        ParseUser(carol, answer["User"]);
        ASSERT_FALSE(carol.Token.empty());

        test::SeededUser asCarol{std::stoi(carol.UserId), {}, "carol"};
        asCarol.credentials.userId = carol.UserId;
        asCarol.credentials.token = carol.Token;
        auto player = signIn(asCarol, false);
        player->model.SetMessengerVisible(true);
        player->model.OpenConversation(users[1].id, "bob");
        ASSERT_TRUE(player->model.SendChatMessage("signed in through the proxy"));
        EXPECT_TRUE(test::WaitFor([&] { return player->model.PendingCount() == 0; }, 30s));
        player->connection->Close();
    }
    nginx.Stop();
}

}  // namespace
}  // namespace tvx
