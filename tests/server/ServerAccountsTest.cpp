// The reference server's configuration and account endpoints, against the
// real binary.
#include <atomic>
#include <regex>
#include <thread>

#include "server/ServerOptions.h"
#include "server/ServerTestUtil.h"
#include "server/SqlConnection.h"

namespace tvx::test {
namespace {

using ServerAccountsTest = ServerTest;

// Every row of `sql` as "a|b|\n" lines (NULL as "NULL"), on either engine.
std::string QueryText(const std::string& db, const std::string& sql) {
    std::string out;
    auto result = server::OpenSql(db)->Run(sql);
    for (std::size_t r = 0; r < result.Rows(); ++r) {
        for (int c = 0; c < static_cast<int>(result.Columns()); ++c) {
            out += result.IsNull(r, c) ? "NULL" : result.Text(r, c);
            out += "|";
        }
        out += "\n";
    }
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

TEST(ServerAddressTest, ConfigurationNamesThePublicAddressNeverTheHostHeader) {
    struct Case {
        std::vector<std::string> args;
        std::string base;  // "" = the bound address
    };
    for (const Case& c : {Case{{}, ""}, Case{{"--public-url", "https://tv.example:8443/"},
                                             "https://tv.example:8443"}}) {
        ReferenceServer server;
        ASSERT_TRUE(server.Start({.extraArgs = c.args})) << server.Log();
        std::string base = c.base.empty() ? server.BaseUrl() : c.base;
        std::string host = c.base.empty() ? "127.0.0.1" : "tv.example";
        httplib::Client http("127.0.0.1", server.Port());
        auto res = http.Get("/config/get_tarvox_config.php", {{"Host", "evil.example:80"}});
        ASSERT_TRUE(res);
        Json::Value config = ParseJson(res->body)["config"];
        EXPECT_EQ(config["UpdateUrl"].asString(), base + "/downloads/TVXUPDATE.exe");
        EXPECT_EQ(config[""].asString(), "ws://" + host + ":" + std::to_string(server.WsPort()));
        EXPECT_EQ(res->body.find("evil"), std::string::npos) << res->body;
    }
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

    // A second sign-in gets a new token; the previous one stops working.
    Json::Value second = SignIn("ann@example.org", "pässword");
    ASSERT_TRUE(Succeeded(second)) << second;
    EXPECT_NE(second["User"]["Token"].asString(), user["Token"].asString());
    Account old{user["UserId"].asString(), user["Token"].asString()};
    EXPECT_TRUE(FailedWithReason(UserStreams(old)));

    Account good{second["User"]["UserId"].asString(), second["User"]["Token"].asString()};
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

TEST_F(ServerAccountsTest, SignInGuessesAreLimitedPerAddressAndPerAccount) {
    ASSERT_TRUE(Succeeded(Register("eve@example.org", "right", "Eve")));
    auto signInFrom = [&](const char* source, const std::string& email,
                          const std::string& password) {
        return GetFrom(
            source, "/pelmora/user/login.php",
            {{"Type", "0"}, {"Email", email}, {"Password", Md5Hex(password)}, {"AppId", kAppId}});
    };
    // One address: a burst of guesses, then a clear refusal.
    std::string lastReason;
    for (int i = 0; i < 30; ++i) {
        lastReason =
            signInFrom("127.0.0.20", "x" + std::to_string(i) + "@example.org", "pw")["Reason"]
                .asString();
    }
    EXPECT_NE(lastReason.find("Too many attempts"), std::string::npos) << lastReason;
    // Another address is not affected.
    EXPECT_TRUE(Succeeded(signInFrom("127.0.0.21", "eve@example.org", "right")));

    // One account, guessed at from many addresses: after ten failures even the
    // right password is refused for a while, with a reason.
    for (int i = 0; i < 10; ++i) {
        std::string source = "127.0.1." + std::to_string(i + 1);
        EXPECT_EQ(signInFrom(source.c_str(), "EVE@example.org", "guess")["Reason"].asString(),
                  "Incorrect e-mail or password.");
    }
    Json::Value locked = signInFrom("127.0.2.1", "eve@example.org", "right");
    EXPECT_TRUE(FailedWithReason(locked)) << locked;
    EXPECT_NE(locked["Reason"].asString().find("Too many failed sign-ins"), std::string::npos);

    // Registrations are limited per address too.
    std::string registerReason;
    for (int i = 0; i < 15; ++i) {
        registerReason = GetFrom("127.0.3.1", "/pelmora/user/register_user.php",
                                 {{"Type", "0"},
                                  {"Email", "r" + std::to_string(i) + "@example.org"},
                                  {"Password", Md5Hex("pw")},
                                  {"Nickname", "R"},
                                  {"AppId", kAppId}})["Reason"]
                             .asString();
    }
    EXPECT_NE(registerReason.find("Too many attempts"), std::string::npos) << registerReason;
}

// A stand-in for the Facebook Graph host: "GOOD-<id>" tokens belong to <id>.
class FakeGraphHost {
public:
    FakeGraphHost() : port_(FreeTcpPort()) {
        http_.Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
            ++asked_;
            std::string token = req.get_param_value("access_token");
            if (token.rfind("GOOD-", 0) == 0) {
                res.set_content("{\"id\":\"" + token.substr(5) + "\"}", "application/json");
            } else {
                res.status = 400;
                res.set_content(R"({"error":{"message":"Invalid OAuth access token."}})",
                                "application/json");
            }
        });
        EXPECT_TRUE(http_.bind_to_port("127.0.0.1", port_));
        thread_ = std::thread([this] { http_.listen_after_bind(); });
    }
    ~FakeGraphHost() {
        http_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Asked() const { return asked_; }

private:
    int port_;
    httplib::Server http_;
    std::atomic<int> asked_{0};
    std::thread thread_;
};

class ServerFacebookTest : public ServerTest {
protected:
    void SetUp() override {
        StartServer({.extraArgs = {"--facebook-login", "on", "--facebook-graph", graph_.Url()}});
    }
    Json::Value SignInFb(const std::string& id, const std::string& mail,
                         const std::string& accessToken) {
        return client_->Get("/pelmora/user/login.php", {{"Type", "1"},
                                                        {"FacebookEmail", mail},
                                                        {"UserName", "Dora FB"},
                                                        {"AppId", kAppId},
                                                        {"FacebookId", id},
                                                        {"AccessToken", accessToken}});
    }
    FakeGraphHost graph_;
};

TEST_F(ServerFacebookTest, FacebookSignInCreatesItsOwnAccountOnce) {
    Account email = NewAccount("dora@example.org");
    auto fb = [&](const std::string& id, const std::string& mail) {
        return SignInFb(id, mail, "GOOD-" + id);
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

    for (const char* bad : {"", "0", "12a", "1 OR 1=1"}) {
        EXPECT_TRUE(FailedWithReason(fb(bad, "x@example.org"))) << bad;
    }
}

TEST_F(ServerFacebookTest, OnlyTheHolderOfTheAccountsAccessTokenSignsIn) {
    ASSERT_TRUE(Succeeded(SignInFb("100004242424242", "", "GOOD-100004242424242")));
    // Knowing the id is not enough: no token, a refused token, another
    // account's token.
    for (const char* token : {"", "forged", "GOOD-100009999999999"}) {
        Json::Value answer = SignInFb("100004242424242", "", token);
        EXPECT_TRUE(FailedWithReason(answer)) << token << ": " << answer;
        EXPECT_FALSE(answer.isMember("User")) << token;
    }
    EXPECT_GE(graph_.Asked(), 3);
}

TEST(ServerFacebookOffTest, FacebookSignInIsOffUnlessTokensCanBeChecked) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"--facebook-login", "off"}}) {
        ReferenceServer server;
        ASSERT_TRUE(server.Start({.extraArgs = args})) << server.Log();
        ServiceTestClient client(server.Port());
        Json::Value answer = client.Get("/pelmora/user/login.php", {{"Type", "1"},
                                                                    {"FacebookEmail", "e@x.org"},
                                                                    {"UserName", "E"},
                                                                    {"AppId", kAppId},
                                                                    {"FacebookId", "42"}});
        EXPECT_TRUE(FailedWithReason(answer)) << answer;
    }
    // Switching it on without a Graph host to ask is refused at start.
    std::string error;
    EXPECT_FALSE(server::ParseServerOptions({"--facebook-login", "on"}, error));
    EXPECT_NE(error.find("--facebook-graph"), std::string::npos) << error;
}

TEST_F(ServerAccountsTest, DeletingConversationsAndMessagesHidesThemForTheDeleterOnly) {
    Account a = NewAccount("a@example.org");
    Account b = NewAccount("b@example.org");
    Account c = NewAccount("c@example.org");
    {
        std::string sql = "INSERT INTO messages(from_user, to_user, body, created) VALUES (" +
                          a.userId + "," + b.userId + ",'one','2026-01-01 10:00:00'),(" + b.userId +
                          "," + a.userId + ",'two','2026-01-01 10:00:01'),(" + a.userId + "," +
                          c.userId + ",'three','2026-01-01 10:00:02')";
        ASSERT_NO_THROW(server::OpenSql(server_.DbPath())->Script(sql.c_str()));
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
