// The reference server's configuration and account endpoints, against the
// real binary.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <regex>
#include <thread>

#include "server/FacebookVerifier.h"
#include "server/PasswordHash.h"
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
        std::string ws;    // "" = ws://<host>:<ws-port>
    };
    // An https public address means wss; behind a proxy the proxy's own
    // messaging listener is named.
    for (const Case& c :
         {Case{{}, "", ""},
          Case{{"--public-url", "https://tv.example:8443/"}, "https://tv.example:8443", "wss"},
          Case{{"--public-url", "https://tv.example", "--public-ws-url", "wss://tv.example:8090/"},
               "https://tv.example",
               "wss://tv.example:8090"}}) {
        ReferenceServer server;
        ASSERT_TRUE(server.Start({.extraArgs = c.args})) << server.Log();
        std::string base = c.base.empty() ? server.BaseUrl() : c.base;
        std::string host = c.base.empty() ? "127.0.0.1" : "tv.example";
        std::string ws = c.ws.size() > 3 ? c.ws
                                         : (c.ws.empty() ? "ws" : c.ws) + "://" + host + ":" +
                                               std::to_string(server.WsPort());
        httplib::Client http("127.0.0.1", server.Port());
        auto res = http.Get("/config/get_tarvox_config.php", {{"Host", "evil.example:80"}});
        ASSERT_TRUE(res);
        Json::Value config = ParseJson(res->body)["config"];
        EXPECT_EQ(config["UpdateUrl"].asString(), base + "/downloads/TVXUPDATE.exe");
        EXPECT_EQ(config[""].asString(), ws);
        EXPECT_EQ(res->body.find("evil"), std::string::npos) << res->body;
    }
    std::string error;
    EXPECT_FALSE(server::ParseServerOptions({"--public-ws-url", "http://tv.example"}, error));
    EXPECT_NE(error.find("ws:// or wss://"), std::string::npos) << error;
}

TEST_F(ServerAccountsTest, RegisterSignInAndTokenRules) {
    Json::Value registered = Register("ann@example.org", "pässword", "Ann");
    ASSERT_TRUE(Succeeded(registered)) << registered;
    // The same address again (any case) answers exactly the same, so nobody
    // learns which addresses have accounts; the account stays as it was.
    Json::Value again = Register("ANN@example.org", "other", "Ann2");
    EXPECT_EQ(again.toStyledString(), registered.toStyledString());
    EXPECT_TRUE(FailedWithReason(SignIn("ann@example.org", "other")));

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

    // A second device signs in with a token of its own; the first device
    // stays signed in.
    Json::Value second = SignIn("ann@example.org", "pässword");
    ASSERT_TRUE(Succeeded(second)) << second;
    EXPECT_NE(second["User"]["Token"].asString(), user["Token"].asString());
    Account phone{user["UserId"].asString(), user["Token"].asString()};
    Account good{second["User"]["UserId"].asString(), second["User"]["Token"].asString()};
    EXPECT_TRUE(Succeeded(UserStreams(phone)));
    EXPECT_TRUE(Succeeded(UserStreams(good)));
    for (Account bad : {Account{good.userId, ""}, Account{good.userId, std::string(64, 'a')},
                        Account{"999", good.token}, Account{"abc", good.token}}) {
        EXPECT_TRUE(FailedWithReason(UserStreams(bad))) << bad.userId << " " << bad.token;
    }

    // Signing out ends that device's token only.
    auto signOut = [&](const Account& a) {
        return client_->Get("/pelmora/user/logout.php", {{"UserId", a.userId}, {"Token", a.token}});
    };
    EXPECT_TRUE(Succeeded(signOut(phone)));
    EXPECT_TRUE(FailedWithReason(UserStreams(phone)));
    EXPECT_TRUE(FailedWithReason(signOut(phone)));
    EXPECT_TRUE(Succeeded(UserStreams(good)));
}

// Tokens are stored as digests only, expire, and an account keeps a bounded
// number of devices (the oldest sign-in goes first).
TEST_F(ServerAccountsTest, TokensAreStoredHashedExpireAndAreBoundedPerAccount) {
    Account first = NewAccount("dev@example.org", "pw");
    std::string stored = QueryText(server_.DbPath(), "SELECT * FROM user_tokens") +
                         QueryText(server_.DbPath(), "SELECT * FROM users");
    EXPECT_EQ(stored.find(first.token), std::string::npos) << stored;
    EXPECT_NE(QueryText(server_.DbPath(), "SELECT token_hash FROM user_tokens")
                  .find(server::TokenDigest(first.token)),
              std::string::npos);

    std::vector<Account> devices;
    for (int i = 0; i < 10; ++i) {
        Json::Value answer = SignIn("dev@example.org", "pw");
        ASSERT_TRUE(Succeeded(answer)) << answer;
        devices.push_back(
            {answer["User"]["UserId"].asString(), answer["User"]["Token"].asString()});
    }
    EXPECT_TRUE(FailedWithReason(UserStreams(first)));  // the eleventh sign-in pushed it out
    for (const Account& d : devices) EXPECT_TRUE(Succeeded(UserStreams(d))) << d.token;

    // An expired token is refused.
    server::OpenSql(server_.DbPath())
        ->Run("UPDATE user_tokens SET expires = 1 WHERE token_hash = ?",
              {server::TokenDigest(devices.front().token)});
    EXPECT_TRUE(FailedWithReason(UserStreams(devices.front())));
    EXPECT_TRUE(Succeeded(UserStreams(devices.back())));
}

