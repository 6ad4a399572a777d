/*
 * Turns the command-line words into a ServerOptions value and supplies the usage text.
 * ParseServerOptions walks the arguments once. Each option either takes the following word through
 * a small lambda or, for the on/off flags, reads an optional "=VALUE" through FlagValue. Each
 * value is checked as it is read, and the first bad one ends the parse with a message in `error`.
 * After the walk it checks the Facebook options against each other, fills in the default database
 * path, and derives the data, media, crash and download folders.
 */
#include "server/ServerOptions.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "server/Api.h"
#include "server/SqlConnection.h"

namespace tvx::server {

namespace {

// Uses XDG_DATA_HOME when set and non-empty, else $HOME/.local/share, else ./.local/share. With
// HOME=/home/u and no XDG_DATA_HOME the result is /home/u/.local/share/tarvox-server/tarvox.db.
std::string DefaultDbPath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::filesystem::path base;
    if (data && *data) {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : ".") / ".local" / "share";
    }
    return (base / "tarvox-server" / "tarvox.db").string();
}

// Accepts 0 through 65535, so 0 passes. On failure `port` keeps its previous value.
bool ParsePort(const std::string& text, int& port) {
    auto value = ParseInteger(text);
    if (!value || *value < 0 || *value > 65535) return false;
    port = static_cast<int>(*value);
    return true;
}

// "127.0.0.1,::1" into its addresses, each checked by inet_pton.
bool ParseAddressList(const std::string& text, std::vector<std::string>& out) {
    // Clears `out` first, so a given list replaces the two default addresses rather than adding to
    // them. "none" returns true with `out` empty.
    out.clear();
    if (text == "none") return true;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        auto comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        std::string item = text.substr(pos, comma - pos);
        pos = comma + 1;
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        unsigned char buf[sizeof(in6_addr)];
        if (inet_pton(AF_INET, item.c_str(), buf) != 1 &&
            inet_pton(AF_INET6, item.c_str(), buf) != 1)
            return false;
        out.push_back(item);
    }
    return !out.empty();
}

// A flag given as `on` ("--x"), `off` ("--no-x" / "--media") or
// `on`=VALUE; nothing (and `error` set) for a value that is not a truth.
std::optional<bool> FlagValue(const std::string& arg, const std::string& on, const std::string& off,
                              std::string& error) {
    if (arg == on) return true;
    if (arg == off) return false;
    // Precondition: `arg` equals `on` or `off`, or begins with `on` followed by '=', which both
    // callers check first. So substr skips "on=": "--seed-demo=yes" reads "yes" and gives true.
    std::string v = arg.substr(on.size() + 1);
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    error = on + " takes true or false: " + arg;
    return std::nullopt;
}

}  // namespace

std::string ServerUsage() {
    return "usage: tarvox-server [--db PATH|URL] [--data-dir DIR] [--host ADDR] [--port N] "
           "[--ws-port N]\n"
           "                     [--public-url URL] [--public-ws-url URL] [--seed TEXT]\n"
           "                     [--link-iv HEX]\n"
           "                     [--media-dir DIR] [--[no-]seed-demo] [--no-media|--media]\n"
           "                     [--facebook-login on|off] [--facebook-graph URL]\n"
           "                     [--facebook-app-id ID] [--facebook-app-secret SECRET]\n"
           "                     [--peer-connections N] [--request-timeout S]\n"
           "                     [--trusted-proxy ADDR[,ADDR...]] [--ws-connections N]\n"
           "                     [--max-crash-reports N] [--max-crash-mb N]\n"
           "                     [--offer-update FILE VERSION]\n"
           "                     [--metrics-allow ADDR[,ADDR...]] [--log-format text|json]\n"
           "                     [--config FILE] [--check-config] [--backup FILE]\n";
}

