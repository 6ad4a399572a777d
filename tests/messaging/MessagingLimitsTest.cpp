// The messaging side under hostile clients, in process: silent and
// non-answering connections are closed, a client that stops reading is
// closed without slowing the others, GET_MESSAGES answers in pages, the
// login token is checked on every command, and anonymous records are
// limited.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ChatPeers.h"
#include "RawWsClient.h"
#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"
#include "server/MessagingServer.h"
#include "server/MessagingStore.h"
#include "server/Sqlite.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using namespace messaging;
using test::RawWsClient;
using test::WaitFor;

class MessagingLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = dir.File("tarvox.db");
        users = test::SeedUsers(db, {"alice", "bob", "carol"});
        ASSERT_EQ(users.size(), 3u);
    }
    void StartServer(std::chrono::milliseconds ping = 30s, std::chrono::milliseconds login = 60s) {
        server = std::make_unique<server::MessagingServer>(db, 0);
        server->SetPingInterval(ping);
        server->SetLoginTimeout(login);
        ASSERT_TRUE(server->Start());
    }
    // A raw client signed in as `user`.
    std::unique_ptr<RawWsClient> SignedIn(const test::SeededUser& user, int receiveBuffer = 0) {
        auto c = std::make_unique<RawWsClient>(server->Port(), receiveBuffer);
        EXPECT_TRUE(c->Open());
        EXPECT_TRUE(c->SendText(BuildLogin(user.credentials, std::time(nullptr))));
        EXPECT_TRUE(c->ReadCommand("LOGIN", 20s).has_value());
        return c;
    }
    void Fill(const test::SeededUser& from, const test::SeededUser& to, int count,
              std::size_t bytes) {
        server::MessagingStore store(db);
        for (int i = 0; i < count; ++i) {
            store.AddMessage(from.id, to.id, std::to_string(i) + std::string(bytes, 'x'), 0,
                             "tag" + std::to_string(i));
        }
    }

    test::TempDir dir;
    std::string db;
    std::vector<test::SeededUser> users;
    std::unique_ptr<server::MessagingServer> server;
};

TEST_F(MessagingLimitsTest, SilentAndUnansweringConnectionsAreClosed) {
    StartServer(500ms, 500ms);
    RawWsClient silent(server->Port());
    ASSERT_TRUE(silent.Open());
    EXPECT_TRUE(silent.WaitClosed(20s));

    // Started a session but never answers the server's PINGs.
    RawWsClient deaf(server->Port());
    ASSERT_TRUE(deaf.SendText(
        BuildSessionStart("0123456789abcdef0123456789abcdef", "Linux", std::time(nullptr))));
    EXPECT_TRUE(deaf.WaitClosed(20s));

    // A program that started its session and answers its PINGs stays,
    // signed in or not.
    RawWsClient anonymous(server->Port());
    ASSERT_TRUE(anonymous.SendText(
        BuildSessionStart("0123456789abcdef0123456789abcdef", "Linux", std::time(nullptr))));
    for (int ping = 0; ping < 6; ++ping) {
        ASSERT_TRUE(anonymous.ReadCommand("PING", 20s)) << "ping " << ping;
        ASSERT_TRUE(anonymous.SendText(BuildPing()));
    }
    ASSERT_TRUE(anonymous.SendText(R"({"Command":"PING"})"));
    EXPECT_TRUE(anonymous.ReadCommand("PONG", 20s).has_value());
}

TEST_F(MessagingLimitsTest, AClientThatStopsReadingIsClosedAndOthersGoOn) {
    Fill(users[0], users[1], 40, 60 * 1024);  // 2.4 MB for every GET_MESSAGES of bob
    StartServer();
    auto bob = SignedIn(users[1], 4096);
    // Bob asks again and again (the server answers at its pace per
    // connection) and never reads: the answers pile up until more is waiting
    // than the socket buffers and the queue hold. Bounded: 20 s of asking.
    const auto askUntil = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < askUntil) {
        if (!bob->SendText(BuildGetMessages(users[1].credentials, std::time(nullptr)))) break;
        std::this_thread::sleep_for(100ms);  // the client's asking rate, not a wait for the server
    }
    test::ChatClient alice(server->Port(), users[0].credentials);
    test::ChatClient carol(server->Port(), users[2].credentials);
    ASSERT_TRUE(alice.SignInAndLoad());
    ASSERT_TRUE(carol.SignInAndLoad());
    alice.Open(users[2].id, "carol");
    ASSERT_TRUE(alice.model.SendChatMessage("still here"));
    EXPECT_TRUE(WaitFor([&] { return carol.model.FindConversation(users[0].id).has_value(); }));
    // Bob's connection was closed: reading now ends at the close.
    EXPECT_TRUE(bob->WaitClosed(60s));
}

