// The reference server's configuration and account endpoints, against the
// real binary.
#include <sqlite3.h>

#include <regex>

#include "server/ServerTestUtil.h"

namespace tvx::test {
namespace {

using ServerAccountsTest = ServerTest;

std::string QueryText(const std::string& db, const std::string& sql) {
    sqlite3* handle = nullptr;
    std::string out;
    if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                for (int c = 0; c < sqlite3_column_count(st); ++c) {
                    auto text = sqlite3_column_text(st, c);
                    out += text ? reinterpret_cast<const char*>(text) : "NULL";
                    out += "|";
                }
                out += "\n";
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(handle);
    return out;
}

TEST_F(ServerAccountsTest, ConfigurationNamesMessagingAddressAndKeepsSeedAcrossRestarts) {
    Json::Value answer =
        client_->Get("/config/get_tarvox_config.php", {{"app_id", kAppId}, {"version", "1.0"}});
    ASSERT_TRUE(Succeeded(answer)) << answer;
    const Json::Value& config = answer["config"];
    EXPECT_EQ(config[""].asString(), server_.WsUrl());
    EXPECT_EQ(config["version"].asString(), "1.60");
    EXPECT_FALSE(config["Seed"].asString().empty());
    EXPECT_EQ(config["Encrypted"].asString(), "1");
    EXPECT_FALSE(config["UserAgent"].asString().empty());
    std::string seed = config["Seed"].asString();

    ASSERT_TRUE(server_.Restart()) << server_.Log();
    Json::Value again =
        client_->Get("/config/get_tarvox_config.php", {{"app_id", kAppId}, {"version", "1.0"}});
    EXPECT_EQ(again["config"]["Seed"].asString(), seed);
}

TEST_F(ServerAccountsTest, RegisterSignInAndTokenRules) {
    ASSERT_TRUE(Succeeded(Register("ann@example.org", "pässword", "Ann")));
    // The same address again is refused with a reason.
    EXPECT_TRUE(FailedWithReason(Register("ANN@example.org", "other", "Ann2")));

    EXPECT_TRUE(FailedWithReason(SignIn("ann@example.org", "wrong")));
    EXPECT_TRUE(FailedWithReason(SignIn("nobody@example.org", "pässword")));

    Json::Value first = SignIn("ann@example.org", "pässword");
    ASSERT_TRUE(Succeeded(first)) << first;
    const Json::Value& user = first["User"];
    EXPECT_EQ(user["Email"].asString(), "ann@example.org");
    EXPECT_EQ(user["Nickname"].asString(), "Ann");
    EXPECT_EQ(user["Type"].asInt(), 0);
    EXPECT_TRUE(std::regex_match(user["Token"].asString(), std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(std::regex_match(user["UserId"].asString(), std::regex("[1-9][0-9]*")));

    // A second sign-in (another device) keeps the same token.
    Json::Value second = SignIn("ann@example.org", "pässword");
    EXPECT_EQ(second["User"]["Token"].asString(), user["Token"].asString());

    Account good{user["UserId"].asString(), user["Token"].asString()};
    EXPECT_TRUE(Succeeded(UserStreams(good)));
    for (Account bad : {Account{good.userId, ""}, Account{good.userId, std::string(64, 'a')},
                        Account{"999", good.token}, Account{"abc", good.token}}) {
        EXPECT_TRUE(FailedWithReason(UserStreams(bad))) << bad.userId << " " << bad.token;
    }
}

TEST_F(ServerAccountsTest, PasswordIsStoredOnlyAsSaltedSlowHash) {
    NewAccount("bob@example.org", "hunter2");
    NewAccount("carl@example.org", "hunter2");
    std::string rows = QueryText(
        server_.DbPath(), "SELECT pass_hash, pass_salt FROM users WHERE email LIKE '%example.org'");
    EXPECT_EQ(rows.find(Md5Hex("hunter2")), std::string::npos) << rows;
    EXPECT_EQ(rows.find("hunter2"), std::string::npos);
    std::smatch m;
    std::regex row("pbkdf2-sha256\\$[0-9]+\\$([0-9a-f]{64})\\|([0-9a-f]{32})\\|\n");
    std::vector<std::string> hashes;
    for (auto it = std::sregex_iterator(rows.begin(), rows.end(), row);
         it != std::sregex_iterator(); ++it) {
        hashes.push_back((*it)[1]);
    }
    ASSERT_EQ(hashes.size(), 2u) << rows;
    EXPECT_NE(hashes[0], hashes[1]);  // same password, different salts
}

TEST_F(ServerAccountsTest, FacebookSignInCreatesItsOwnAccountOnce) {
    Account email = NewAccount("dora@example.org");
    auto fb = [&](const std::string& id, const std::string& mail) {
        return client_->Get("/pelmora/user/login.php", {{"Type", "1"},
                                                        {"FacebookEmail", mail},
                                                        {"UserName", "Dora FB"},
                                                        {"AppId", kAppId},
                                                        {"FacebookId", id}});
    };
    Json::Value first = fb("100200300", "dora@example.org");
    ASSERT_TRUE(Succeeded(first)) << first;
    EXPECT_EQ(first["User"]["Type"].asInt(), 1);
    EXPECT_EQ(first["User"]["FacebookId"].asString(), "100200300");
    EXPECT_EQ(first["User"]["Nickname"].asString(), "Dora FB");
    // Claiming an e-mail address does not reach the e-mail account.
    EXPECT_NE(first["User"]["UserId"].asString(), email.userId);
    EXPECT_NE(first["User"]["Token"].asString(), email.token);
    EXPECT_EQ(first["User"]["Email"].asString(), "");

    Json::Value again = fb("100200300", "other@example.org");
    EXPECT_EQ(again["User"]["UserId"].asString(), first["User"]["UserId"].asString());
    EXPECT_EQ(again["User"]["Token"].asString(), first["User"]["Token"].asString());

    for (const char* bad : {"", "0", "12a", "1 OR 1=1"}) {
        EXPECT_TRUE(FailedWithReason(fb(bad, "x@example.org"))) << bad;
    }
}

TEST(ServerFacebookOffTest, FacebookSignInCanBeSwitchedOff) {
    ReferenceServer server;
    ReferenceServer::Options options;
    options.extraArgs = {"--facebook-login", "off"};
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ServiceTestClient client(server.Port());
    Json::Value answer = client.Get("/pelmora/user/login.php", {{"Type", "1"},
                                                                {"FacebookEmail", "e@x.org"},
                                                                {"UserName", "E"},
                                                                {"AppId", kAppId},
                                                                {"FacebookId", "42"}});
    EXPECT_TRUE(FailedWithReason(answer)) << answer;
}

TEST_F(ServerAccountsTest, DeletingConversationsAndMessagesHidesThemForTheDeleterOnly) {
    Account a = NewAccount("a@example.org");
    Account b = NewAccount("b@example.org");
    Account c = NewAccount("c@example.org");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(server_.DbPath().c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 10000);
        std::string sql = "INSERT INTO messages(from_user, to_user, body, created) VALUES (" +
                          a.userId + "," + b.userId + ",'one','2026-01-01 10:00:00'),(" + b.userId +
                          "," + a.userId + ",'two','2026-01-01 10:00:01'),(" + a.userId + "," +
                          c.userId + ",'three','2026-01-01 10:00:02')";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    auto deleteMessage = [&](const Account& who, const std::string& id) {
        return client_->Get(
            "/pelmora/message/delete_message_by_id.php",
            {{"Type", "0"}, {"UserId", who.userId}, {"Token", who.token}, {"MessageId", id}});
    };
    // Message 3 is between a and c: b cannot touch it.
    EXPECT_TRUE(FailedWithReason(deleteMessage(b, "3")));
    EXPECT_TRUE(Succeeded(deleteMessage(c, "3")));
    EXPECT_TRUE(FailedWithReason(deleteMessage(c, "abc")));

    Json::Value conv = client_->Get(
        "/pelmora/message/delete_conversation_by_user.php",
        {{"Type", "0"}, {"UserId", a.userId}, {"Token", a.token}, {"ToUserId", b.userId}});
    EXPECT_TRUE(Succeeded(conv)) << conv;
    EXPECT_EQ(QueryText(server_.DbPath(),
                        "SELECT body, hidden_for_from, hidden_for_to FROM messages ORDER BY id"),
              "one|1|0|\ntwo|0|1|\nthree|0|1|\n");
}

}  // namespace
}  // namespace tvx::test
