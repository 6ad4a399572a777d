/*
 * Builds the account requests (e-mail sign-in and registration, the Facebook profile read and
 * sign-in, the OAuth page address) and keeps the remembered account in the settings and the secret
 * store. In the Facebook path, ReadFacebookProfile's answer goes through HandleFacebookProfile,
 * which yields a SignInFacebook request; an e-mail sign-in uses SignInEmail directly. After a
 * successful sign-in PersistCredentials writes the account; LoadCredentials reads it back, and
 * AutoSignIn chooses from it which sign-in to send.
 */
#include "service/AccountRequests.h"

#include <json/value.h>

#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/identity/Digest.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/ServiceAddresses.h"

namespace tvx {

std::string PasswordHash(const QString& password) {
    return Md5Hex(password.toStdString());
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
    // The graph base address is used as given and "me" is appended directly, so the base must
    // already end in a slash; only the token is percent-encoded here.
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
    // Appended after BuildUrl and only when a token is known, so the automatic sign-in, which has
    // no token, sends no AccessToken parameter.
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
    c.email = settings.ReadText(settings::kEmail);
    c.passwordHash = secrets.Read(settings::kPass);
    c.facebookId = settings.ReadText(settings::kFacebookId);
    c.facebookName = settings.ReadText(settings::kUserName);
    return c;
}

bool PersistCredentials(const Credentials& current, Credentials& stored, SettingsStore& settings,
                        SecretStore& secrets) {
    // `next` starts empty and each branch fills only its own account's fields, so writing all four
    // fields below clears those of the other account.
    Credentials next;
    // Only a Facebook sign-in stores the Facebook account: an e-mail sign-in
    // after a Facebook one (the current id is empty) stores the e-mail
    // account with its hash, or the automatic sign-in could not use it.
    if (!current.facebookId.empty() && current.facebookId != stored.facebookId) {
        // No password hash is copied here, so "pass" is written empty; the e-mail is kept because
        // the Facebook automatic sign-in needs it.
        next.facebookId = current.facebookId;
        next.facebookName = current.facebookName;
        next.email = current.email;
    } else if (current.email != stored.email || current.passwordHash != stored.passwordHash) {
        next.email = current.email;
        next.passwordHash = current.passwordHash;
    } else {
        return false;
    }
    settings.WriteText(settings::kFacebookId, next.facebookId);
    settings.WriteText(settings::kUserName, next.facebookName);
    settings.WriteText(settings::kEmail, next.email);
    secrets.Write(settings::kPass, next.passwordHash);
    // The in-memory copy now matches the storage, so a later call compares against what was
    // actually written.
    stored = next;
    return true;
}

// The Facebook id and name stay, but with "email" empty AutoSignIn no longer picks the Facebook
// account either, since that one needs the e-mail too.
void ForgetEmailCredentials(Credentials& stored, SettingsStore& settings, SecretStore& secrets) {
    settings.WriteText(settings::kEmail, "");
    secrets.Write(settings::kPass, "");
    stored.email.clear();
    stored.passwordHash.clear();
}

std::optional<ServiceRequest> AutoSignIn(const ServiceAddresses& addresses,
                                         const Credentials& stored, bool autoLogin, bool signedIn) {
    // Nothing is sent when the automatic sign-in is off or someone is already signed in; the
    // e-mail account is tried before the Facebook one.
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
    // An "error" member is looked for only when the answer is an object.
    if (answer.isObject() && answer.isMember("error")) {
        outcome.kind = FacebookProfileOutcome::Error;
        return outcome;
    }
    // `current` is overwritten here even when the outcome turns out to be NoAccount; a missing
    // "id" reads as "0".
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