// Case variants of an address name one account, for storage, lookup and the
// failure limits alike, and the same on SQLite and PostgreSQL (the suite
// runs once on each).
TEST_F(ServerAccountsTest, EmailCaseVariantsNameOneAccountOnEitherDatabase) {
    ASSERT_TRUE(Succeeded(Register("ik@example.org", "right", "Ik")));
    Json::Value owner = SignIn("ik@example.org", "right");
    ASSERT_TRUE(Succeeded(owner)) << owner;
    const std::string id = owner["User"]["UserId"].asString();
    const std::string users = QueryText(server_.DbPath(), "SELECT COUNT(*) FROM users");
    const char* variants[] = {
        "IK@example.org",
        "\xC4\xB0k@example.org",      // capital I with dot above
        "\xC4\xB1K@example.org",      // dotless i
        "i\xE2\x84\xAA@example.org",  // Kelvin sign
        "ik@EXAMPLE.ORG",
    };
    int n = 0;
    for (const char* variant : variants) {
        std::string source = "127.0.11." + std::to_string(++n);
        Json::Value answer = GetFrom(
            source.c_str(), "/pelmora/user/login.php",
            {{"Type", "0"}, {"Email", variant}, {"Password", Md5Hex("right")}, {"AppId", kAppId}});
        EXPECT_EQ(answer["User"]["UserId"].asString(), id) << variant << ": " << answer;
        EXPECT_TRUE(Succeeded(Register(variant, "taken", "Copy"))) << variant;
    }
    EXPECT_EQ(QueryText(server_.DbPath(), "SELECT COUNT(*) FROM users"), users);
    // Failures under any spelling count against the one account: from an
    // address that failed, no spelling gets past the limit.
    for (int i = 0; i < 10; ++i) {
        std::string source = "127.0.12." + std::to_string(i + 1);
        GetFrom(source.c_str(), "/pelmora/user/login.php",
                {{"Type", "0"},
                 {"Email", variants[i % 5]},
                 {"Password", Md5Hex("guess")},
                 {"AppId", kAppId}});
    }
    for (const char* variant : variants) {
        Json::Value answer = GetFrom(
            "127.0.12.1", "/pelmora/user/login.php",
            {{"Type", "0"}, {"Email", variant}, {"Password", Md5Hex("right")}, {"AppId", kAppId}});
        EXPECT_NE(answer["Reason"].asString().find("Too many failed"), std::string::npos)
            << variant << ": " << answer;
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
    auto signInFrom = [&](const std::string& source, const std::string& email,
                          const std::string& password) {
        return GetFrom(
            source.c_str(), "/pelmora/user/login.php",
            {{"Type", "0"}, {"Email", email}, {"Password", Md5Hex(password)}, {"AppId", kAppId}});
    };
    using Clock = std::chrono::steady_clock;
    // One address: a burst of guesses, then a clear refusal. The address
    // regains one attempt every 3 s, so a slow machine may be allowed a few
    // more than the burst of 60, never more than the clock gave back.
    const auto burstStart = Clock::now();
    int checked = 0;
    std::string lastReason;
    for (int i = 0; i < 200; ++i) {
        lastReason =
            signInFrom("127.0.0.20", "x" + std::to_string(i) + "@example.org", "pw")["Reason"]
                .asString();
        if (lastReason.find("Too many attempts") != std::string::npos) break;
        ++checked;
    }
    const auto refilled =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - burstStart).count() / 3;
    EXPECT_NE(lastReason.find("Too many attempts"), std::string::npos) << lastReason;
    EXPECT_GE(checked, 60);
    EXPECT_LE(checked, 60 + refilled + 1);
    // Another address is not affected.
    EXPECT_TRUE(Succeeded(signInFrom("127.0.0.21", "eve@example.org", "right")));

    // One account, guessed at from many addresses (case variants count as
    // the same account): after ten failures the addresses that failed are
    // refused even with the right password, with a reason...
    for (int i = 0; i < 10; ++i) {
        std::string source = "127.0.1." + std::to_string(i + 1);
        EXPECT_EQ(
            signInFrom(source, i % 2 ? "EVE@example.org" : "eve@example.org", "guess")["Reason"]
                .asString(),
            "Incorrect e-mail or password.");
    }
    Json::Value locked = signInFrom("127.0.1.1", "eve@example.org", "right");
    EXPECT_TRUE(FailedWithReason(locked)) << locked;
    EXPECT_NE(locked["Reason"].asString().find("Too many failed sign-ins"), std::string::npos);
    // ...while the owner at an address without failures still gets in.
    EXPECT_TRUE(Succeeded(signInFrom("127.0.2.1", "eve@example.org", "right")));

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

// Lockout as a weapon: whoever knows an e-mail address must not keep its
// owner out. Failures slow the failing addresses down, per account and
// address; the account as a whole is slowed, not closed.
TEST_F(ServerAccountsTest, FailedGuessesDoNotLockTheOwnerOut) {
    ASSERT_TRUE(Succeeded(Register("vic@example.org", "right", "Vic")));
    ASSERT_TRUE(Succeeded(Register("other@example.org", "right", "Other")));
    auto signInFrom = [&](const std::string& source, const std::string& email,
                          const std::string& password) {
        return GetFrom(source.c_str(), "/pelmora/user/login.php",
                       {{"Type", "0"},
                        {"Email", email},
                        {"Password", Md5Hex(password)},
                        {"AppId", kAppId}})["Reason"]
            .asString();
    };
    const std::string kWrong = "Incorrect e-mail or password.";
    // One address guessing at one account: five guesses, then that address
    // is refused for that account only.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(signInFrom("127.0.7.1", "vic@example.org", "g"), kWrong);
    EXPECT_NE(signInFrom("127.0.7.1", "vic@example.org", "right").find("from your address"),
              std::string::npos);
    EXPECT_EQ(signInFrom("127.0.7.1", "other@example.org", "right"), "");
    EXPECT_EQ(signInFrom("127.0.7.2", "vic@example.org", "right"), "");

    // Many addresses: once the account's failures are used up, the failing
    // addresses wait and the right password from a new address gets in.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(signInFrom("127.0.8." + std::to_string(i + 1), "vic@example.org", "g"), kWrong);
    }
    EXPECT_NE(signInFrom("127.0.8.1", "vic@example.org", "right").find("Too many failed"),
              std::string::npos);
    EXPECT_EQ(signInFrom("127.0.9.1", "vic@example.org", "right"), "");
    // New addresses are checked at a slowed pace: one every 5 s, so back to
    // back guesses from fresh addresses are mostly refused before checking.
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    int checkedGuesses = 0;
    for (int i = 0; i < 6; ++i) {
        std::string reason =
            signInFrom("127.0.10." + std::to_string(i + 1), "vic@example.org", "g");
        if (reason == kWrong) {
            ++checkedGuesses;
        } else {
            EXPECT_NE(reason.find("try again in a few seconds"), std::string::npos) << reason;
        }
    }
    const auto paced =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count() / 5;
    EXPECT_LE(checkedGuesses, 1 + paced);
}

