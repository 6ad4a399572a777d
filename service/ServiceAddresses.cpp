/*
 * Resolves the service addresses by laying the settings texts and then the environment variables
 * over the built-in defaults. It also takes the host name out of the service URL. Overrides trim
 * trailing slashes unless the caller asks to keep them.
 */
#include "service/ServiceAddresses.h"

#include <cstdlib>

#include "platform/SettingsStore.h"

namespace tvx {
namespace {

std::string TrimTrailingSlashes(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

void Override(std::string& value, const std::string& replacement, bool trimSlash = true) {
    // An empty replacement, from an unset setting or variable, leaves the current value as it is.
    if (replacement.empty()) return;
    value = trimSlash ? TrimTrailingSlashes(replacement) : replacement;
}

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

}  // namespace

std::string ServiceAddresses::ServiceHost() const {
    std::string rest = serviceUrl;
    std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    std::size_t at = rest.rfind('@');
    if (at != std::string::npos) rest = rest.substr(at + 1);
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        return close == std::string::npos ? rest : rest.substr(0, close + 1);
    }
    return rest.substr(0, rest.find(':'));
}

ServiceAddresses LoadServiceAddresses(const SettingsStore* settings) {
    ServiceAddresses addresses;
    if (settings) {
        Override(addresses.serviceUrl, settings->ReadText("ServiceUrl"));
        Override(addresses.configUrl, settings->ReadText("ConfigUrl"));
        Override(addresses.facebookGraphUrl, settings->ReadText("FacebookGraphUrl"), false);
        Override(addresses.facebookOAuthUrl, settings->ReadText("FacebookOAuthUrl"));
        Override(addresses.facebookAppId, settings->ReadText("FacebookAppId"), false);
        if (auto iv = ParseLinkIv(settings->ReadText(kLinkIvSetting))) addresses.linkIv = *iv;
    }
    // These run after the settings, so an environment variable wins over both the default and the
    // setting.
    Override(addresses.serviceUrl, Env("TARVOX_SERVICE_URL"));
    Override(addresses.configUrl, Env("TARVOX_CONFIG_URL"));
    return addresses;
}

}  // namespace tvx
