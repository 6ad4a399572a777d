// Clients against the reference server's messaging side, in process: signing
// in, exchanging messages, their states, refusals, keep-alive, a restart.
#include <gtest/gtest.h>

#include "ChatPeers.h"
#include "RawPeer.h"
#include "RawWsClient.h"
#include "messaging/MessagingCommands.h"
#include "messaging/MessagingProtocol.h"
#include "server/MessagingServer.h"
#include "server/MessagingStore.h"
#include "server/Sqlite.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace messaging;
using test::ChatClient;
using test::WaitFor;

// Returns the newest message of a conversation, or nullopt when the conversation is missing or has
// no messages yet.
std::optional<Message> Last(const std::optional<conversation>& c) {
    if (!c || c->messages.empty()) return std::nullopt;
    return c->messages.back();
}

// Collects the message texts in the order the conversation holds them. A missing conversation
// gives an empty vector, so size checks inside WaitFor stay false until the conversation appears.
std::vector<std::string> Texts(const std::optional<conversation>& c) {
    std::vector<std::string> t;
    if (c) {
        for (const auto& m : c->messages) t.push_back(m.text);
    }
    return t;
}

// Each test gets a fresh SQLite file in its own temp directory, three seeded users, and a server
// on a port picked in advance rather than 0. Picking the port beforehand lets StartServer bring a
// server back on the same address, so connected clients can find it again after a restart.
class MessagingServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = dir.File("tarvox.db");
        users = test::SeedUsers(db, {"alice", "bob", "carol"});
        ASSERT_EQ(users.size(), 3u);
        port = test::FreeTcpPort();
        // Every test begins with a running server. Tests that need other settings stop it and
        // replace it.
        StartServer();
    }
    void StartServer() {
        // The port is fixed before the server exists, so the assertion below checks that the
        // server bound exactly that port and did not fall back to another one.
        server = std::make_unique<server::MessagingServer>(db, port);
        ASSERT_TRUE(server->Start());
        ASSERT_EQ(server->Port(), port);
    }

    test::TempDir dir;
    std::string db;
    std::vector<test::SeededUser> users;
    // Stays 0 until SetUp picks a free port.
    int port = 0;
    std::unique_ptr<server::MessagingServer> server;
};

// Status values as the checks below use them: 0 is sending, 1 sent, 2 delivered, 3 seen. The
// UPDATE_MESSAGE_STATE commands carry the same numbers in Data.State.
TEST_F(MessagingServerTest, AMessageGoesFromSendingToSentDeliveredAndSeen) {
    const auto& alice = users[0];
    const auto& bob = users[1];
    ChatClient a(port, alice.credentials);
    ChatClient b(port, bob.credentials);
    ASSERT_TRUE(a.SignInAndLoad());
    ASSERT_TRUE(b.SignInAndLoad());
    EXPECT_TRUE(b.model.Conversations().empty());

    // Mixed scripts and an emoji check that multi-byte UTF-8 reaches Bob byte for byte.
    const std::string text = "Xin chào Bob! Привет, 你好 👋";
    a.Open(bob.id, "bob");
    // Taken just before sending, because the tag is compared with it further down. A tag within
    // one second of this time shows the tag holds the client's send time in seconds.
    const std::time_t sentAt = std::time(nullptr);
    ASSERT_TRUE(a.model.SendChatMessage(text));
    const std::optional<Message> mine = Last(a.model.FindConversation(bob.id));
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->status, 0);  // "Sending..."

    // Bob: a new unread conversation with Alice's message.
    ASSERT_TRUE(WaitFor([&] { return b.model.FindConversation(alice.id).has_value(); }));
    auto atBob = b.model.FindConversation(alice.id);
    EXPECT_FALSE(atBob->read);
    EXPECT_EQ(atBob->partnerName, "alice");
    ASSERT_EQ(atBob->messages.size(), 1u);
    const Message received = atBob->messages[0];
    EXPECT_EQ(received.text, text);
    EXPECT_FALSE(received.mine);
    EXPECT_GT(received.id, 0);
    EXPECT_EQ(b.model.Conversations().front().partnerId, alice.id);

    // Alice: confirmed with the server's id, time and the same tag.
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    // Bob is connected, so the message reaches state 2 (delivered) without Bob doing anything.
    ASSERT_TRUE(WaitFor([&] { return Last(a.model.FindConversation(bob.id))->status == 2; }));
    auto atAlice = a.model.FindConversation(bob.id);
    ASSERT_EQ(atAlice->messages.size(), 1u);
    const Message& confirmed = atAlice->messages[0];
    EXPECT_EQ(confirmed.id, received.id);
    EXPECT_EQ(confirmed.time, received.time);
    EXPECT_EQ(confirmed.tag, received.tag);
    EXPECT_LE(std::abs(confirmed.tag - sentAt), 1);
    // The order of Alice's state updates: sent, then delivered.
    auto updates = a.window.CommandsNamed("UPDATE_MESSAGE_STATE");
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(MemberInt(MemberObject(*ParseJsonText(updates[0]), "Data"), "State", -1), 1);
    EXPECT_EQ(MemberInt(MemberObject(*ParseJsonText(updates[1]), "Data"), "State", -1), 2);

    // Bob opens the conversation: seen.
    b.Open(alice.id, "alice");
    EXPECT_TRUE(b.model.FindConversation(alice.id)->read);
    ASSERT_TRUE(WaitFor([&] { return Last(a.model.FindConversation(bob.id))->status == 3; }));

    // A third program of Bob's loads the same message with its state.
    ChatClient b2(port, bob.credentials);
    ASSERT_TRUE(b2.SignInAndLoad());
    auto loaded = b2.model.FindConversation(alice.id);
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->messages.size(), 1u);
    EXPECT_EQ(loaded->messages[0].text, text);
    EXPECT_EQ(loaded->messages[0].status, 3);
    EXPECT_TRUE(loaded->read);
}

