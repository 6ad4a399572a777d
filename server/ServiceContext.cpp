/*
 * Implements the shared endpoint context. It turns the configured public or bound address into the
 * authority, base and messaging URLs sent to clients, builds the client's JSON objects for streams
 * and users, and resolves a request's UserId and Token to a user. A stream address passes through
 * StreamAddress, which fills in the server placeholder, before StreamJson may seal it with the
 * daily key. The authority itself comes only from the options.
 */
#include "server/ServiceContext.h"

#include <cstdio>

namespace tvx::server {

namespace {

// Drops a trailing port: "[::1]:8888" gives "[::1]" and "tv.example.org:8088" gives
// "tv.example.org". An unclosed bracket leaves the text whole, and unbracketed text is cut at its
// first colon.
std::string HostOnly(const std::string& authority) {
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        return close == std::string::npos ? authority : authority.substr(0, close + 1);
    }
    auto colon = authority.find(':');
    return colon == std::string::npos ? authority : authority.substr(0, colon);
}

// Resumes the search after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
std::string ReplaceAll(std::string text, std::string_view from, const std::string& to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// Rounds to one decimal and drops a whole ".0": 4.0 gives "4", 0 gives "0", and 3.5 stays "3.5".
std::string FormatRating(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    std::string text = buffer;
    if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0)
        text.resize(text.size() - 2);
    return text;
}

}  // namespace

// The decoy hash is computed once per context, from a random value made here.
ServiceContext::ServiceContext(Database& db, ServerOptions options, LinkIv iv, std::string seed)
    : db_(db),
      options_(std::move(options)),
      iv_(iv),
      seed_(std::move(seed)),
      decoy_(HashPassword(RandomHex(16))) {}

// The request's Host header is never used: a client (or a shared cache in
// front of the server) could be handed addresses of someone else's choosing.
std::string ServiceContext::ServerAuthority(const httplib::Request&) const {
    if (!options_.publicUrl.empty()) {
        auto scheme = options_.publicUrl.find("://");
        std::string rest = scheme == std::string::npos ? options_.publicUrl
                                                       : options_.publicUrl.substr(scheme + 3);
        return rest.substr(0, rest.find('/'));
    }
    std::string bound = options_.host;
    // A wildcard or empty bind is named as loopback. Any other address containing a colon is IPv6
    // and gets brackets: "::1" with port 8088 gives "[::1]:8088".
    if (bound == "0.0.0.0" || bound == "::" || bound.empty()) bound = "127.0.0.1";
    if (bound.find(':') != std::string::npos) bound = "[" + bound + "]";
    return bound + ":" + std::to_string(options_.port);
}

std::string ServiceContext::BaseUrl(const httplib::Request& req) const {
    if (!options_.publicUrl.empty()) return options_.publicUrl;
    return "http://" + ServerAuthority(req);
}

// Behind a front proxy the players connect to the proxy's messaging
// listener (--public-ws-url); an https:// public address means wss://.
std::string ServiceContext::MessagingUrl(const httplib::Request& req) const {
    if (!options_.publicWsUrl.empty()) return options_.publicWsUrl;
    const bool tls = options_.publicUrl.rfind("https://", 0) == 0;
    return std::string(tls ? "wss://" : "ws://") + HostOnly(ServerAuthority(req)) + ":" +
           std::to_string(options_.wsPort);
}

std::string ServiceContext::StreamAddress(const StreamRow& stream,
                                          const httplib::Request& req) const {
    // Only addresses flagged local have the placeholder replaced, and every occurrence of it gets
    // the authority.
    if (!stream.data.urlLocal) return stream.data.url;
    return ReplaceAll(stream.data.url, kServerPlaceholder, ServerAuthority(req));
}

std::optional<Json::Value> ServiceContext::StreamJson(const StreamRow& s,
                                                      const httplib::Request& req) const {
    Json::Value v(Json::objectValue);
    std::string url = StreamAddress(s, req);
    int encrypted = 0;
    // Password-protected addresses go out as stored. Only daily-encrypted ones are sealed here,
    // with a cipher keyed from the seed on each call. A failed encryption drops the whole object.
    if (s.data.dailyEncrypted && !s.data.passwordProtected) {
        LinkCipher cipher(iv_);
        cipher.SetKey(DeriveCatalogueKey(seed_));
        auto sealed = cipher.Encrypt(url);
        if (!sealed) return std::nullopt;
        url = *sealed;
        encrypted = 1;
    }
    // Counts and ids are sent as strings, Encrypted and EncryptedPassword as numbers, and the
    // category image path is always empty.
    v["AverageRating"] = FormatRating(s.averageRating);
    v["CategoryImagePath"] = "";
    v["CategoryName"] = s.data.description;
    v["Code"] = s.code;
    v["Encrypted"] = encrypted;
    v["EncryptedPassword"] = s.data.passwordProtected ? 1 : 0;
    v["Language"] = s.data.language;
    v["LastOnline"] = s.lastOnline;
    v["LikeCount"] = std::to_string(s.likeCount);
    v["Name"] = s.data.name;
    v["Privacy"] = s.data.privacy;
    v["RateCount"] = std::to_string(s.rateCount);
    v["ShowURL"] = s.data.showUrl;
    v["SongId"] = std::to_string(s.id);
    v["Type"] = s.data.type;
    v["URL"] = url;
    v["UserId"] = std::to_string(s.owner);
    v["UserName"] = s.ownerName;
    v["ViewByAll"] = std::to_string(s.views);
    return v;
}

Json::Value ServiceContext::UserJson(const UserRow& u) {
    Json::Value v(Json::objectValue);
    // Fields with no stored value are sent as empty strings. FacebookEmail is then overwritten
    // with the e-mail for type 1 users.
    for (const char* key : {"Birthday", "CountryCode", "FacebookEmail", "LanguageCode",
                            "NowPlayingPlaylistId", "NowPlayingSongId", "NowPlayingTime", "Phone",
                            "Sex", "State", "Status", "StatusMessage"}) {
        v[key] = "";
    }
    v["Avatar"] = u.avatar;
    v["Email"] = u.email;
    v["FacebookId"] = u.facebookId;
    if (u.type == 1) v["FacebookEmail"] = u.email;
    v["Fullname"] = u.name;
    v["Nickname"] = u.name;
    v["Token"] = u.token;
    v["Type"] = u.type;
    v["UserId"] = std::to_string(u.id);
    return v;
}

UserRow ServiceContext::Authenticate(const RequestValues& values) const {
    auto id = ParseInteger(values.Text("UserId"));
    std::string token = values.Text("Token");
    // A missing, unparsable or non-positive id, a token that does not match, and a matching token
    // whose user cannot be loaded all end in the same BadRequest.
    if (id && *id > 0 && db_.CheckToken(*id, token)) {
        if (auto user = db_.UserById(*id)) return *user;
    }
    throw BadRequest("Please sign in again.");
}

}  // namespace tvx::server
