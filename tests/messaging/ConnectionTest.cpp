// The websocket client against a raw peer: order, resumption, reassembly of
// received frames, whole sending of long commands, failures and closing.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include "ChatPeers.h"
#include "RawPeer.h"
#include "messaging/MessagingCommands.h"
#include "messaging/MessagingConnection.h"
#include "messaging/MessagingProtocol.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace messaging;
using test::WaitFor;

// Each text differs only in N, so order checks compare exact strings.
std::string Numbered(int i) {
    return R"({"Command":"TEST","N":)" + std::to_string(i) + "}";
}

// CPU time of the whole process, all threads together, in seconds. It shows whether waiting for a
// server burns processor time.
double ProcessCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

TEST(MessagingConnection, CommandsQueuedBeforeTheLinkIsUpLeaveInOrder) {
    test::RawPeer peer;
    peer.Pause();  // handshakes fail until resumed
    test::EventWindow window;
    MessagingConnection connection(&window, "127.0.0.1", peer.Port());
    ASSERT_TRUE(connection.Started());
    // Two failures prove that attempts have already failed before anything is queued, so the queue
    // has to survive failed attempts.
    ASSERT_TRUE(WaitFor([&] { return window.Failures() >= 2; }));
    EXPECT_EQ(connection.LinkState() == MessagingConnection::kConnected, false);
    for (int i = 0; i < 20; ++i) connection.Send(Numbered(i));
    connection.Send("");  // ignored
    peer.Resume();
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() >= 20; }));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(Numbered(i));
    EXPECT_EQ(peer.Received(), expected);
    // All twenty go out over a single successful handshake. The empty text is not counted as sent.
    EXPECT_EQ(connection.QueuedCount(), 0u);
    EXPECT_EQ(connection.SentCount(), 20u);
    EXPECT_EQ(peer.Handshakes(), 1);
}

TEST(MessagingConnection, ReceivedFramesAreReassembledAndDeliveredInOrder) {
    test::RawPeer peer;
    test::EventWindow window;
    MessagingConnection connection(&window, "127.0.0.1", peer.Port());
    ASSERT_TRUE(WaitFor([&] { return connection.LinkState() == MessagingConnection::kConnected; }));
    ASSERT_TRUE(WaitFor([&] { return peer.ClientConnected(); }));

    // The payload is 300000 bytes, well above one read, so the client has to put it together
    // across several reads.
    const std::string big = R"({"Command":"BIG","Data":")" + std::string(300000, 'x') + "\"}";
    // A message in three fragments with a ping between them.
    peer.Write(test::RawPeer::Frame(1, R"({"Command":"FRAG",)", false));
    peer.Write(test::RawPeer::Frame(9, "keepalive"));
    peer.Write(test::RawPeer::Frame(0, R"("Data":"é)", false));
    peer.Write(test::RawPeer::Frame(0, R"(ok"})", true));
    // One frame whose bytes arrive in two pieces.
    std::string whole = test::RawPeer::Frame(1, R"({"Command":"SPLIT"})");
    // Only the first 7 bytes of the frame are written, and the client has to keep them until the
    // rest arrives.
    peer.Write(whole.substr(0, 7));
    // The client reads the first piece on its own before the rest is sent.
    ASSERT_TRUE(WaitFor([&] { return peer.ClientHasReadEverything(); }));
    peer.Write(whole.substr(7));
    // Not JSON: still delivered, the reader decides.
    peer.SendText("not json at all");
    // Larger than the receive buffer: arrives in pieces.
    peer.SendText(big);
    peer.SendText(R"({"Command":"LAST"})");

    // Five texts are expected. The ping is not delivered as a command, and the fragments become
    // one text.
    ASSERT_TRUE(WaitFor([&] { return window.Commands().size() >= 5; }));
    auto got = window.Commands();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], R"({"Command":"FRAG","Data":"éok"})");
    EXPECT_EQ(got[1], R"({"Command":"SPLIT"})");
    EXPECT_EQ(got[2], "not json at all");
    EXPECT_EQ(got[3], big);
    EXPECT_EQ(got[4], R"({"Command":"LAST"})");
}

TEST(MessagingConnection, LongCommandsLeaveWhole) {
    test::RawPeer peer;
    MessagingConnection connection(nullptr, "127.0.0.1", peer.Port());
    std::vector<std::string> sent;
    // The lengths reach every websocket payload-length form: 70000 and 1000000 are above 65535, so
    // they need the 64-bit length field.
    for (std::size_t size : {1044u, 1045u, 2000u, 70000u, 1000000u}) {
        sent.push_back(R"({"Command":"X","Data":")" + std::string(size, 'a') + "\"}");
        connection.Send(sent.back());
    }
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() >= sent.size(); }));
    EXPECT_EQ(peer.Received(), sent);
}

