#include "server/ConfigFile.h"

#include <fstream>
#include <set>
#include <sstream>

namespace tvx::server {

namespace {

// Options that take no value, and the one taking two.
const std::set<std::string, std::less<>> kFlags = {"seed-demo", "no-media"};

// Every option a file may set: the command line's, but not the ones that
// choose what the program does (--config, --check-config, --backup, --help).
const std::set<std::string, std::less<>> kKeys = {"db",
                                                  "data-dir",
                                                  "host",
                                                  "port",
                                                  "ws-port",
                                                  "public-url",
                                                  "public-ws-url",
                                                  "seed",
                                                  "link-iv",
                                                  "media-dir",
                                                  "seed-demo",
                                                  "no-media",
                                                  "facebook-login",
                                                  "facebook-graph",
                                                  "facebook-app-id",
                                                  "facebook-app-secret",
                                                  "peer-connections",
                                                  "max-crash-reports",
                                                  "max-crash-mb",
                                                  "request-timeout",
                                                  "offer-update",
                                                  "metrics-allow",
                                                  "log-format"};

std::string Trim(std::string_view s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

std::optional<bool> ParseFlag(const std::string& v) {
    if (v == "true" || v == "yes" || v == "on" || v == "1") return true;
    if (v == "false" || v == "no" || v == "off" || v == "0") return false;
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> ConfigFileArguments(const std::string& text,
                                                            const std::string& fileName,
                                                            std::string& error) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    std::istringstream in(text);
    std::string raw;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        error = fileName + ":" + std::to_string(lineNo) + ": " + why;
        return std::nullopt;
    };
    while (std::getline(in, raw)) {
        ++lineNo;
        if (raw.find('\0') != std::string::npos) return fail("contains a NUL byte");
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            if (line != "[server]") return fail("unknown section " + line + " (only [server])");
            continue;
        }
        auto eq = line.find('=');
        if (eq == std::string::npos) return fail("expected \"key = value\"");
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (!kKeys.contains(key)) return fail("unknown setting \"" + key + "\"");
        if (!seen.insert(key).second) return fail("\"" + key + "\" is set twice");
        if (kFlags.contains(key)) {
            auto on = ParseFlag(value);
            if (!on) return fail(key + " takes true or false");
            if (*on) out.push_back("--" + key);
        } else if (key == "offer-update") {
            // "FILE VERSION": the version is the last word.
            auto space = value.find_last_of(" \t");
            if (space == std::string::npos) return fail("offer-update takes a file and a version");
            out.push_back("--" + key);
            out.push_back(Trim(std::string_view(value).substr(0, space)));
            out.push_back(value.substr(space + 1));
        } else {
            if (value.empty()) return fail(key + " has no value");
            out.push_back("--" + key);
            out.push_back(value);
        }
    }
    return out;
}

std::optional<std::vector<std::string>> ReadConfigFile(const std::string& path,
                                                       std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    std::ostringstream text;
    text << f.rdbuf();
    if (f.bad()) {
        error = path + ": cannot be read";
        return std::nullopt;
    }
    return ConfigFileArguments(text.str(), path, error);
}

std::optional<StartupRequest> PrepareArguments(const std::vector<std::string>& args,
                                               std::string& error) {
    StartupRequest r;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--config" || a == "--backup") {
            if (i + 1 >= args.size()) {
                error = a + " needs a file";
                return std::nullopt;
            }
            (a == "--config" ? r.configFile : r.backupFile) = args[++i];
            if ((a == "--config" ? r.configFile : r.backupFile).empty()) {
                error = a + " needs a file";
                return std::nullopt;
            }
        } else if (a == "--check-config") {
            r.checkConfig = true;
        } else {
            rest.push_back(a);
        }
    }
    if (!r.configFile.empty()) {
        auto fromFile = ReadConfigFile(r.configFile, error);
        if (!fromFile) return std::nullopt;
        r.args = std::move(*fromFile);
    }
    r.args.insert(r.args.end(), rest.begin(), rest.end());
    return r;
}

std::string DescribeOptions(const ServerOptions& o) {
    std::string db = o.dbPath;
    // postgresql://user:password@host/...: the password is not printed.
    auto scheme = db.find("://");
    auto at = db.find('@');
    if (scheme != std::string::npos && at != std::string::npos && at > scheme) {
        auto colon = db.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at)
            db.replace(colon + 1, at - colon - 1, "(set)");
    }
    std::string allow;
    for (const auto& a : o.metricsAllow) allow += (allow.empty() ? "" : ",") + a;
    std::ostringstream out;
    out << "db = " << db << "\n"
        << "data-dir = " << o.dataDir << "\n"
        << "host = " << o.host << "\n"
        << "port = " << o.port << "\n"
        << "ws-port = " << o.wsPort << "\n"
        << "public-url = " << (o.publicUrl.empty() ? "(from host and port)" : o.publicUrl) << "\n"
        << "public-ws-url = "
        << (o.publicWsUrl.empty() ? "(from public-url and ws-port)" : o.publicWsUrl) << "\n"
        << "seed = " << (o.seed ? "(set)" : "(kept in the database)") << "\n"
        << "link-iv = " << (o.linkIvHex.empty() ? "(built in)" : "(set)") << "\n"
        << "media-dir = " << o.mediaDir << "\n"
        << "seed-demo = " << (o.seedDemo ? "true" : "false") << "\n"
        << "no-media = " << (o.generateMedia ? "false" : "true") << "\n"
        << "facebook-login = " << (o.facebookLogin ? "on" : "off") << "\n"
        << "facebook-graph = " << o.facebookGraphUrl << "\n"
        << "facebook-app-id = " << o.facebookAppId << "\n"
        << "facebook-app-secret = " << (o.facebookAppSecret.empty() ? "" : "(set)") << "\n"
        << "peer-connections = " << o.connectionsPerPeer << "\n"
        << "max-crash-reports = " << o.maxCrashReports << "\n"
        << "max-crash-mb = " << o.maxCrashMegabytes << "\n"
        << "request-timeout = " << o.requestTimeout << "\n"
        << "offer-update = " << o.offerUpdateFile << (o.offerUpdateFile.empty() ? "" : " ")
        << o.offerUpdateVersion << "\n"
        << "metrics-allow = " << (allow.empty() ? "none" : allow) << "\n"
        << "log-format = " << (o.jsonLog ? "json" : "text") << "\n";
    return out.str();
}

}  // namespace tvx::server
