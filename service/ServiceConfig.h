// The service configuration: fetched at start-up and on "Check for Update",
// applied on the UI thread.
//
// The view implements ConfigHost for what lies outside the service client
// (the messaging connection, the update center, opening links); ApplyConfig
// does the rest.
#pragma once

#include <QString>
#include <chrono>
#include <string>

#include "service/LinkCipher.h"
#include "service/ServiceRequest.h"

class QWidget;

namespace Json {
class Value;
}

namespace tvx {

struct ServiceAddresses;
class SettingsStore;
class ServiceClient;

inline constexpr int kDefaultMessagingPort = 8888;

struct ServiceConfig {
    std::string seed;          // "Seed": the daily catalogue key
    std::string encrypted;     // "Encrypted": sent with every search
    std::string updateUrl;     // "UpdateUrl": installer download
    std::string updateSha256;  // "UpdateSha256": the installer's SHA-256, hexadecimal
    std::string version;       // "version": the latest program version
    std::string fanPageUrl;    // "fbPageUrl"
    std::string appsUrl;       // "market"
    std::string message;       // "message": the announcement, a JSON text
    std::string userAgent;     // "UserAgent"
    std::string messagingHost;
    int messagingPort = kDefaultMessagingPort;
};

// Kind 8: GET <config host>/config/get_tarvox_config.php?app_id=...&version=1.0
ServiceRequest RequestConfig(const ServiceAddresses& addresses);

// Reads the object under "config" of an answer. The messaging address comes
// from the member with the empty name (default "ws://<serviceHost>:8888"):
// everything up to the first "ws://" is dropped, then host and port are split
// at the first ":"; a port that is not a decimal number from 1 to 65535
// gives 8888.
ServiceConfig ReadServiceConfig(const Json::Value& answer, const std::string& serviceHost);

// True when `version` sorts after the program's "1.60" byte by byte.
bool IsNewerVersion(const std::string& version);

// What ApplyConfig needs from the view. UI thread.
class ConfigHost {
public:
    virtual bool MessagingExists() const = 0;
    // Creates the messaging connection and sends SESSION_START (device id,
    // version "1.60", system name).
    virtual void CreateMessaging(const std::string& host, int port) = 0;
    // Offers the newer version named by the configuration just applied. Runs
    // inside the answer's synchronous send: post the dialog (UpdateCenter::
    // Offer does), never open it here.
    virtual void ShowUpdateCenter() = 0;
    // Opens an announcement's link; by default with the desktop's handler.
    virtual void OpenLink(const std::string& url);
    // Owner of the message boxes (the main frame).
    virtual QWidget* MessageOwner() { return nullptr; }

protected:
    virtual ~ConfigHost() = default;
};

// The view's configuration state.
struct ConfigState {
    ServiceConfig config;
    LinkCipher catalogueCipher;
    std::string startupConfig;  // the "config" setting as read at start-up
    bool manualCheck = false;   // set by "Check for Update"
    explicit ConfigState(const LinkIv& iv = kDefaultLinkIv) : catalogueCipher(iv) {}
};

struct ConfigContext {
    ConfigState& state;
    SettingsStore& settings;
    ServiceClient& client;
    ConfigHost& host;
    const ServiceAddresses& addresses;
};

// Applies a configuration answer (its "Result" is not looked at): stores the
// text as "config", reads the configuration, keys the catalogue cipher for
// `today`, creates the messaging connection when there is none, sets the
// User-Agent, then the version check: a newer version shows the update
// center; else a manual check says "Not found new version !"; else an answer
// that differs from the start-up copy shows its announcement.
void ApplyConfig(const std::string& answerText, const Json::Value& answer, ConfigContext& context,
                 std::chrono::year_month_day today = LocalToday());

}  // namespace tvx