TEST_F(MessagingLimitsTest, GetMessagesAnswersInPages) {
    Fill(users[0], users[1], 250, 10);
    StartServer();
    auto bob = SignedIn(users[1]);
    ASSERT_TRUE(bob->SendText(BuildGetMessages(users[1].credentials, std::time(nullptr))));
    auto first = bob->ReadCommand("GET_MESSAGES", 20s);
    ASSERT_TRUE(first);
    auto page = ParseJsonText(*first);
    const Json::Value& messages = (*page)["Data"]["Messages"];
    ASSERT_EQ(messages.size(), 200u);
    EXPECT_EQ((*page)["Data"]["More"].asInt(), 1);
    EXPECT_EQ(messages[199u]["Tag"].asString(), "tag249");  // the newest, oldest first
    std::string oldest = messages[0u]["MessageId"].asString();

    Json::Value older = *ParseJsonText(BuildGetMessages(users[1].credentials, std::time(nullptr)));
    older["Data"] = Json::Value(Json::objectValue);
    older["Data"]["BeforeMessageId"] = oldest;
    ASSERT_TRUE(bob->SendText(ToCompactJson(older)));
    auto second = bob->ReadCommand("GET_MESSAGES", 20s);
    ASSERT_TRUE(second);
    auto rest = ParseJsonText(*second);
    EXPECT_EQ((*rest)["Data"]["Messages"].size(), 50u);
    EXPECT_EQ((*rest)["Data"]["More"].asInt(), 0);
}

// Texts that grow when escaped (a control byte is sent as six) still come in
// pages small enough for the connection: the owner pages through them all.
TEST_F(MessagingLimitsTest, PagesAreMeasuredAsSentAfterEscaping) {
    const std::string text(65000, '\x01');
    {
        server::MessagingStore store(db);
        for (int i = 0; i < 17; ++i) {
            store.AddMessage(users[0].id, users[1].id, text, 0, "tag" + std::to_string(i));
        }
    }
    StartServer();
    auto bob = SignedIn(users[1]);
    std::size_t received = 0;
    std::string before;
    for (int round = 0; round < 20; ++round) {
        Json::Value ask =
            *ParseJsonText(BuildGetMessages(users[1].credentials, std::time(nullptr)));
        if (!before.empty()) {
            ask["Data"] = Json::Value(Json::objectValue);
            ask["Data"]["BeforeMessageId"] = before;
        }
        ASSERT_TRUE(bob->SendText(ToCompactJson(ask)));
        auto answer = bob->ReadCommand("GET_MESSAGES", 20s);
        ASSERT_TRUE(answer) << "page " << round << " never came (connection closed?)";
        EXPECT_LE(answer->size(), server::MessagingServer::kMessagePageBytes + 4096);
        auto page = ParseJsonText(*answer);
        const Json::Value& messages = (*page)["Data"]["Messages"];
        ASSERT_GT(messages.size(), 0u);
        received += messages.size();
        for (const auto& m : messages) EXPECT_TRUE(m["Message"].asString() == text);
        if ((*page)["Data"]["More"].asInt() == 0) break;
        before = messages[0u]["MessageId"].asString();
    }
    EXPECT_EQ(received, 17u);
}

TEST_F(MessagingLimitsTest, EveryCommandNeedsTheCurrentToken) {
    StartServer();
    auto alice = SignedIn(users[0]);
    // The token this connection logged in with ends elsewhere (signed out
    // over HTTP, or expired).
    {
        server::Connection c(db);
        c.Exec(("DELETE FROM user_tokens WHERE user_id = " + std::to_string(users[0].id)).c_str());
    }
    Json::Value send = *ParseJsonText(BuildSendMessage(users[0].credentials, users[1].id,
                                                       "after sign-out", "t1", std::time(nullptr)));
    send.removeMember("User");
    ASSERT_TRUE(alice->SendText(ToCompactJson(send)));
    auto answer = alice->ReadCommand("ERROR", 20s);
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("not logged in"), std::string::npos) << *answer;
    server::MessagingStore store(db);
    EXPECT_TRUE(store.MessagesOf(users[1].id, 10).empty());
}

TEST_F(MessagingLimitsTest, AnonymousRecordsAreLimitedInSizeAndRate) {
    StartServer();
    RawWsClient c(server->Port());
    ASSERT_TRUE(c.Open());
    std::string big(1024 * 1024, 'd');
    ASSERT_TRUE(c.SendText(BuildPlaybackState(big, "PLAYING", "-1", {}, std::time(nullptr))));
    auto refused = c.ReadCommand("ERROR", 20s);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("too long"), std::string::npos);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(c.SendText(BuildPlaybackState("0123456789abcdef0123456789abcdef", "PLAYING",
                                                  "-1", {}, std::time(nullptr))));
    }
    ASSERT_TRUE(c.SendText(BuildPing()));  // answered with PONG after the others
    ASSERT_TRUE(c.ReadCommand("PONG", 20s));
    server::MessagingStore store(db);
    EXPECT_GE(store.PlaybackCount(), 1);
    EXPECT_LE(store.PlaybackCount(), 60);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Connections are capped per user (further LOGINs refused) and in total
