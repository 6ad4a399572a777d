// Two programs' messaging against the tarvox-server executable: a message
// with non-ASCII text, and commands queued while the server restarts.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "ChatPeers.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using test::ChatClient;
using test::WaitFor;

std::vector<std::string> Texts(const std::optional<conversation>& c) {
    std::vector<std::string> t;
    if (c) {
        for (const auto& m : c->messages) t.push_back(m.text);
    }
    return t;
}

// The reference server as its own process.
class ServerProcess {
public:
    ServerProcess(std::string db, int httpPort, int wsPort)
        : db_(std::move(db)), httpPort_(httpPort), wsPort_(wsPort) {}
    ~ServerProcess() { Stop(); }

    bool Start() {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral(TARVOX_BINARY_DIR "/server/tarvox-server"),
                       {"--db", QString::fromStdString(db_), "--port", QString::number(httpPort_),
                        "--ws-port", QString::number(wsPort_)});
        return process_.waitForStarted(20000);
    }
    bool Stop() {
        if (process_.state() == QProcess::NotRunning) return true;
        process_.terminate();
        if (process_.waitForFinished(20000)) return process_.exitCode() == 0;
        process_.kill();
        process_.waitForFinished(5000);
        return false;
    }

private:
    std::string db_;
    int httpPort_;
    int wsPort_;
    QProcess process_;
};

TEST(ReferenceServer, MessagesFlowAndQueuedCommandsResumeAfterARestart) {
    test::TempDir dir;
    const std::string db = dir.File("tarvox.db");
    auto users = test::SeedUsers(db, {"alice", "bob"});
    ASSERT_EQ(users.size(), 2u);
    const auto& alice = users[0];
    const auto& bob = users[1];
    const int wsPort = test::FreeTcpPort();
    ServerProcess server(db, test::FreeTcpPort(), wsPort);
    ASSERT_TRUE(server.Start());

    // The clients keep trying until the server listens.
    ChatClient a(wsPort, alice.credentials);
    ChatClient b(wsPort, bob.credentials);
    ASSERT_TRUE(a.SignInAndLoad());
    ASSERT_TRUE(b.SignInAndLoad());

    const std::string hello = "Chào Bob — ça va? Ωμέγα 🙂";
    a.Open(bob.id, "bob");
    ASSERT_TRUE(a.model.SendChatMessage(hello));
    EXPECT_EQ(a.model.FindConversation(bob.id)->messages.back().status, 0);
    ASSERT_TRUE(WaitFor([&] { return b.model.FindConversation(alice.id).has_value(); }));
    auto atBob = *b.model.FindConversation(alice.id);
    EXPECT_FALSE(atBob.read);
    EXPECT_EQ(Texts(atBob), std::vector<std::string>{hello});
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    const Message sent = a.model.FindConversation(bob.id)->messages.back();
    EXPECT_NE(sent.status, 0);
    EXPECT_EQ(sent.id, atBob.messages[0].id);
    EXPECT_EQ(sent.time, atBob.messages[0].time);
    EXPECT_EQ(sent.tag, atBob.messages[0].tag);

    // The server goes away; what Alice writes meanwhile waits in the queue.
    const int failuresA = a.window.Failures();
    const int failuresB = b.window.Failures();
    ASSERT_TRUE(server.Stop());
    ASSERT_TRUE(WaitFor(
        [&] { return a.window.Failures() > failuresA && b.window.Failures() > failuresB; }));
    EXPECT_EQ(a.model.LoadingState(), kLoadingFailed);
    for (const char* t : {"un", "deux", "trois"}) ASSERT_TRUE(a.model.SendChatMessage(t));
    EXPECT_GE(a.connection->QueuedCount(), 3u);

    ASSERT_TRUE(server.Start());
    const std::vector<std::string> expected = {hello, "un", "deux", "trois"};
    ASSERT_TRUE(WaitFor([&] { return Texts(b.model.FindConversation(alice.id)).size() >= 4; },
                        std::chrono::seconds(40)));
    EXPECT_EQ(Texts(b.model.FindConversation(alice.id)), expected);
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    EXPECT_EQ(Texts(a.model.FindConversation(bob.id)), expected);
    EXPECT_EQ(a.connection->QueuedCount(), 0u);
}

}  // namespace
}  // namespace tvx