// A stand-in for the Facebook Graph host of application 4242 (secret
// "s3cret"): "GOOD-<id>" tokens belong to <id> and were issued to 4242,
// "OTHERAPP-<id>" ones to another application, "SLOW-<id>" ones are like
// GOOD ones but answered only once Release() is called. /me wants the
// token's appsecret_proof and names the e-mail set with SetEmail.
class FakeGraphHost {
public:
    static constexpr const char* kAppId = "4242";
    static constexpr const char* kSecret = "s3cret";

    FakeGraphHost() : port_(FreeTcpPort()) {
        http_.Get("/debug_token", [this](const httplib::Request& req, httplib::Response& res) {
            ++asked_;
            if (req.get_param_value("access_token") != std::string(kAppId) + "|" + kSecret) {
                res.status = 400;
                return;
            }
            std::string token = req.get_param_value("input_token");
            if (token.rfind("SLOW-", 0) == 0) {
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, std::chrono::seconds(30), [this] { return release_; });
            }
            Json::Value data(Json::objectValue);
            data["is_valid"] = false;
            for (const char* prefix : {"GOOD-", "SLOW-", "OTHERAPP-"}) {
                if (token.rfind(prefix, 0) == 0) {
                    data["is_valid"] = true;
                    data["app_id"] = std::string(prefix) == "OTHERAPP-" ? "999" : kAppId;
                    data["user_id"] = token.substr(std::string(prefix).size());
                }
            }
            Json::Value answer(Json::objectValue);
            answer["data"] = data;
            res.set_content(answer.toStyledString(), "application/json");
        });
        http_.Get("/me", [this](const httplib::Request& req, httplib::Response& res) {
            ++asked_;
            std::string token = req.get_param_value("access_token");
            auto dash = token.find('-');
            if (dash == std::string::npos ||
                req.get_param_value("appsecret_proof") !=
                    server::FacebookVerifier::AppSecretProof(token, kSecret)) {
                res.status = 400;
                res.set_content(R"({"error":{"message":"Invalid appsecret_proof."}})",
                                "application/json");
                return;
            }
            Json::Value me(Json::objectValue);
            me["id"] = token.substr(dash + 1);
            std::lock_guard lock(mutex_);
            if (auto it = emails_.find(me["id"].asString()); it != emails_.end()) {
                me["email"] = it->second;
            }
            res.set_content(me.toStyledString(), "application/json");
        });
        EXPECT_TRUE(http_.bind_to_port("127.0.0.1", port_));
        thread_ = std::thread([this] { http_.listen_after_bind(); });
    }
    ~FakeGraphHost() {
        Release();
        http_.stop();
        thread_.join();
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Asked() const { return asked_; }
    void SetEmail(const std::string& id, const std::string& email) {
        std::lock_guard lock(mutex_);
        emails_[id] = email;
    }
    void Release() {
        std::lock_guard lock(mutex_);
        release_ = true;
        released_.notify_all();
    }

private:
    int port_;
    httplib::Server http_;
    std::atomic<int> asked_{0};
    std::mutex mutex_;
    std::condition_variable released_;
    bool release_ = false;
    std::map<std::string, std::string> emails_;
    std::thread thread_;
};

