/*
 * Loads and stores the remembered sign-in, keeping the password hash in the SecretStore apart from
 * the plain settings; each save writes all four entries, so only one sign-in kind stays filled.
 */
#include "app/settings/StoredAccount.h"

#include "app/settings/SettingsNames.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"

namespace tvx {

StoredAccount LoadStoredAccount(const SettingsStore& settings, SecretStore& secrets) {
    StoredAccount account;
    account.facebookId = settings.ReadText(settings::kFacebookId);
    account.userName = settings.ReadText(settings::kUserName);
    account.email = settings.ReadText(settings::kEmail);
    account.passMd5 = secrets.Read(settings::kPass);
    return account;
}

void SaveEmailAccount(SettingsStore& settings, SecretStore& secrets, const std::string& email,
                      const std::string& passMd5) {
    // Emptying the Facebook pair means a later load sees only the e-mail sign-in, never a mix of
    // both kinds.
    settings.WriteText(settings::kFacebookId, {});
    settings.WriteText(settings::kUserName, {});
    settings.WriteText(settings::kEmail, email);
    secrets.Write(settings::kPass, passMd5);
}

void SaveFacebookAccount(SettingsStore& settings, SecretStore& secrets,
                         const std::string& facebookId, const std::string& userName) {
    settings.WriteText(settings::kFacebookId, facebookId);
    settings.WriteText(settings::kUserName, userName);
    settings.WriteText(settings::kEmail, {});
    // An empty secret is written rather than left alone, so an earlier e-mail hash cannot survive
    // a switch to Facebook.
    secrets.Write(settings::kPass, {});
}

void ForgetEmailAccount(SettingsStore& settings, SecretStore& secrets) {
    settings.WriteText(settings::kEmail, {});
    secrets.Write(settings::kPass, {});
}

}  // namespace tvx
