// Asks the configured Facebook Graph host whose access token a client holds
// and for which application it was issued, so a Facebook sign-in proves the
// person to this application instead of naming an id.
//
// A check makes two requests with short timeouts: debug_token with the
// application's own token ("<app id>|<app secret>") must call the token
// valid, issued to this application's id, for the user's id; then
// /me?fields=id,email with the user's token and its appsecret_proof (HMAC-
// SHA256 of the token under the app secret) names the same id and, when the
// account has one, the e-mail address Facebook has confirmed. The client's
// own claims (id, e-mail) are never taken on trust.
//
// Reentrant: each call uses its own connections (any HTTP worker thread).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tvx::server {

struct FacebookIdentity {
    std::string id;     // digits
    std::string email;  // "" when Facebook named none
};

class FacebookVerifier {
public:
    // `graphUrl`: "https://graph.facebook.com" or any base address that
    // answers the same requests the same way.
    FacebookVerifier(std::string graphUrl, std::string appId, std::string appSecret);

    // The account the token belongs to; nothing when the host refuses the
    // token, it was issued to another application, the host does not answer
    // within `timeout` per request, or answers something else.
    std::optional<FacebookIdentity> Check(
        const std::string& accessToken,
        std::chrono::seconds timeout = std::chrono::seconds(3)) const;

    // HMAC-SHA256 of `accessToken` under `appSecret`, lowercase hexadecimal.
    static std::string AppSecretProof(const std::string& accessToken, const std::string& appSecret);

private:
    std::string origin_;  // scheme://host[:port]
    std::string path_;    // base path, no trailing '/'
    std::string appId_;
    std::string appSecret_;
};

}  // namespace tvx::server