// Carol has no connection when Alice sends, so the message stays at status 1 after confirmation.
// It moves to 2 only once Carol's load fetches it.
TEST_F(MessagingServerTest, MessagesWhileOfflineArriveWithTheNextLoadAsDelivered) {
    const auto& alice = users[0];
    const auto& carol = users[2];
    ChatClient a(port, alice.credentials);
    ASSERT_TRUE(a.SignInAndLoad());
    a.Open(carol.id, "carol");
    ASSERT_TRUE(a.model.SendChatMessage("are you there?"));
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    EXPECT_EQ(Last(a.model.FindConversation(carol.id))->status, 1);  // sent, not delivered

    ChatClient c(port, carol.credentials);
    ASSERT_TRUE(c.SignInAndLoad());
    auto atCarol = c.model.FindConversation(alice.id);
    ASSERT_TRUE(atCarol);
    EXPECT_EQ(Texts(atCarol), std::vector<std::string>{"are you there?"});
    EXPECT_FALSE(atCarol->read);
    ASSERT_TRUE(WaitFor([&] { return Last(a.model.FindConversation(carol.id))->status == 2; }));
}

// The server finds a recipient's connections by user: every connection signed
// in as the recipient gets the message; one that logged out, closed, or
// signed in as someone else does not.
TEST_F(MessagingServerTest, AMessageReachesExactlyTheRecipientsConnections) {
    using namespace std::chrono_literals;
    const auto& alice = users[0];
    const auto& bob = users[1];
    const auto& carol = users[2];
    // Signs a raw connection in and fails the test unless a LOGIN answer arrives.
    auto signIn = [&](test::RawWsClient& c, const test::SeededUser& u) {
        ASSERT_TRUE(c.SendText(BuildLogin(u.credentials, std::time(nullptr))));
        ASSERT_TRUE(c.ReadCommand("LOGIN", 20s));
    };
    // The texts of the SEND_MESSAGEs that arrive before the answer to our
    // own PING (answers are written in order, so anything queued earlier
    // comes first).
    auto received = [](test::RawWsClient& c) {
        std::vector<std::string> texts;
        EXPECT_TRUE(c.SendText(BuildPing()));
        while (auto text = c.ReadText(20s)) {
            auto v = ParseJsonText(*text);
            if (!v) continue;
            std::string command = JsonScalarText(*v, "Command", "");
            if (command == "PONG") return texts;
            if (command == "SEND_MESSAGE") {
                texts.push_back((*v)["Data"]["Message"]["Message"].asString());
            }
        }
        ADD_FAILURE() << "no PONG";
        return texts;
    };
    // b3 stays open but anonymous until later, and meanwhile must receive nothing.
    test::RawWsClient a(port), b1(port), b3(port);
    auto b2 = std::make_unique<test::RawWsClient>(port);
    ASSERT_TRUE(a.Open() && b1.Open() && b2->Open() && b3.Open());
    // b1 is Bob's phone: a device with a token of its own.
    test::SeededUser bobPhone = bob;
    bobPhone.credentials = test::AnotherDevice(db, bob);
    signIn(a, alice);
    signIn(b1, bobPhone);
    signIn(*b2, bob);
    // Reads past UPDATE_MESSAGE_STATEs for earlier messages, such as a delivered update for the
    // previous text. It returns only on state 1 carrying this text's tag.
    auto send = [&](const test::SeededUser& to, const std::string& text) {
        ASSERT_TRUE(a.SendText(
            BuildSendMessage(alice.credentials, to.id, text, "t-" + text, std::time(nullptr))));
        // Its own confirmation (not a state update of an earlier one): the
        // recipients' copies are queued by then.
        for (;;) {
            auto update = a.ReadCommand("UPDATE_MESSAGE_STATE", 20s);
            ASSERT_TRUE(update) << "no confirmation of " << text;
            auto v = ParseJsonText(*update);
            if (v && (*v)["Data"]["Tag"].asString() == "t-" + text &&
                (*v)["Data"]["State"].asInt() == 1) {
                return;
            }
        }
    };
    send(bob, "one");
    EXPECT_EQ(received(b1), std::vector<std::string>{"one"});
    EXPECT_EQ(received(*b2), std::vector<std::string>{"one"});

    // LOGOUT signs the phone out: its token no longer logs in anywhere,
    // while Bob's other device stays signed in.
    ASSERT_TRUE(b1.SendText(BuildLogout()));
    // Logging in again with the phone's token after LOGOUT is refused. This shows LOGOUT ends the
    // token itself, not just this connection's session.
    ASSERT_TRUE(b1.SendText(BuildLogin(bobPhone.credentials, std::time(nullptr))));
    auto refused = b1.ReadCommand("ERROR", 20s);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("invalid user or token"), std::string::npos) << *refused;
    // Destroying b2 closes Bob's second connection. After b3 signs in as Bob, b3 is the only
    // connection signed in as him, so only b3 gets "two".
    b2.reset();
    signIn(b3, bob);
    send(bob, "two");
    EXPECT_EQ(received(b3), std::vector<std::string>{"two"});
    EXPECT_TRUE(received(b1).empty());

    // Signing in as another user moves the connection to that user.
    signIn(b3, carol);
    // "three" goes to Bob, who now has no signed-in connection. So b3, moved to Carol, receives
    // only "four".
    send(bob, "three");
    send(carol, "four");
    EXPECT_EQ(received(b3), std::vector<std::string>{"four"});
    EXPECT_TRUE(received(b1).empty());
}