std::optional<ServerOptions> ParseServerOptions(const std::vector<std::string>& args,
                                                std::string& error) {
    ServerOptions o;
    error.clear();
    // Options apply in order, so a repeated option's later value wins. The exception is
    // --trusted-proxy, whose addresses accumulate.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next word as the value and advances `i` past it, so the loop never reads that
        // word as an option. At the end of the list it sets the error instead.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            // Stops at once, so later arguments, even invalid ones, are not examined.
            return std::nullopt;
        } else if (a == "--db") {
            if (!value(o.dbPath)) return std::nullopt;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return std::nullopt;
        } else if (a == "--host") {
            if (!value(o.host)) return std::nullopt;
        } else if (a == "--port" || a == "--ws-port") {
            if (!value(v)) return std::nullopt;
            // The conditional picks the field ParsePort writes: port for --port, wsPort for
            // --ws-port.
            if (!ParsePort(v, a == "--port" ? o.port : o.wsPort)) {
                error = a + ": not a port number: " + v;
                return std::nullopt;
            }
        } else if (a == "--public-url") {
            if (!value(o.publicUrl)) return std::nullopt;
            while (!o.publicUrl.empty() && o.publicUrl.back() == '/') o.publicUrl.pop_back();
        } else if (a == "--public-ws-url") {
            if (!value(o.publicWsUrl)) return std::nullopt;
            while (!o.publicWsUrl.empty() && o.publicWsUrl.back() == '/') o.publicWsUrl.pop_back();
            if ((o.publicWsUrl.rfind("ws://", 0) != 0 && o.publicWsUrl.rfind("wss://", 0) != 0) ||
                o.publicWsUrl.find_first_of(" \t\r\n\"") != std::string::npos) {
                error = "--public-ws-url takes a ws:// or wss:// address";
                return std::nullopt;
            }
        } else if (a == "--seed") {
            if (!value(v)) return std::nullopt;
            // Assigning through `v` sets the optional, so a seed given on the command line, even
            // an empty one, counts as given.
            o.seed = v;
        } else if (a == "--link-iv") {
            if (!value(o.linkIvHex)) return std::nullopt;
        } else if (a == "--media-dir") {
            if (!value(o.mediaDir)) return std::nullopt;
        } else if (a == "--seed-demo" || a == "--no-seed-demo" || a.rfind("--seed-demo=", 0) == 0) {
            auto on = FlagValue(a, "--seed-demo", "--no-seed-demo", error);
            if (!on) return std::nullopt;
            o.seedDemo = *on;
        } else if (a == "--no-media" || a == "--media" || a.rfind("--no-media=", 0) == 0) {
            // Here the positive name is --no-media, so FlagValue's true means no media and the
            // field is stored negated. "--no-media=0" and "--media" both give generateMedia true.
            auto on = FlagValue(a, "--no-media", "--media", error);
            if (!on) return std::nullopt;
            o.generateMedia = !*on;
        } else if (a == "--facebook-login") {
            if (!value(v)) return std::nullopt;
            if (v != "on" && v != "off") {
                error = "--facebook-login takes on or off";
                return std::nullopt;
            }
            o.facebookLogin = v == "on";
        } else if (a == "--facebook-graph") {
            if (!value(o.facebookGraphUrl)) return std::nullopt;
            if (o.facebookGraphUrl.rfind("https://", 0) != 0 &&
                o.facebookGraphUrl.rfind("http://", 0) != 0) {
                error = "--facebook-graph takes an http:// or https:// address";
                return std::nullopt;
            }
        } else if (a == "--facebook-app-id") {
            if (!value(o.facebookAppId)) return std::nullopt;
            // Must be one to 64 decimal digits.
            if (o.facebookAppId.empty() || o.facebookAppId.size() > 64 ||
                o.facebookAppId.find_first_not_of("0123456789") != std::string::npos) {
                error = "--facebook-app-id takes the application's numeric id";
                return std::nullopt;
            }
        } else if (a == "--facebook-app-secret") {
            if (!value(o.facebookAppSecret)) return std::nullopt;
            // An empty id or secret is refused as it is read. So the check after the loop fails
            // only when the option was left out.
            if (o.facebookAppSecret.empty()) {
                error = "--facebook-app-secret needs a value";
                return std::nullopt;
            }
        } else if (a == "--peer-connections") {
            if (!value(v)) return std::nullopt;
            auto n = ParseInteger(v);
            if (!n || *n < 1 || *n > 100000) {
                error = "--peer-connections takes a positive number";
                return std::nullopt;
            }
            o.connectionsPerPeer = static_cast<int>(*n);
        } else if (a == "--trusted-proxy") {
            if (!value(v)) return std::nullopt;
            // Splits on commas with getline and no trimming, so a space beside a comma makes
            // inet_pton fail. An empty value adds nothing and raises no error, while "a,,b" fails
            // on its empty middle item. Each use appends to the list.
            std::stringstream list(v);
            std::string address;
            while (std::getline(list, address, ',')) {
                in6_addr any{};
                if (inet_pton(AF_INET, address.c_str(), &any) != 1 &&
                    inet_pton(AF_INET6, address.c_str(), &any) != 1) {
                    error = "--trusted-proxy takes IP addresses: " + address;
                    return std::nullopt;
                }
                o.trustedProxies.push_back(address);
            }
        } else if (a == "--ws-connections") {
            if (!value(v)) return std::nullopt;
            // Zero is refused, so the default of 0 (taken from the descriptor limit) is had only
            // by leaving the option out.
            auto n = ParseInteger(v);
            if (!n || *n < 1 || *n > 1000000) {
                error = "--ws-connections takes a positive number";
                return std::nullopt;
            }
            o.wsConnections = static_cast<int>(*n);
        } else if (a == "--max-crash-reports" || a == "--max-crash-mb") {
            // Both crash limits share one parse. The conditional expression below yields the field
            // itself, so one assignment writes maxCrashReports or maxCrashMegabytes.
            if (!value(v)) return std::nullopt;
            auto n = ParseInteger(v);
            if (!n || *n < 1 || *n > 1000000) {
                error = a + " takes a positive number";
                return std::nullopt;
            }
            (a == "--max-crash-reports" ? o.maxCrashReports : o.maxCrashMegabytes) =
                static_cast<int>(*n);
        } else if (a == "--request-timeout") {
            if (!value(v)) return std::nullopt;
            auto n = ParseInteger(v);
            if (!n || *n < 1 || *n > 3600) {
                error = "--request-timeout takes a number of seconds";
                return std::nullopt;
            }
            o.requestTimeout = static_cast<int>(*n);
        } else if (a == "--offer-update") {
            // Two more words are needed. With "--offer-update f" as the last two words, i + 2
            // equals the size and the parse fails.
            if (i + 2 >= args.size()) {
                error = "--offer-update needs a file and a version";
                return std::nullopt;
            }
            o.offerUpdateFile = args[++i];
            o.offerUpdateVersion = args[++i];
            // The version must be 1 to 32 bytes, none of them a control character, space or DEL.
            // The unsigned cast lets bytes above 0x7f through, so "1.70" passes and "1 70" does
            // not.
            bool printable = !o.offerUpdateVersion.empty() && o.offerUpdateVersion.size() <= 32;
            for (char c : o.offerUpdateVersion)
                printable = printable && static_cast<unsigned char>(c) > ' ' && c != 0x7f;
            if (o.offerUpdateFile.empty() || !printable) {
                error = "--offer-update needs a file and a version such as 1.70";
                return std::nullopt;
            }
        } else if (a == "--metrics-allow") {
            if (!value(v)) return std::nullopt;
            if (!ParseAddressList(v, o.metricsAllow)) {
                error = "--metrics-allow takes IP addresses separated by commas, or none: " + v;
                return std::nullopt;
            }
        } else if (a == "--log-format") {
            if (!value(v)) return std::nullopt;
            if (v != "text" && v != "json") {
                error = "--log-format takes text or json";
                return std::nullopt;
            }
            o.jsonLog = v == "json";
        } else {
            error = "unknown option: " + a;
            return std::nullopt;
        }
    }
    // Checked after the walk, so the order of the options does not matter. With login off, the
    // Graph, id and secret options are accepted without these checks.
    if (o.facebookLogin && o.facebookGraphUrl.empty()) {
        error = "--facebook-login on needs --facebook-graph to check access tokens";
        return std::nullopt;
    }
    if (o.facebookLogin && (o.facebookAppId.empty() || o.facebookAppSecret.empty())) {
        error =
            "--facebook-login on needs --facebook-app-id and --facebook-app-secret, so that only "
            "tokens issued to this application are accepted";
        return std::nullopt;
    }
    if (o.dbPath.empty()) o.dbPath = DefaultDbPath();
    std::filesystem::path folder = o.dataDir;
    if (folder.empty()) {
        folder = std::filesystem::path(IsPostgresTarget(o.dbPath) ? DefaultDbPath() : o.dbPath)
                     .parent_path();
    }
    if (folder.empty()) folder = ".";
    o.dataDir = folder.string();
    // An explicit --media-dir is kept, but the crash and download folders are always set under the
    // data folder. With --db /srv/tv/tarvox.db the folders are /srv/tv/media, /srv/tv/crashes and
    // /srv/tv/downloads.
    if (o.mediaDir.empty()) o.mediaDir = (folder / "media").string();
    o.crashDir = (folder / "crashes").string();
    o.downloadDir = (folder / "downloads").string();
    return o;
}

}  // namespace tvx::server
