/*
 * Checks a Facebook access token with two Graph requests, both sent through one httplib client
 * built for each call. First, debug_token is called with the application's own credentials; it
 * must report the token as valid and issued to appId_, and it must name a user id made only of
 * digits. Second, /me is called with the user's token and its appsecret_proof; it must return the
 * same id, and it supplies the e-mail. The constructor splits the configured base address into the
 * origin the client connects to and the path prefix every request starts with. Any failed request,
 * a non-200 status, a body that is too large or not an object, or a mismatch gives nullopt.
 */
#include "server/FacebookVerifier.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>

#include "platform/json/JsonText.h"

namespace tvx::server {

namespace {

// Unreserved characters (letters, digits, '-', '.', '_', '~') are kept as they are, and every
// other byte becomes %XX in uppercase hex, high nibble first. For example, the '|' in the
// application token becomes "%7C", so the whole token travels as one query value.
std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// Accepts only 1 to 64 ASCII digits. An empty id, a longer one, or one with a sign or a space is
// rejected, so Check never returns an id that is not all digits.
bool IsFacebookId(const std::string& id) {
    return !id.empty() && id.size() <= 64 &&
           std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A JSON member as text, whether the host wrote it as a string or a number.
std::string Member(const Json::Value& object, const char* key) {
    // A missing key, an input that is not an object, or a value of any other JSON type gives the
    // empty string. That string never equals the non-empty appId_ or a user id that has passed
    // IsFacebookId.
    if (!object.isObject() || !object.isMember(key)) return {};
    const Json::Value& v = object[key];
    if (v.isString()) return v.asString();
    // A numeric value is written in decimal, so it compares equal to the same id sent as a string.
    if (v.isUInt64()) return std::to_string(v.asUInt64());
    return {};
}

}  // namespace

FacebookVerifier::FacebookVerifier(std::string graphUrl, std::string appId, std::string appSecret)
    : appId_(std::move(appId)), appSecret_(std::move(appSecret)) {
    auto scheme = graphUrl.find("://");
    auto slash = graphUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    origin_ = graphUrl.substr(0, slash);
    path_ = slash == std::string::npos ? std::string() : graphUrl.substr(slash);
    while (!path_.empty() && path_.back() == '/') path_.pop_back();
}

std::string FacebookVerifier::AppSecretProof(const std::string& accessToken,
                                             const std::string& appSecret) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // HMAC returns null on failure, and the proof is then the empty string.
    if (!HMAC(EVP_sha256(), appSecret.data(), static_cast<int>(appSecret.size()),
              reinterpret_cast<const unsigned char*>(accessToken.data()), accessToken.size(), mac,
              &length)) {
        return {};
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    // Each MAC byte becomes two lowercase hex digits. A SHA-256 MAC is 32 bytes, so the proof is
    // 64 characters long.
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[mac[i] >> 4]);
        out.push_back(hex[mac[i] & 15]);
    }
    return out;
}

std::optional<FacebookIdentity> FacebookVerifier::Check(const std::string& accessToken,
                                                        std::chrono::seconds timeout) const {
    // Without a token or a complete configuration, no request is made at all.
    if (accessToken.empty() || origin_.empty() || appId_.empty() || appSecret_.empty()) {
        return std::nullopt;
    }
    httplib::Client client(origin_);
    if (!client.is_valid()) return std::nullopt;
    const auto seconds = static_cast<time_t>(timeout.count());
    client.set_connection_timeout(seconds, 0);
    client.set_read_timeout(seconds, 0);
    client.set_write_timeout(seconds, 0);
    // Redirects are not followed, so every answer used here comes from origin_ itself.
    client.set_follow_location(false);
    auto ask = [&](const std::string& pathAndQuery) -> std::optional<Json::Value> {
        auto res = client.Get(pathAndQuery.c_str());
        // A body over 64 KiB is refused before it is parsed, as is any status other than 200.
        if (!res || res->status != 200 || res->body.size() > 64 * 1024) return std::nullopt;
        auto answer = ParseJsonText(res->body);
        if (!answer || !answer->isObject()) return std::nullopt;
        return answer;
    };

    // Issued to this application, valid, and to whom.
    auto debug = ask(path_ + "/debug_token?input_token=" + PercentEncode(accessToken) +
                     "&access_token=" + PercentEncode(appId_ + "|" + appSecret_));
    if (!debug) return std::nullopt;
    const Json::Value& data = (*debug)["data"];
    // is_valid must be the JSON value true; a string "true" or a missing field fails. app_id must
    // equal appId_, whether the host sent it as a string or as a number.
    if (!data.isObject() || !data["is_valid"].isBool() || !data["is_valid"].asBool() ||
        Member(data, "app_id") != appId_) {
        return std::nullopt;
    }
    const std::string userId = Member(data, "user_id");
    if (!IsFacebookId(userId)) return std::nullopt;

    // The same account through the token itself, and its confirmed e-mail.
    auto me = ask(path_ + "/me?fields=id,email&access_token=" + PercentEncode(accessToken) +
                  "&appsecret_proof=" + AppSecretProof(accessToken, appSecret_));
    // The id from /me must equal the user id from debug_token, so a token cannot be paired with
    // another account's answer.
    if (!me || Member(*me, "id") != userId) return std::nullopt;
    FacebookIdentity identity{userId, Member(*me, "email")};
    // An e-mail longer than 254 characters does not fail the check. The identity is still
    // returned, with its email empty.
    if (identity.email.size() > 254) identity.email.clear();
    return identity;
}

}  // namespace tvx::server