TEST_F(MessagingServerTest, TwoThousandByteMessageArrivesWhole) {
    const auto& alice = users[0];
    const auto& bob = users[1];
    ChatClient a(port, alice.credentials);
    ChatClient b(port, bob.credentials);
    ASSERT_TRUE(a.SignInAndLoad());
    ASSERT_TRUE(b.SignInAndLoad());
    std::string text;
    // ü and ß are two bytes each in UTF-8, so 1000 of them make 2000 bytes.
    for (int i = 0; i < 1000; ++i) text += (i % 2 ? "ü" : "ß");  // 2,000 bytes of UTF-8
    ASSERT_EQ(text.size(), 2000u);
    // A second, much longer message checks that both arrive whole and in the order they were sent.
    const std::string longer(60000, 'L');
    a.Open(bob.id, "bob");
    ASSERT_TRUE(a.model.SendChatMessage(text));
    ASSERT_TRUE(a.model.SendChatMessage(longer));
    ASSERT_TRUE(WaitFor([&] { return Texts(b.model.FindConversation(alice.id)).size() == 2; }));
    EXPECT_EQ(Texts(b.model.FindConversation(alice.id)), (std::vector<std::string>{text, longer}));
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
}

TEST_F(MessagingServerTest, CommandsWithoutTheRightUserAreRefused) {
    const auto& alice = users[0];
    const auto& bob = users[1];
    const auto& carol = users[2];
    // Something between Alice and Carol that Bob must never see.
    {
        ChatClient a(port, alice.credentials);
        ASSERT_TRUE(a.SignInAndLoad());
        a.Open(carol.id, "carol");
        a.model.SendChatMessage("private to carol");
        ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    }

    // The EventWindow records every command the server sends back, so the refusals below are
    // counted from it.
    test::EventWindow w;  // a bare connection speaking the protocol by hand
    MessagingConnection c(&w, "127.0.0.1", port);
    // Counts the ERROR answers whose Data.Command names the refused command. Text that is not JSON
    // is counted under the empty name.
    auto errorsFor = [&](const std::string& command) {
        int n = 0;
        for (const auto& e : w.CommandsNamed("ERROR")) {
            n += JsonScalarText(MemberObject(*ParseJsonText(e), "Data"), "Command", "") == command;
        }
        return n;
    };
    // Not logged in.
    c.Send(BuildGetMessages(bob.credentials, 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("GET_MESSAGES") == 1; }));
    c.Send(BuildSendMessage(bob.credentials, alice.id, "sneaky", "2024-01-01 00:00:00", 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("SEND_MESSAGE") == 1; }));
    // A wrong token does not log in.
    c.Send(BuildLogin({bob.credentials.userId, "wrong"}, 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("LOGIN") == 1; }));
    // A user id with no seeded user, paired with Bob's real token, must be refused as well.
    c.Send(BuildLogin({"999", bob.credentials.token}, 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("LOGIN") == 2; }));
    EXPECT_TRUE(w.CommandsNamed("LOGIN").empty());
    // Logged in as Bob: another user's name or token is refused.
    c.Send(BuildLogin(bob.credentials, 0));
    ASSERT_TRUE(WaitFor([&] { return w.CommandsNamed("LOGIN").size() == 1; }));
    c.Send(BuildGetMessages(alice.credentials, 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("GET_MESSAGES") == 2; }));
    c.Send(BuildSendMessage({bob.credentials.userId, "forged"}, carol.id, "x", "", 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("SEND_MESSAGE") == 2; }));
    // 4242 is not one of the seeded users' ids, so a send to it is refused even from a valid
    // login.
    c.Send(BuildSendMessage(bob.credentials, 4242, "to nobody", "", 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("SEND_MESSAGE") == 3; }));
    // An unsolicited ping gets an answer that is not a PING (no ping-pong).
    c.Send(BuildPing());
    ASSERT_TRUE(WaitFor([&] { return w.CommandsNamed("PONG").size() == 1; }));
    EXPECT_TRUE(w.CommandsNamed("PING").empty());
    c.Send(R"({"Command":"NO_SUCH_THING"})");
    c.Send("this is not json");
    // One ERROR each for the unknown command and the unparseable text. The unparseable text shows
    // up as an empty command name.
    ASSERT_TRUE(WaitFor([&] { return errorsFor("NO_SUCH_THING") == 1 && errorsFor("") == 1; }));
    // Bob's own messages: none of Alice's and Carol's.
    c.Send(BuildGetMessages(bob.credentials, 0));
    // The only stored message is between Alice and Carol, so Bob's list is an empty array rather
    // than missing.
    ASSERT_TRUE(WaitFor([&] { return w.CommandsNamed("GET_MESSAGES").size() == 1; }));
    auto answer = ParseJsonText(w.CommandsNamed("GET_MESSAGES")[0]);
    ASSERT_TRUE(answer);
    const Json::Value& list = MemberObject(*answer, "Data")["Messages"];
    EXPECT_TRUE(list.isArray());
    EXPECT_EQ(list.size(), 0u);
    // After LOGOUT the connection is anonymous again.
    c.Send(BuildLogout());
    // Bob's valid credentials are refused after LOGOUT, which makes three GET_MESSAGES refusals in
    // all.
    c.Send(BuildGetMessages(bob.credentials, 0));
    ASSERT_TRUE(WaitFor([&] { return errorsFor("GET_MESSAGES") == 3; }));

    // Nothing was stored by the refused commands.
    server::Connection check(db);
    auto st = check.Prepare("SELECT COUNT(*) FROM messages");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 1);
    c.Close();
}

