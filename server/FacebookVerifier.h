// Asks the configured Facebook Graph host whose access token a client holds,
// so a Facebook sign-in proves the person instead of naming an id.
// Reentrant: each call uses its own connection (any HTTP worker thread).
#pragma once

#include <optional>
#include <string>

namespace tvx::server {

class FacebookVerifier {
public:
    // `graphUrl`: "https://graph.facebook.com" or any base address that
    // answers "<base>/me?fields=id&access_token=<token>" the same way.
    explicit FacebookVerifier(std::string graphUrl);

    // The id of the account the token belongs to; nothing when the host
    // refuses the token, cannot be reached within a few seconds or answers
    // something else.
    std::optional<std::string> IdOf(const std::string& accessToken) const;

private:
    std::string origin_;  // scheme://host[:port]
    std::string path_;    // base path, no trailing '/'
};

}  // namespace tvx::server