// (further connections closed), and a freed place is usable again.
TEST_F(MessagingLimitsTest, ConnectionsAreCappedPerUserAndInTotal) {
    constexpr int kTotal = server::MessagingServer::kMaxPerUser + 8;
    server = std::make_unique<server::MessagingServer>(db, 0);
    server->SetMaxConnections(kTotal);
    ASSERT_TRUE(server->Start());

    std::vector<std::unique_ptr<RawWsClient>> open;
    for (int i = 0; i < server::MessagingServer::kMaxPerUser; ++i) {
        open.push_back(SignedIn(users[0]));
    }
    open.push_back(std::make_unique<RawWsClient>(server->Port()));
    ASSERT_TRUE(open.back()->SendText(BuildLogin(users[0].credentials, std::time(nullptr))));
    auto refused = open.back()->ReadCommand("ERROR", 20s);
    ASSERT_TRUE(refused.has_value());
    EXPECT_NE(refused->find("too many connections"), std::string::npos) << *refused;
    // Another user is not affected.
    open.push_back(SignedIn(users[1]));

    while (static_cast<int>(open.size()) < kTotal) {
        open.push_back(std::make_unique<RawWsClient>(server->Port()));
        ASSERT_TRUE(open.back()->Open());
    }
    RawWsClient beyond(server->Port());
    EXPECT_TRUE(beyond.WaitClosed(20s));
    // The ones inside the cap still work.
    ASSERT_TRUE(open[1]->SendText(BuildPing()));
    EXPECT_TRUE(open[1]->ReadCommand("PONG", 20s).has_value());

    open.erase(open.begin());  // one of the first user's
    bool servedAgain = WaitFor(
        [&] {
            RawWsClient again(server->Port());
            if (!again.Open() ||
                !again.SendText(BuildLogin(users[2].credentials, std::time(nullptr)))) {
                return false;
            }
            return again.ReadCommand("LOGIN", 5s).has_value();
        },
        20s);
    EXPECT_TRUE(servedAgain);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// Back-to-back GET_MESSAGES on one connection are paced: a few are answered
// at once, the last one later; the ones in between add nothing.
TEST_F(MessagingLimitsTest, BackToBackGetMessagesArePaced) {
    Fill(users[0], users[1], 50, 1000);
    StartServer();
    auto bob = SignedIn(users[1]);
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(bob->SendText(BuildGetMessages(users[1].credentials, std::time(nullptr))));
    }
    ASSERT_TRUE(bob->SendText(BuildPing()));
    // The PING is answered (in order, after the paced pages) ...
    int pages = 0;
    bool pong = false;
    while (!pong) {
        auto text = bob->ReadText(20s);
        ASSERT_TRUE(text) << "after " << pages << " pages";
        if (text->find("\"GET_MESSAGES\"") != std::string::npos) ++pages;
        pong = text->find("\"PONG\"") != std::string::npos;
    }
    // ... and the deferred last request still gets its page.
    auto last = bob->ReadCommand("GET_MESSAGES", 20s);
    ASSERT_TRUE(last);
    EXPECT_EQ((*ParseJsonText(*last))["Data"]["Messages"].size(), 50u);
    ++pages;
    EXPECT_GE(pages, server::MessagingServer::kPageBurst + 1);
    EXPECT_LE(pages, server::MessagingServer::kPageBurst + 4) << "of 40 asked";
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// What one sender can leave waiting for a recipient who is away is capped;
// once the recipient has taken them, the sender may write again.
TEST_F(MessagingLimitsTest, MessagesWaitingFromOneSenderAreCapped) {
    Fill(users[0], users[2], server::MessagingServer::kMaxWaitingPerSender, 10);
    StartServer();
    auto alice = SignedIn(users[0]);
    ASSERT_TRUE(alice->SendText(BuildSendMessage(users[0].credentials, users[2].id, "one more",
                                                 "over", std::time(nullptr))));
    auto refused = alice->ReadCommand("ERROR", 20s);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("too many messages waiting"), std::string::npos) << *refused;
    // Another recipient is not affected.
    ASSERT_TRUE(alice->SendText(
        BuildSendMessage(users[0].credentials, users[1].id, "hi bob", "b1", std::time(nullptr))));
    EXPECT_TRUE(alice->ReadCommand("UPDATE_MESSAGE_STATE", 20s));

    auto carol = SignedIn(users[2]);
    ASSERT_TRUE(carol->SendText(BuildGetMessages(users[2].credentials, std::time(nullptr))));
    ASSERT_TRUE(carol->ReadCommand("GET_MESSAGES", 20s));
    ASSERT_TRUE(alice->SendText(BuildSendMessage(users[0].credentials, users[2].id,
                                                 "after you read", "c1", std::time(nullptr))));
    auto received = carol->ReadCommand("SEND_MESSAGE", 20s);
    ASSERT_TRUE(received);
    EXPECT_NE(received->find("after you read"), std::string::npos);
}

}  // namespace
}  // namespace tvx