TEST_F(MessagingServerTest, SessionsAndPlaybackAreRecordedAndPingsAnswered) {
    // The old server is stopped first because the new one binds the same port.
    server->Stop();
    server = std::make_unique<server::MessagingServer>(db, port);
    // A short interval gets the three PINGs awaited below within WaitFor's time.
    server->SetPingInterval(std::chrono::milliseconds(150));
    ASSERT_TRUE(server->Start());

    ChatClient a(port, users[0].credentials);
    // The session starts before sign-in. The row still ends up with Alice's user id, so signing in
    // fills it in.
    SendSessionStart(a.connection.get(), "dev-1", "Debian GNU/Linux 12", 0);
    ASSERT_TRUE(a.SignInAndLoad());
    const PlayingStream stream{"17", "abc123"};
    ReportStreamConnecting(a.connection.get(), "dev-1", &a.user, stream);
    ReportPlaybackState(a.connection.get(), "dev-1", "PLAYING", a.user.userId, stream);
    // The server's keep-alive pings are answered by the model; the answers
    // are not answered again.
    ASSERT_TRUE(WaitFor([&] { return a.window.CommandsNamed("PING").size() >= 3; }));
    // The client answers PINGs without sending PINGs of its own, so the server never has a reason
    // to send it a PONG.
    EXPECT_TRUE(a.window.CommandsNamed("PONG").empty());
    SendSessionStop(a.connection.get());
    a.connection->Close();

    // The store is polled because the reports are written after the connection closes.
    ASSERT_TRUE(WaitFor([&] {
        server::MessagingStore store(db);
        return store.PlaybackCount() == 3;
    }));
    server::Connection check(db);
    auto st = check.Prepare(
        "SELECT device_id, os_version, app_version, app_id, user_id, stopped IS NOT NULL "
        "FROM messaging_sessions ORDER BY id");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), "dev-1");
    EXPECT_EQ(st.Text(1), "Debian GNU/Linux 12");
    // App version and app id are what this client reports about itself, checked as literal values.
    EXPECT_EQ(st.Text(2), "1.60");
    EXPECT_EQ(st.Text(3), "com.tarvox.win32");
    EXPECT_EQ(st.Int(4), users[0].id);
    // Non-zero stopped shows SendSessionStop closed the session row.
    EXPECT_EQ(st.Int(5), 1);
    auto pb = check.Prepare(
        "SELECT state, stream_id, stream_code, user_id FROM playback_reports "
        "ORDER BY id");
    std::vector<std::string> states;
    while (pb.Step()) {
        states.push_back(pb.Text(0));
        EXPECT_EQ(pb.Text(2), "abc123");
        EXPECT_EQ(pb.Int(3), users[0].id);
    }
    // The two report calls made three rows: the connecting report is stored as UPDATE_STREAM
    // followed by CONNECTING, then PLAYING.
    EXPECT_EQ(states, (std::vector<std::string>{"UPDATE_STREAM", "CONNECTING", "PLAYING"}));
}

