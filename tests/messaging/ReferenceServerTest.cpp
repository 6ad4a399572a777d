// Two programs' messaging against the tarvox-server executable: a message
// with non-ASCII text, and commands queued while the server restarts.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "ChatPeers.h"
#include "support/ReferenceServer.h"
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

TEST(ReferenceServer, MessagesFlowAndQueuedCommandsResumeAfterARestart) {
    test::ReferenceServer server;
    auto users = test::SeedUsers(server.DbPath(), {"alice", "bob"});
    ASSERT_EQ(users.size(), 2u);
    const auto& alice = users[0];
    const auto& bob = users[1];
    ASSERT_TRUE(server.Start()) << server.Log();
    const int wsPort = server.WsPort();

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
    const int status = server.Stop();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << server.Log();
    ASSERT_TRUE(WaitFor(
        [&] { return a.window.Failures() > failuresA && b.window.Failures() > failuresB; }));
    EXPECT_EQ(a.model.LoadingState(), kLoadingFailed);
    for (const char* t : {"un", "deux", "trois"}) ASSERT_TRUE(a.model.SendChatMessage(t));
    EXPECT_GE(a.connection->QueuedCount(), 3u);

    ASSERT_TRUE(server.Restart()) << server.Log();
    const std::vector<std::string> expected = {hello, "un", "deux", "trois"};
    ASSERT_TRUE(WaitFor([&] { return Texts(b.model.FindConversation(alice.id)).size() >= 4; },
                        std::chrono::seconds(40)));
    EXPECT_EQ(Texts(b.model.FindConversation(alice.id)), expected);
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    EXPECT_EQ(Texts(a.model.FindConversation(bob.id)), expected);
    // The queue drains once the service thread has written what it took
    // (the confirmations may arrive while it still holds a command).
    EXPECT_TRUE(WaitFor([&] { return a.connection->QueuedCount() == 0u; }))
        << a.connection->QueuedCount();
}

}  // namespace
}  // namespace tvx
