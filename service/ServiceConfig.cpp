/*
 * Builds the configuration request, reads a configuration answer into a ServiceConfig, and applies
 * it on the UI thread. Applying saves the raw text, keys the catalogue cipher and creates
 * messaging once. The version check then chooses between the update center, a "not found" box and
 * an announcement.
 */
#include "service/ServiceConfig.h"

#include <json/value.h>

#include <cstring>

#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/json/JsonText.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceClient.h"

namespace tvx {
namespace {

int ParsePort(const std::string& text) {
    int port = 0;
    std::size_t digits = 0;
    // Reads at most six digits, so `port` cannot overflow, and the digits must be followed by the
    // end or "/". For example, "8888/ws" gives 8888, while "70000", "88x", "1234567" and "" all
    // give kDefaultMessagingPort.
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9' && digits < 6) {
        port = port * 10 + (text[digits] - '0');
        ++digits;
    }
    bool rest = digits == text.size() || text[digits] == '/';
    if (digits == 0 || !rest || port < 1 || port > 65535) return kDefaultMessagingPort;
    return port;
}

void ShowAnnouncement(const std::string& message, ConfigHost& host) {
    std::optional<Json::Value> parsed = ParseJsonText(message);
    // The announcement is itself JSON text; an empty, unparsable or non-object message shows
    // nothing.
    if (message.empty() || !parsed || !parsed->isObject()) return;
    const Json::Value& m = *parsed;
    QString title = QString::fromStdString(JsonText(m, "title"));
    QString text = QString::fromStdString(JsonText(m, "text"));
    const Json::Value& button = m["button"];
    std::string buttonTitle = JsonText(button, "title");
    std::string buttonLink = JsonText(button, "link");
    // A button title turns the box into OK/Cancel, and only OK opens the button's link.
    if (!buttonTitle.empty()) {
        if (ShowMessageBox(host.MessageOwner(), text, title, MbIcon::Information,
                           MbButtons::OkCancel, IDCANCEL) == IDOK)
            host.OpenLink(buttonLink);
    } else {
        ShowMessageBox(host.MessageOwner(), text, title, MbIcon::Information);
    }
}

}  // namespace

void ConfigHost::OpenLink(const std::string& url) {
    OpenUrl(QString::fromStdString(url));
}

ServiceRequest RequestConfig(const ServiceAddresses& addresses) {
    return {kServiceConfig, addresses.configUrl + "/config/get_tarvox_config.php?app_id=" + kAppId +
                                "&version=1.0"};
}

ServiceConfig ReadServiceConfig(const Json::Value& answer, const std::string& serviceHost) {
    // Members are looked up only on an object; for any other answer, every field is read from the
    // null value.
    const Json::Value& c = answer.isObject() ? answer["config"] : Json::Value::nullSingleton();
    ServiceConfig config;
    config.seed = JsonAnyText(c, "Seed");
    config.encrypted = JsonAnyText(c, "Encrypted");
    config.updateUrl = JsonAnyText(c, "UpdateUrl");
    config.updateSha256 = JsonAnyText(c, "UpdateSha256");
    config.version = JsonAnyText(c, "version");
    config.fanPageUrl = JsonAnyText(c, "fbPageUrl");
    config.appsUrl = JsonAnyText(c, "market");
    config.message = JsonAnyText(c, "message");
    config.userAgent = JsonAnyText(c, "UserAgent");

    std::string address = JsonAnyText(c, "", "ws://" + serviceHost + ":8888");
    // A secure address keeps its scheme on the host: the connection then
    // speaks TLS with certificate checks.
    std::string tlsPrefix;
    if (address.rfind("wss://", 0) == 0) {
        tlsPrefix = "wss://";
        address = address.substr(6);
    }
    std::size_t scheme = address.find("ws://");
    if (scheme != std::string::npos) address = address.substr(scheme + 5);
    std::size_t colon = address.find(':');
    if (colon != std::string::npos) {
        config.messagingHost = tlsPrefix + address.substr(0, colon);
        config.messagingPort = ParsePort(address.substr(colon + 1));
    } else {
        // Without a colon, the host ends at the first "/" and the port keeps its default of 8888.
        config.messagingHost = tlsPrefix + address.substr(0, address.find('/'));
    }
    return config;
}

bool IsNewerVersion(const std::string& version) {
    // The comparison is byte by byte: "1.61" and "2.0" count as newer than "1.60", and "1.60"
    // itself does not.
    return std::strcmp(version.c_str(), kProgramVersion) > 0;
}

void ApplyConfig(const std::string& answerText, const Json::Value& answer, ConfigContext& context,
                 std::chrono::year_month_day today) {
    ConfigState& state = context.state;
    // Saved as the "config" setting, which the next start-up reads into startupConfig.
    context.settings.WriteText("config", answerText);
    state.config = ReadServiceConfig(answer, context.addresses.ServiceHost());
    // The key depends on both the seed and the date passed in, so applying the same answer on
    // another day gives another key.
    state.catalogueCipher.SetKey(DeriveCatalogueKey(state.config.seed, today));
    // An existing messaging connection is kept even when the answer names another address.
    if (!context.host.MessagingExists())
        context.host.CreateMessaging(state.config.messagingHost, state.config.messagingPort);
    context.client.SetUserAgent(state.config.userAgent);

    if (IsNewerVersion(state.config.version)) {
        state.manualCheck = false;  // the update center answers the check
        context.host.ShowUpdateCenter();
    } else if (state.manualCheck) {
        state.manualCheck = false;
        ShowMessageBox(context.host.MessageOwner(), QStringLiteral("Not found new version !"),
                       QStringLiteral("Check Update"), MbIcon::Information);
    } else if (answerText != state.startupConfig) {
        ShowAnnouncement(state.config.message, context.host);
    }
}

}  // namespace tvx