TEST_F(MessagingServerTest, AfterARestartQueuedMessagesResumeInOrder) {
    const auto& alice = users[0];
    const auto& bob = users[1];
    ChatClient a(port, alice.credentials);
    ChatClient b(port, bob.credentials);
    ASSERT_TRUE(a.SignInAndLoad());
    ASSERT_TRUE(b.SignInAndLoad());
    a.Open(bob.id, "bob");
    ASSERT_TRUE(a.model.SendChatMessage("before"));
    ASSERT_TRUE(WaitFor([&] { return Texts(b.model.FindConversation(alice.id)).size() == 1; }));

    // A snapshot of the failure count, so the wait below notices only the failure the stop causes.
    const int failures = a.window.Failures();
    server->Stop();
    ASSERT_TRUE(WaitFor([&] {
        return a.connection->LinkState() != MessagingConnection::kConnected &&
               b.connection->LinkState() != MessagingConnection::kConnected;
    }));
    ASSERT_TRUE(WaitFor([&] { return a.window.Failures() > failures; }));
    EXPECT_EQ(a.model.LoadingState(), kLoadingFailed);
    // Sent while disconnected: each message stays pending in the model and waits in the
    // connection's queue.
    for (const char* t : {"one", "two", "three"}) ASSERT_TRUE(a.model.SendChatMessage(t));
    EXPECT_EQ(a.model.PendingCount(), 3u);
    EXPECT_GE(a.connection->QueuedCount(), 3u);

    // The same port lets both clients reconnect on their own and send the queued messages.
    StartServer();
    const std::vector<std::string> expected = {"before", "one", "two", "three"};
    ASSERT_TRUE(WaitFor([&] { return Texts(b.model.FindConversation(alice.id)).size() >= 4; }));
    EXPECT_EQ(Texts(b.model.FindConversation(alice.id)), expected);
    ASSERT_TRUE(WaitFor([&] { return a.model.PendingCount() == 0; }));
    auto mine = a.model.FindConversation(bob.id);
    EXPECT_EQ(Texts(mine), expected);
    // No message is left at status 0, so every queued message was confirmed.
    for (const auto& m : mine->messages) EXPECT_NE(m.status, 0) << m.text;
    // Stored in the order they were sent.
    auto atBob = b.model.FindConversation(alice.id);
    // Server ids rise in send order, which shows the queue was sent out in order.
    for (std::size_t i = 1; i < atBob->messages.size(); ++i) {
        EXPECT_LT(atBob->messages[i - 1].id, atBob->messages[i].id);
    }
}

TEST_F(MessagingServerTest, APortInUseIsReported) {
    // RawPeer holds the port, so Start must fail. Stop is then called on a server that never
    // started.
    test::RawPeer busy;
    server::MessagingServer other(db, busy.Port());
    EXPECT_FALSE(other.Start());
    other.Stop();
    // The directory in this path does not exist, so opening the database fails and Start reports
    // it.
    server::MessagingServer noDb(dir.File("missing/dir/x.db"), test::FreeTcpPort());
    EXPECT_FALSE(noDb.Start());
}

}  // namespace
}  // namespace tvx
