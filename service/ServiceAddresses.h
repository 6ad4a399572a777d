// Where the service client sends its requests.
//
// Every address is configuration. Built-in defaults point at the reference
// catalogue server on this machine; the settings texts override them, and the
// environment variables override both:
//
//   value              default                          setting        environment
//   service host       http://127.0.0.1:8088            "ServiceUrl"   TARVOX_SERVICE_URL
//   configuration host http://127.0.0.1:8088            "ConfigUrl"    TARVOX_CONFIG_URL
//   Facebook Graph     https://graph.facebook.com/      "FacebookGraphUrl"
//   Facebook OAuth     https://www.facebook.com/v2.8/dialog/oauth  "FacebookOAuthUrl"
//   Facebook app id    (empty)                          "FacebookAppId"
//   link IV            kDefaultLinkIv                   "LinkIv" (32 hex digits)
//
// Base URLs are kept without a trailing "/"; request paths start with "/".
// The Graph URL keeps its trailing "/" ("me?..." is appended to it).
#pragma once

#include <string>

#include "service/LinkCipher.h"

namespace tvx {

class SettingsStore;

inline constexpr const char* kDefaultServiceUrl = "http://127.0.0.1:8088";
inline constexpr const char* kAppId = "com.qnb.tarvox.win32";
inline constexpr const char* kProgramVersion = "1.60";

struct ServiceAddresses {
    std::string serviceUrl = kDefaultServiceUrl;
    std::string configUrl = kDefaultServiceUrl;
    std::string facebookGraphUrl = "https://graph.facebook.com/";
    std::string facebookOAuthUrl = "https://www.facebook.com/v2.8/dialog/oauth";
    std::string facebookAppId;
    LinkIv linkIv = kDefaultLinkIv;

    // The host name of serviceUrl ("127.0.0.1" for "http://127.0.0.1:8088/x").
    std::string ServiceHost() const;
};

// Reads the addresses: defaults, then `settings` (may be null), then the
// environment. A malformed "LinkIv" setting keeps the default IV.
ServiceAddresses LoadServiceAddresses(const SettingsStore* settings);

}  // namespace tvx