TEST(MessagingConnection, AReconnectionSendsTheSessionAgainThenTheQueueInOrder) {
    test::RawPeer peer;
    test::EventWindow window;
    MessagingConnection connection(&window, "127.0.0.1", peer.Port());
    // The session start is sent at once. SetSignInCommand registers the login to be repeated after
    // a reconnection, and Send also sends it now.
    SendSessionStart(&connection, "device", "Linux", 0);
    const std::string login = BuildLogin({"3", "t"}, 0);
    connection.SetSignInCommand(login);
    connection.Send(login);
    connection.Send(Numbered(1));
    // Exactly three texts: the session start, the login and Numbered(1).
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() == 3; }));
    EXPECT_EQ(peer.Received()[0], BuildSessionStart("device", "Linux", 0));

    // The peer is paused before the client is dropped, so the next handshakes fail and
    // Numbered(2..6) wait in the queue.
    peer.Pause();
    peer.DropClient();
    ASSERT_TRUE(WaitFor([&] { return connection.LinkState() != MessagingConnection::kConnected; }));
    for (int i = 2; i <= 6; ++i) connection.Send(Numbered(i));
    // Waiting for a failed attempt makes sure the queued commands lived through at least one
    // failure.
    ASSERT_TRUE(WaitFor([&] { return window.Failures() >= 1; }));
    peer.Resume();
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() >= 10; }));
    // After reconnecting, the connection sends the session start and then the sign-in command
    // ahead of the queue. Numbered(1) was already delivered and is not sent again.
    std::vector<std::string> expected = {BuildSessionStart("device", "Linux", 0), login,
                                         Numbered(1), BuildSessionStart("device", "Linux", 0),
                                         login};
    for (int i = 2; i <= 6; ++i) expected.push_back(Numbered(i));
    EXPECT_EQ(peer.Received(), expected);
    EXPECT_EQ(peer.Handshakes(), 2);

    // Signed out: only the session is repeated.
    connection.SetSignInCommand({});
    peer.DropClient();
    // Eleven texts are the ten before plus the repeated session start. No login follows it,
    // because the sign-in command was cleared.
    ASSERT_TRUE(WaitFor([&] { return peer.Handshakes() == 3 && peer.Received().size() >= 11; }));
    EXPECT_EQ(peer.Received().back(), BuildSessionStart("device", "Linux", 0));
}

TEST(MessagingConnection, ServerDownGivesOneFailurePerAttemptWithoutABusyLoop) {
    test::EventWindow window;
    ConversationModel model;
    window.model = &model;
    // No server listens on this port, so every attempt fails.
    MessagingConnection connection(&window, "127.0.0.1", test::FreeTcpPort());
    ASSERT_TRUE(WaitFor([&] { return window.Failures() >= 1; }));
    // The failure reaches the model through the window, and the model marks its load as failed.
    EXPECT_EQ(model.LoadingState(), kLoadingFailed);

    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    const int failures0 = window.Failures();
    // The predicate is always false, so this only waits about 2 s of wall time.
    WaitFor([] { return false; }, std::chrono::milliseconds(2000));
    const double cpu = ProcessCpuSeconds() - cpu0;
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const int failures = window.Failures() - failures0;
    RecordProperty("window_s", std::to_string(wall));
    RecordProperty("cpu_s", std::to_string(cpu));
    RecordProperty("failures", failures);

    // One report per attempt (the attempt in flight may not have reported).
    // Read on the UI thread, which alone lets a reported attempt complete.
    const auto reported = static_cast<std::size_t>(window.Failures());
    const std::size_t attempts = connection.AttemptCount();
    // The attempt still in flight may not have reported yet, so attempts can be one more than the
    // failures seen.
    EXPECT_TRUE(attempts == reported || attempts == reported + 1)
        << attempts << " attempts, " << reported << " failures";
    // A pass every 100 ms: a handful of attempts per second, not thousands.
    EXPECT_GE(failures, 2);
    // At one pass every 100 ms, a 2.0 s window allows at most 20 + 5 = 25 failures.
    EXPECT_LE(failures, static_cast<int>(wall * 10) + 5);
    // Less than half a second of CPU per second of waiting shows the retry loop sleeps instead of
    // spinning.
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " s in " << wall << " s";
    EXPECT_EQ(connection.LinkState() == MessagingConnection::kConnected, false);
}

TEST(MessagingConnection, CloseDeliversTheQueueThenWaits) {
    test::RawPeer peer;
    test::EventWindow window;
    MessagingConnection connection(&window, "127.0.0.1", peer.Port());
    ASSERT_TRUE(WaitFor([&] { return connection.LinkState() == MessagingConnection::kConnected; }));
    // The stop command is queued before Close. Close has to deliver it and then block for at least
    // 780 ms.
    SendSessionStop(&connection);
    const auto t0 = std::chrono::steady_clock::now();
    connection.Close();
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(took, std::chrono::milliseconds(780));
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() == 1; }));
    EXPECT_EQ(peer.Received()[0], BuildSessionStop());
    connection.Send(BuildPing());  // after closing: kept, never sent, no crash
    // A second Close on a closed connection must return.
    connection.Close();
}

TEST(MessagingConnection, ClosingWhileTheServerIsDownEnds) {
    test::EventWindow window;
    auto connection =
        std::make_unique<MessagingConnection>(&window, "127.0.0.1", test::FreeTcpPort());
    SendSessionStop(connection.get());
    ASSERT_TRUE(WaitFor([&] { return window.Failures() >= 1; }));
    // Close must return even while no server is up.
    connection->Close();
    const int failures = window.Failures();
    connection.reset();
    // Neither Close nor the destruction of the connection may report any more failures.
    EXPECT_EQ(window.Failures(), failures);
}

}  // namespace
}  // namespace tvx
