// Two messaging server instances on one PostgreSQL database: a message from a
// client on one reaches a client on the other through NOTIFY, the state
// updates (delivered, seen) travel back, and a message to a user signed in
// nowhere waits in the table until that user's next LOGIN/GET_MESSAGES.
// Skipped with the reason where the PostgreSQL server programs are missing.
#include <gtest/gtest.h>

#include "ChatPeers.h"
#include "RawWsClient.h"
#include "messaging/MessagingProtocol.h"
#include "platform/json/JsonText.h"
#include "server/MessagingServer.h"
#include "server/MessagingStore.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using namespace messaging;
using test::RawWsClient;

class CrossInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        test::PgCluster* cluster = test::PgCluster::Shared(why);
        if (!cluster) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
        db = cluster->CreateDatabase();
        ASSERT_FALSE(db.empty());
        users = test::SeedUsers(db, {"alice", "bob"});
        ASSERT_EQ(users.size(), 2u);
        for (auto& s : servers) {
            s = std::make_unique<server::MessagingServer>(db, 0);
            ASSERT_TRUE(s->Start());
        }
    }
    std::unique_ptr<RawWsClient> SignedIn(int instance, const test::SeededUser& user) {
        auto c = std::make_unique<RawWsClient>(servers[instance]->Port());
        EXPECT_TRUE(c->Open());
        EXPECT_TRUE(c->SendText(BuildLogin(user.credentials, std::time(nullptr))));
        EXPECT_TRUE(c->ReadCommand("LOGIN", 20s).has_value());
        return c;
    }
    // The next UPDATE_MESSAGE_STATE naming `state`.
    static std::optional<Json::Value> StateUpdate(RawWsClient& c, int state) {
        auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            auto text = c.ReadCommand("UPDATE_MESSAGE_STATE", 20s);
            if (!text) return std::nullopt;
            auto v = ParseJsonText(*text);
            if (v && (*v)["Data"]["State"].asInt() == state) return (*v)["Data"];
        }
        return std::nullopt;
    }

    std::string db;
    std::vector<test::SeededUser> users;
    std::unique_ptr<server::MessagingServer> servers[2];
};

TEST_F(CrossInstanceTest, MessageAndItsStatesCrossInstances) {
    auto alice = SignedIn(0, users[0]);
    auto bob = SignedIn(1, users[1]);
    ASSERT_TRUE(alice->SendText(BuildSendMessage(users[0].credentials, users[1].id, "hello bob",
                                                 "t1", std::time(nullptr))));
    auto sent = StateUpdate(*alice, 1);
    ASSERT_TRUE(sent);
    auto received = bob->ReadCommand("SEND_MESSAGE", 20s);
    ASSERT_TRUE(received);
    auto message = ParseJsonText(*received);
    ASSERT_TRUE(message);
    EXPECT_EQ((*message)["Data"]["Message"]["Message"].asString(), "hello bob");
    EXPECT_EQ((*message)["Data"]["Message"]["MessageId"].asInt64(), (*sent)["MessageId"].asInt64());
    // Written to bob on instance 2: alice on instance 1 learns it was delivered.
    auto delivered = StateUpdate(*alice, 2);
    ASSERT_TRUE(delivered);
    EXPECT_EQ((*delivered)["MessageId"].asInt64(), (*sent)["MessageId"].asInt64());
    ASSERT_TRUE(bob->SendText(BuildUpdateWatchedState(users[1].credentials, users[0].id)));
    auto seen = StateUpdate(*alice, 3);
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["MessageId"].asInt64(), (*sent)["MessageId"].asInt64());
}

TEST_F(CrossInstanceTest, MessageForAnAbsentUserWaitsForTheirNextLogin) {
    auto alice = SignedIn(0, users[0]);
    ASSERT_TRUE(alice->SendText(
        BuildSendMessage(users[0].credentials, users[1].id, "later", "t2", std::time(nullptr))));
    ASSERT_TRUE(StateUpdate(*alice, 1));
    // The instance bob will use stops and starts again meanwhile.
    servers[1]->Stop();
    servers[1] = std::make_unique<server::MessagingServer>(db, 0);
    ASSERT_TRUE(servers[1]->Start());
    auto bob = SignedIn(1, users[1]);
    ASSERT_TRUE(bob->SendText(BuildGetMessages(users[1].credentials, std::time(nullptr))));
    auto list = bob->ReadCommand("GET_MESSAGES", 20s);
    ASSERT_TRUE(list);
    EXPECT_NE(list->find("later"), std::string::npos) << *list;
    auto delivered = StateUpdate(*alice, 2);
    ASSERT_TRUE(delivered);
}

}  // namespace
}  // namespace tvx
