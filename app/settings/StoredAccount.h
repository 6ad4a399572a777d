// The last signed-in account, kept for the automatic sign-in: "facebook_id"
// and "user_name" for a Facebook sign-in, "email" and "pass" (the lowercase
// hexadecimal MD5 of the password, which the service accepts as the
// password itself) for an e-mail sign-in; the other pair is stored empty.
// "pass" goes through the SecretStore. UI thread only.
#pragma once

#include <string>

namespace tvx {

class SettingsStore;
class SecretStore;

struct StoredAccount {
    std::string facebookId;
    std::string userName;
    std::string email;
    std::string passMd5;
};

StoredAccount LoadStoredAccount(const SettingsStore& settings, SecretStore& secrets);
void SaveEmailAccount(SettingsStore& settings, SecretStore& secrets, const std::string& email,
                      const std::string& passMd5);
void SaveFacebookAccount(SettingsStore& settings, SecretStore& secrets,
                         const std::string& facebookId, const std::string& userName);
// Sign Out: "email" and "pass" are emptied.
void ForgetEmailAccount(SettingsStore& settings, SecretStore& secrets);

}  // namespace tvx
