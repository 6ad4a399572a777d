// One of two tarvox-server instances on one PostgreSQL database killed
// (SIGKILL) while its clients talk to clients on the other: they reconnect to
// the surviving instance, and every message the server confirmed arrives,
// pushed or with the next GET_MESSAGES. Skipped with the reason where the
// PostgreSQL server programs are missing. (bench/server/ws-kill.sh does the
// same under load.)
#include <gtest/gtest.h>

#include <set>

#include "ChatPeers.h"
#include "RawWsClient.h"
#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"
#include "support/PgCluster.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using namespace messaging;
using test::RawWsClient;

class KillInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        test::PgCluster* cluster = test::PgCluster::Shared(why);
        if (!cluster) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        db = cluster->CreateDatabase();
        ASSERT_FALSE(db.empty());
        ASSERT_TRUE(doomed.Start({.waitForMessaging = true, .database = db})) << doomed.Log();
        ASSERT_TRUE(survivor.Start({.waitForMessaging = true, .database = db})) << survivor.Log();
        users = test::SeedUsers(db, {"alice", "bob", "carol"});
        ASSERT_EQ(users.size(), 3u);
    }

    std::unique_ptr<RawWsClient> SignedIn(const test::ReferenceServer& server,
                                          const test::SeededUser& user) {
        auto c = std::make_unique<RawWsClient>(server.WsPort());
        EXPECT_TRUE(c->Open());
        EXPECT_TRUE(c->SendText(BuildLogin(user.credentials, std::time(nullptr))));
        EXPECT_TRUE(c->ReadCommand("LOGIN", 20s).has_value());
        return c;
    }
    // Sends and waits until the server confirms it stored the message.
    void Send(RawWsClient& c, const test::SeededUser& from, const test::SeededUser& to,
              const std::string& text) {
        ASSERT_TRUE(c.SendText(
            BuildSendMessage(from.credentials, to.id, text, "tag-" + text, std::time(nullptr))));
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            auto answer = c.ReadCommand("UPDATE_MESSAGE_STATE", 20s);
            ASSERT_TRUE(answer) << "no confirmation of " << text;
            auto v = ParseJsonText(*answer);
            if (v && (*v)["Data"]["Tag"].asString() == "tag-" + text) return;
        }
        FAIL() << "no confirmation of " << text;
    }
    // The texts of the pushed messages read until the answer to our PING.
    static std::set<std::string> Pushed(RawWsClient& c) {
        std::set<std::string> texts;
        EXPECT_TRUE(c.SendText(BuildPing()));
        while (auto text = c.ReadText(20s)) {
            auto v = ParseJsonText(*text);
            if (!v) continue;
            std::string command = JsonScalarText(*v, "Command", "");
            if (command == "PONG") return texts;
            if (command == "SEND_MESSAGE")
                texts.insert((*v)["Data"]["Message"]["Message"].asString());
        }
        ADD_FAILURE() << "no PONG";
        return texts;
    }
    // The texts addressed to `user` that GET_MESSAGES returns.
    static std::set<std::string> Fetched(RawWsClient& c, const test::SeededUser& user) {
        std::set<std::string> texts;
        EXPECT_TRUE(c.SendText(BuildGetMessages(user.credentials, std::time(nullptr))));
        auto answer = c.ReadCommand("GET_MESSAGES", 20s);
        EXPECT_TRUE(answer);
        if (!answer) return texts;
        auto v = ParseJsonText(*answer);
        if (!v) return texts;
        for (const Json::Value& m : (*v)["Data"]["Messages"]) {
            if (m["ToUser"]["UserId"].asString() == std::to_string(user.id)) {
                texts.insert(m["Message"].asString());
            }
        }
        return texts;
    }

    std::string db;
    test::ReferenceServer doomed;
    test::ReferenceServer survivor;
    std::vector<test::SeededUser> users;
};

TEST_F(KillInstanceTest, ConfirmedMessagesSurviveTheLossOfAnInstance) {
    const auto& alice = users[0];
    const auto& bob = users[1];
    const auto& carol = users[2];
    auto a = SignedIn(doomed, alice);
    auto c = SignedIn(doomed, carol);
    auto b = SignedIn(survivor, bob);

    // Across instances before the kill; the last one is stored and announced
    // when its confirmation comes back.
    Send(*a, alice, bob, "before");
    Send(*b, bob, carol, "to carol before");
    Send(*a, alice, bob, "just before the kill");
    doomed.Kill();
    EXPECT_TRUE(a->WaitClosed(20s));
    EXPECT_TRUE(c->WaitClosed(20s));

    // Carol is signed in nowhere now: hers waits in the table.
    Send(*b, bob, carol, "while carol moves");
    std::set<std::string> atBob = Pushed(*b);
    for (const auto& text : Fetched(*b, bob)) atBob.insert(text);
    EXPECT_EQ(atBob, (std::set<std::string>{"before", "just before the kill"}));

    // Alice's and carol's clients reconnect to the other instance; carol's
    // next GET_MESSAGES has everything sent to her, alice gets pushes again.
    a = SignedIn(survivor, alice);
    c = SignedIn(survivor, carol);
    EXPECT_EQ(Fetched(*c, carol), (std::set<std::string>{"to carol before", "while carol moves"}));
    Send(*b, bob, alice, "after");
    EXPECT_EQ(Pushed(*a), std::set<std::string>{"after"});
}

}  // namespace
}  // namespace tvx
