// Account requests, the password hash, the remembered credentials and the
// automatic sign-in decision.
//
// Credentials are kept in the settings under "facebook_id", "user_name",
// "email" and "pass" (the names in platform/settings/SettingsNames.h); "pass" (the
// password hash, which signs the account in) goes through the SecretStore, so
// it lives in the desktop's secret store when one answers. This is the one
// rule for the remembered account: an e-mail account empties the Facebook
// pair; a Facebook account keeps its e-mail (the automatic sign-in needs it)
// and empties "pass". UI thread only (the settings are UI-thread objects).
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "service/ServiceRequest.h"

namespace Json {
class Value;
}

namespace tvx {

struct ServiceAddresses;
class SettingsStore;
class SecretStore;

// Lowercase hexadecimal MD5 of the password's UTF-8 bytes: what is sent and
// stored instead of the password.
std::string PasswordHash(const QString& password);

// Kind 0. GET /pelmora/user/login.php with Type=0, Email, Password, AppId.
ServiceRequest SignInEmail(const ServiceAddresses& addresses, const std::string& email,
                           const std::string& passwordHash);
// Kind 2. GET /pelmora/user/register_user.php with Type=0, Email, Password,
// Nickname, AppId.
ServiceRequest Register(const ServiceAddresses& addresses, const std::string& nickname,
                        const std::string& email, const std::string& passwordHash);
// Kind 25. GET <graph>me?fields=email,name&access_token=<token>.
ServiceRequest ReadFacebookProfile(const ServiceAddresses& addresses,
                                   const std::string& accessToken);
// Kind 26. GET /pelmora/user/login.php with Type=1, FacebookEmail, UserName,
// AppId, FacebookId, and AccessToken when one is known (the server checks it
// with Facebook).
ServiceRequest SignInFacebook(const ServiceAddresses& addresses, const std::string& email,
                              const std::string& name, const std::string& facebookId,
                              const std::string& accessToken = {});
// The Facebook OAuth dialog page: client_id, scope=email, redirect_uri = the
// service's "/pelmora/loginfb.php".
std::string FacebookLoginPage(const ServiceAddresses& addresses);

// The e-mail used when Facebook gives none.
std::string FacebookPlaceholderEmail(const std::string& facebookId);

// The current (or stored) account.
struct Credentials {
    std::string email;
    std::string passwordHash;
    std::string facebookId;
    std::string facebookName;
    bool operator==(const Credentials&) const = default;
};

// Reads the stored credentials.
Credentials LoadCredentials(const SettingsStore& settings, SecretStore& secrets);

// After a successful sign-in: a Facebook sign-in (`current` has a Facebook id)
// with a changed id stores the Facebook account (and empties "pass");
// otherwise a changed e-mail or hash stores the e-mail account (and empties
// the Facebook pair); otherwise nothing. `stored` follows what was written.
// Returns true when something was written.
bool PersistCredentials(const Credentials& current, Credentials& stored, SettingsStore& settings,
                        SecretStore& secrets);

// Signing out forgets the e-mail account: "email" and "pass" become empty.
void ForgetEmailCredentials(Credentials& stored, SettingsStore& settings, SecretStore& secrets);

// The automatic sign-in after the first configuration answer: with
// auto_login set and nobody signed in, the stored e-mail account when both
// "email" and "pass" are set, else the stored Facebook account when
// "facebook_id" and "email" are set, else nothing.
std::optional<ServiceRequest> AutoSignIn(const ServiceAddresses& addresses,
                                         const Credentials& stored, bool autoLogin, bool signedIn);

// The Facebook profile answer (kind 25).
struct FacebookProfileOutcome {
    enum Kind { Error, NoAccount, SignIn } kind = NoAccount;
    ServiceRequest request;  // for SignIn
};
// Error: the answer has "error" (ask to try again). Otherwise `current`
// takes "id" (default "0"), "name" and "email"; an id of "0" gives
// NoAccount, else SignIn with the e-mail (or the placeholder).
// `accessToken` is the token the profile was read with; the sign-in carries it.
FacebookProfileOutcome HandleFacebookProfile(const ServiceAddresses& addresses,
                                             const Json::Value& answer, Credentials& current,
                                             const std::string& accessToken = {});

}  // namespace tvx
