// Secrets of the settings: the desktop's secret store (Secret Service,
// through QtKeychain) when one is already running with its default
// collection unlocked, else the settings file itself, which is kept at mode
// 0600. The store is asked over D-Bus (a short wait per question) before
// every use, so that neither start-up nor a sign-in ever waits on a keyring
// prompt: a locked or missing keyring means the settings file, as without a
// secret store.
//
// A secret kept in the secret store leaves its settings value empty; a value
// found in the settings file while the secret store answers is moved into
// the secret store. UI thread only: the secret store calls run a local event
// loop for at most `timeoutMs` each.
#pragma once

#include <memory>
#include <string>

namespace tvx {

class SettingsStore;

class SecretStore {
public:
    enum class Backend { SecretService, SettingsFile };

    // `settings` must outlive the store. With `useSecretService` false (or no
    // session bus, no running Secret Service, a locked or missing default
    // collection, or a secret store that does not answer) the settings file
    // is used. `timeoutMs` bounds each secret store job; the D-Bus questions
    // before them wait at most 1.5 s each.
    static std::unique_ptr<SecretStore> Open(SettingsStore& settings, bool useSecretService = true,
                                             int timeoutMs = 5000);
    virtual ~SecretStore() = default;

    virtual std::string Read(const std::string& name) = 0;
    // An empty secret removes it.
    virtual void Write(const std::string& name, const std::string& secret) = 0;
    virtual Backend Kind() const = 0;
};

}  // namespace tvx