class ServerFacebookTest : public ServerTest {
protected:
    void SetUp() override {
        StartServer({.extraArgs = {"--facebook-login", "on", "--facebook-graph", graph_.Url(),
                                   "--facebook-app-id", FakeGraphHost::kAppId,
                                   "--facebook-app-secret", FakeGraphHost::kSecret}});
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
    // Nor is a token the person gave another application.
    for (const char* token : {"", "forged", "GOOD-100009999999999", "OTHERAPP-100004242424242"}) {
        Json::Value answer = SignInFb("100004242424242", "", token);
        EXPECT_TRUE(FailedWithReason(answer)) << token << ": " << answer;
        EXPECT_FALSE(answer.isMember("User")) << token;
    }
    EXPECT_GE(graph_.Asked(), 3);
}

// The e-mail address of a Facebook account is the one Facebook names, never
// the one the client claims.
TEST_F(ServerFacebookTest, TheEmailAddressComesFromFacebookNotFromTheClient) {
    graph_.SetEmail("100777", "fay.fb@example.org");
    Json::Value fay = SignInFb("100777", "victim@example.org", "GOOD-100777");
    ASSERT_TRUE(Succeeded(fay)) << fay;
    EXPECT_EQ(fay["User"]["Email"].asString(), "fay.fb@example.org");
    Json::Value quiet = SignInFb("100778", "victim@example.org", "GOOD-100778");
    ASSERT_TRUE(Succeeded(quiet)) << quiet;
    EXPECT_EQ(quiet["User"]["Email"].asString(), "");
    EXPECT_EQ(QueryText(server_.DbPath(),
                        "SELECT COUNT(*) FROM users WHERE email = 'victim@example.org'"),
              "0|\n");
}

// A Graph host that does not answer holds at most a few workers: other
// requests are answered at once, further Facebook sign-ins are told to retry.
TEST_F(ServerFacebookTest, ASlowGraphHostDoesNotHoldTheWorkers) {
    std::vector<std::future<Json::Value>> stuck;
    for (int i = 0; i < 8; ++i) {
        stuck.push_back(std::async(std::launch::async, [this, i] {
            ServiceTestClient own(server_.Port());
            std::string id = "10090000" + std::to_string(i);
            return own.Get("/pelmora/user/login.php", {{"Type", "1"},
                                                       {"AppId", kAppId},
                                                       {"FacebookId", id},
                                                       {"AccessToken", "SLOW-" + id}});
        }));
    }
    // Wait until the graph host holds the checks the server allows.
    ASSERT_TRUE(WaitFor([&] { return graph_.Asked() >= 2; }, std::chrono::seconds(30)));
    const auto start = std::chrono::steady_clock::now();
    Json::Value config =
        client_->Get("/config/get_tarvox_config.php", {{"app_id", kAppId}, {"version", "1.0"}});
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(Succeeded(config)) << config;
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    int busy = 0;
    for (auto& f : stuck) {
        Json::Value answer = f.get();
        if (answer["Reason"].asString().find("busy") != std::string::npos) ++busy;
        if (busy == 6) graph_.Release();
    }
    graph_.Release();
    EXPECT_EQ(busy, 6);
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
    // And without the application's id and secret, which tell whose tokens count.
    EXPECT_FALSE(server::ParseServerOptions(
        {"--facebook-login", "on", "--facebook-graph", "https://graph.example"}, error));
    EXPECT_NE(error.find("--facebook-app-secret"), std::string::npos) << error;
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
