// Two programs' messaging against the tarvox-server executable: a message
// with non-ASCII text, and commands queued while the server restarts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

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

// The reference server as its own process. Started with fork (not QProcess,
// whose clone-based start the thread sanitizer cannot follow, so it would
// report false races afterwards); stderr is the test's.
class ServerProcess {
public:
    ServerProcess(std::string db, int httpPort, int wsPort)
        : db_(std::move(db)), httpPort_(httpPort), wsPort_(wsPort) {}
    ~ServerProcess() { Stop(); }

    bool Start() {
        const std::string binary = TARVOX_BINARY_DIR "/server/tarvox-server";
        const std::string http = std::to_string(httpPort_);
        const std::string ws = std::to_string(wsPort_);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(binary.c_str(), binary.c_str(), "--db", db_.c_str(), "--port", http.c_str(),
                    "--ws-port", ws.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid_ > 0;
    }
    // SIGTERM; true when the server then ended on its own with status 0.
    bool Stop() {
        if (pid_ <= 0) return true;
        ::kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; },
                                   std::chrono::seconds(20));
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    std::string db_;
    int httpPort_;
    int wsPort_;
    pid_t pid_ = -1;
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
