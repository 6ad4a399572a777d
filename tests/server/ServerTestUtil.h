// Shared steps of the server tests: a running server plus a client, and
// account helpers.
#pragma once

#include <gtest/gtest.h>

#include "platform/identity/Digest.h"
#include "server/RawHttp.h"
#include "server/ServiceTestClient.h"
#include "support/ReferenceServer.h"

namespace tvx::test {

// Test fixture that starts a reference server before each test and wraps its HTTP interface in
// helpers that build the query parameters for registration, sign-in, adding streams, search and
// listing. SetUp calls StartServer, and client_ is created only after server_ has started, so
// every helper relies on client_ talking to the port of the running server_. NewAccount chains
// Register and SignIn and returns the user id and token that AddStream and UserStreams then send
// with their requests. GetFrom skips client_ and opens a raw connection from a chosen loopback
// source address. FindByName scans a JSON list answer for one entry.
struct Account {
    std::string userId;
    std::string token;
};

// Sent as AppId by every helper below, so all requests carry the same application id.
constexpr const char* kAppId = "com.qnb.tarvox.win32";

class ServerTest : public ::testing::Test {
protected:
    // If the start fails, the assertion leaves this function before client_ is created, and the
    // server log is attached to the failure message.
    void StartServer(ReferenceServer::Options options = {}) {
        ASSERT_TRUE(server_.Start(std::move(options))) << server_.Log();
        client_ = std::make_unique<ServiceTestClient>(server_.Port());
    }
    void SetUp() override { StartServer(); }

    Json::Value Register(const std::string& email, const std::string& password,
                         const std::string& nickname) {
        // The password goes out as the MD5 hex of the plain text, the same form SignIn sends, so
        // one plain password works for both calls.
        return client_->Get("/pelmora/user/register_user.php", {{"Type", "0"},
                                                                {"Email", email},
                                                                {"Password", Md5Hex(password)},
                                                                {"Nickname", nickname},
                                                                {"AppId", kAppId}});
    }
    Json::Value SignIn(const std::string& email, const std::string& password) {
        return client_->Get(
            "/pelmora/user/login.php",
            {{"Type", "0"}, {"Email", email}, {"Password", Md5Hex(password)}, {"AppId", kAppId}});
    }
    // Registers and signs in; fails the test when either step fails.
    Account NewAccount(const std::string& email, const std::string& password = "secret") {
        EXPECT_TRUE(Succeeded(Register(email, password, "Nick " + email)));
        Json::Value answer = SignIn(email, password);
        EXPECT_TRUE(Succeeded(answer)) << answer;
        return {answer["User"]["UserId"].asString(), answer["User"]["Token"].asString()};
    }

    // Adds a stream; returns the answer.
    Json::Value AddStream(const Account& a, const std::string& name, const std::string& url,
                          const std::string& password = "", const std::string& privacy = "0") {
        // Only name, URL, password and privacy vary between calls. The description is built as
        // "about " + name, and the remaining fields are fixed. Privacy is passed as a string flag
        // and defaults to "0".
        return client_->Get("/pelmora/stream_v2/add_stream.php", {{"Name", name},
                                                                  {"Description", "about " + name},
                                                                  {"URL", url},
                                                                  {"UserId", a.userId},
                                                                  {"Privacy", privacy},
                                                                  {"Type", "0"},
                                                                  {"Language", "English"},
                                                                  {"ShowURL", "0"},
                                                                  {"CategoryId", "0"},
                                                                  {"Password", password},
                                                                  {"Token", a.token},
                                                                  {"AppId", kAppId}});
    }
    Json::Value Search(const std::string& name, int start = 0, int max = 50,
                       const std::string& encrypted = "1") {
        // start and max are sent as the decimal strings StartIndex and MaxResult. encrypted is
        // passed through unchanged as the Encrypted field.
        return client_->Get("/pelmora/stream_v2/search_streams.php",
                            {{"Type", "1"},
                             {"Name", name},
                             {"StartIndex", std::to_string(start)},
                             {"MaxResult", std::to_string(max)},
                             {"Encrypted", encrypted},
                             {"DeviceID", "0123456789abcdef0123456789abcdef"},
                             {"AppId", kAppId}});
    }
    Json::Value UserStreams(const Account& a) {
        // Lists the account's own streams, because TargetId is set to the same id as UserId.
        return client_->Get("/pelmora/stream_v2/get_streams.php", {{"UserId", a.userId},
                                                                   {"Token", a.token},
                                                                   {"TargetId", a.userId},
                                                                   {"RecentId", "-1"},
                                                                   {"AppId", kAppId}});
    }
    // GET path + query on a fresh connection from another loopback address.
    Json::Value GetFrom(const char* source, const std::string& path, QueryList query = {}) {
        // A separate source address lets one test act as several clients, for example to reach
        // per-address limits.
        RawConnection c(server_.Port(), source);
        if (!c.Send("GET " + path + Query(query) + " HTTP/1.1\r\nHost: x\r\n\r\n")) {
            // A JSON string value is returned in place of an answer object, so the caller can tell
            // that nothing was sent.
            return Json::Value("<not sent>");
        }
        // Waits up to 60 seconds for the reply, then parses only its body as JSON.
        return ParseJson(RawConnection::Body(c.ReadAnswer(std::chrono::seconds(60))));
    }

    // Returns a pointer into list, so it is valid only while list lives. The first entry whose
    // Name matches wins, and nullptr means no entry matched.
    static const Json::Value* FindByName(const Json::Value& list, const std::string& name) {
        for (const auto& s : list) {
            if (s["Name"].asString() == name) return &s;
        }
        return nullptr;
    }

    ReferenceServer server_;
    std::unique_ptr<ServiceTestClient> client_;
};

}  // namespace tvx::test
