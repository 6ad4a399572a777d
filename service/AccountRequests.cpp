#include "service/AccountRequests.h"

#include <json/value.h>
#include <openssl/evp.h>

#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "service/ServiceAddresses.h"

namespace tvx {

std::string PasswordHash(const QString& password) {
    const std::string bytes = password.toStdString();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr) != 1) return {};
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

ServiceRequest SignInEmail(const ServiceAddresses& addresses, const std::string& email,
                           const std::string& passwordHash) {
    return {
        kSignInEmail,
        BuildUrl(addresses.serviceUrl, "/pelmora/user/login.php",
                 {{"Type", "0"}, {"Email", email}, {"Password", passwordHash}, {"AppId", kAppId}})};
}

ServiceRequest Register(const ServiceAddresses& addresses, const std::string& nickname,
                        const std::string& email, const std::string& passwordHash) {
    return {kRegister, BuildUrl(addresses.serviceUrl, "/pelmora/user/register_user.php",
                                {{"Type", "0"},
                                 {"Email", email},
                                 {"Password", passwordHash},
                                 {"Nickname", nickname},
                                 {"AppId", kAppId}})};
}

ServiceRequest ReadFacebookProfile(const ServiceAddresses& addresses,
                                   const std::string& accessToken) {
    return {kFacebookProfile, addresses.facebookGraphUrl + "me?fields=email,name&access_token=" +
                                  PercentEncode(accessToken)};
}

ServiceRequest SignInFacebook(const ServiceAddresses& addresses, const std::string& email,
                              const std::string& name, const std::string& facebookId,
                              const std::string& accessToken) {
    std::string url = BuildUrl(addresses.serviceUrl, "/pelmora/user/login.php",
                               {{"Type", "1"},
                                {"FacebookEmail", email},
                                {"UserName", name},
                                {"AppId", kAppId},
                                {"FacebookId", facebookId}});
    if (!accessToken.empty()) url += "&AccessToken=" + PercentEncode(accessToken);
    return {kSignInFacebook, url};
}

std::string FacebookLoginPage(const ServiceAddresses& addresses) {
    const std::string redirect = addresses.serviceUrl + "/pelmora/loginfb.php";
    return BuildUrl(
        addresses.facebookOAuthUrl, "",
        {{"client_id", addresses.facebookAppId}, {"scope", "email"}, {"redirect_uri", redirect}});
}

std::string FacebookPlaceholderEmail(const std::string& facebookId) {
    return facebookId + "@facebook.com";
}

Credentials LoadCredentials(const SettingsStore& settings, SecretStore& secrets) {
    Credentials c;
    c.email = settings.ReadText("email");
    c.passwordHash = secrets.Read("pass");
    c.facebookId = settings.ReadText("facebook_id");
    c.facebookName = settings.ReadText("user_name");
    return c;
}

bool PersistCredentials(const Credentials& current, Credentials& stored, SettingsStore& settings,
                        SecretStore& secrets) {
    Credentials next;
    if (current.facebookId != stored.facebookId) {
        next.facebookId = current.facebookId;
        next.facebookName = current.facebookName;
        next.email = current.email;
    } else if (current.email != stored.email || current.passwordHash != stored.passwordHash) {
        next.email = current.email;
        next.passwordHash = current.passwordHash;
    } else {
        return false;
    }
    settings.WriteText("facebook_id", next.facebookId);
    settings.WriteText("user_name", next.facebookName);
    settings.WriteText("email", next.email);
    secrets.Write("pass", next.passwordHash);
    stored = next;
    return true;
}

void ForgetEmailCredentials(Credentials& stored, SettingsStore& settings, SecretStore& secrets) {
    settings.WriteText("email", "");
    secrets.Write("pass", "");
    stored.email.clear();
    stored.passwordHash.clear();
}

std::optional<ServiceRequest> AutoSignIn(const ServiceAddresses& addresses,
                                         const Credentials& stored, bool autoLogin, bool signedIn) {
    if (!autoLogin || signedIn) return std::nullopt;
    if (!stored.email.empty() && !stored.passwordHash.empty())
        return SignInEmail(addresses, stored.email, stored.passwordHash);
    if (!stored.facebookId.empty() && !stored.email.empty())
        return SignInFacebook(addresses, stored.email, stored.facebookName, stored.facebookId);
    return std::nullopt;
}

FacebookProfileOutcome HandleFacebookProfile(const ServiceAddresses& addresses,
                                             const Json::Value& answer, Credentials& current,
                                             const std::string& accessToken) {
    FacebookProfileOutcome outcome;
    if (answer.isObject() && answer.isMember("error")) {
        outcome.kind = FacebookProfileOutcome::Error;
        return outcome;
    }
    current.facebookId = JsonText(answer, "id", "0");
    current.facebookName = JsonText(answer, "name");
    current.email = JsonText(answer, "email");
    if (current.facebookId == "0") {
        outcome.kind = FacebookProfileOutcome::NoAccount;
        return outcome;
    }
    // Remembered as the account's e-mail too, so the automatic sign-in works.
    if (current.email.empty()) current.email = FacebookPlaceholderEmail(current.facebookId);
    outcome.kind = FacebookProfileOutcome::SignIn;
    outcome.request = SignInFacebook(addresses, current.email, current.facebookName,
                                     current.facebookId, accessToken);
    return outcome;
}

}  // namespace tvx
