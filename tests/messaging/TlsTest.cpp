// wss:// links: the server's certificate is verified, name included.
#include <gtest/gtest.h>

#include <QStandardPaths>

#include "ChatPeers.h"
#include "messaging/MessagingFactory.h"
#include "server/MessagingServer.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using test::WaitFor;

// A throw-away certificate for 127.0.0.1 (self-signed, so it is its own CA).
// Started with fork (not QProcess, whose clone-based start the thread
// sanitizer cannot follow, so it would report false races afterwards).
bool MakeCertificate(const std::string& cert, const std::string& key, const std::string& name,
                     const std::string& altNames) {
    return test::RunCommand({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                             "2", "-subj", "/CN=" + name, "-addext", "subjectAltName=" + altNames,
                             "-keyout", key, "-out", cert},
                            nullptr, std::chrono::seconds(60)) == 0;
}

class TlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("openssl").isEmpty()) {
            GTEST_SKIP() << "the openssl tool is not installed";
        }
        db = dir.File("tarvox.db");
        users = test::SeedUsers(db, {"alice"});
        ASSERT_TRUE(MakeCertificate(dir.File("cert.pem"), dir.File("key.pem"), "127.0.0.1",
                                    "DNS:127.0.0.1,IP:127.0.0.1"));
        ASSERT_TRUE(MakeCertificate(dir.File("other.pem"), dir.File("other.key"), "example.org",
                                    "DNS:example.org"));
        server = std::make_unique<server::MessagingServer>(db, test::FreeTcpPort());
        server->SetTls(dir.File("cert.pem"), dir.File("key.pem"));
        ASSERT_TRUE(server->Start());
    }
    // Signs in over wss with the given extra trust anchor; true when it worked.
    bool SignsIn(const std::string& caFile, int* failures) {
        test::EventWindow window;
        ConversationModel model;
        window.model = &model;
        MessagingConnection::Options options;
        options.tls = true;
        options.caFile = caFile;
        MessagingConnection connection(&window, "127.0.0.1", server->Port(), options);
        model.SetChannel(&connection);
        model.SignIn(users[0].credentials);
        bool ok = WaitFor([&] { return model.MessagingSignedIn() || window.Failures() >= 3; });
        ok = ok && model.MessagingSignedIn();
        *failures = window.Failures();
        connection.Close();
        return ok;
    }

    test::TempDir dir;
    std::string db;
    std::vector<test::SeededUser> users;
    std::unique_ptr<server::MessagingServer> server;
};

TEST_F(TlsTest, AnUntrustedCertificateIsRefused) {
    int failures = 0;
    EXPECT_FALSE(SignsIn("", &failures));
    EXPECT_GE(failures, 3);
    // A trusted certificate issued for another name is refused too.
    const int port = server->Port();
    server->Stop();
    server = std::make_unique<server::MessagingServer>(db, port);
    server->SetTls(dir.File("other.pem"), dir.File("other.key"));
    ASSERT_TRUE(server->Start());
    EXPECT_FALSE(SignsIn(dir.File("other.pem"), &failures));
    EXPECT_GE(failures, 3);
}

TEST_F(TlsTest, ATrustedCertificateCarriesTheSession) {
    int failures = -1;
    EXPECT_TRUE(SignsIn(dir.File("cert.pem"), &failures));
    EXPECT_EQ(failures, 0);
}

TEST(MessagingFactory, WssAddressCreatesATlsConnection) {
    test::EventWindow window;
    auto plain = CreateMessagingConnection(&window, "ws://127.0.0.1", test::FreeTcpPort());
    auto secure = CreateMessagingConnection(&window, "wss://127.0.0.1", test::FreeTcpPort());
    EXPECT_FALSE(plain->UsesTls());
    EXPECT_TRUE(secure->UsesTls());
    EXPECT_EQ(secure->Host(), "127.0.0.1");
    // SESSION_START is queued first thing.
    EXPECT_EQ(plain->QueuedCount(), 1u);
    plain.reset();
    secure.reset();
}

}  // namespace
}  // namespace tvx
