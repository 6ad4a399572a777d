/*
 * Builds the outgoing messaging commands as compact JSON and reads integers, times and objects
 * back out of incoming members. Every builder starts from Command, which stamps the command name
 * and server version. Builders for a signed-in user then add UserObject, most add Time from the
 * caller's clock, and command fields go under Data before ToCompactJson writes the line. TimeText
 * and ParseTimeText both work in UTC, so a text one writes reads back to the same second.
 * MemberInt and MemberObject return a fallback or a null value for missing or mistyped members
 * instead of failing.
 */
#include "messaging/MessagingProtocol.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace tvx::messaging {

// gmtime_r breaks the time down in UTC, so t = 0 gives "1970-01-01 00:00:00" in any zone.
std::string TimeText(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[64];
    // "%X" of the C locale, spelled out so that the process locale cannot
    // change the wire format.
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &utc);
    // n is the length strftime wrote, without the terminator.
    return std::string(buf, n);
}

std::int64_t ParseTimeText(const std::string& text) {
    if (text.empty()) return 0;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // Widths cap each field. Fewer than six conversions give 0, but text after the seconds is not
    // checked, so "2020-01-02 03:04:05xyz" still parses.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) {
        return 0;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC and normalises out-of-range ones, so day 32 of January
    // becomes 1 February.
    std::time_t t = timegm(&tm);
    // The error value -1 maps to 0, the same result as an unreadable text.
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

std::optional<std::int64_t> ParseDecimal(const std::string& text) {
    // Only spaces and tabs are trimmed. An empty or all-blank text gives npos and an empty result.
    std::size_t b = text.find_first_not_of(" \t");
    std::size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) return std::nullopt;
    std::string trimmed = text.substr(b, e - b + 1);
    // errno is cleared so that ERANGE can only come from this strtoll call.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(trimmed.c_str(), &end, 10);
    // end at the start means no digits, a non-NUL end means trailing text, and ERANGE means
    // overflow. " 42 " gives 42, while "42x" and "" give nothing.
    if (end == trimmed.c_str() || *end != '\0' || errno == ERANGE) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

std::int64_t MemberInt(const Json::Value& object, const char* key, std::int64_t fallback) {
    if (!object.isObject()) return fallback;
    // find with an explicit end looks the key up without inserting it into the object.
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    if (!v) return fallback;
    if (v->isBool()) return fallback;
    if (v->isInt64()) return v->asInt64();
    // A text member such as "17" gives 17. A text that ParseDecimal rejects gives the fallback.
    if (v->isString()) return ParseDecimal(v->asString()).value_or(fallback);
    return fallback;
}

const Json::Value& MemberObject(const Json::Value& object, const char* key) {
    // A function-local static, so the returned reference stays valid for chained lookups on a
    // missing member.
    static const Json::Value kNull;
    if (!object.isObject()) return kNull;
    const Json::Value* v = object.find(key, key + std::char_traits<char>::length(key));
    return v && v->isObject() ? *v : kNull;
}

namespace {

Json::Value Command(const char* name) {
    Json::Value v(Json::objectValue);
    v["Command"] = name;
    v["ServerVersion"] = kServerVersion;
    return v;
}

Json::Value UserObject(const Credentials& user) {
    Json::Value u(Json::objectValue);
    u["UserId"] = user.userId;
    u["Token"] = user.token;
    return u;
}

}  // namespace

// SESSION_START carries no User object; it identifies the device instead.
std::string BuildSessionStart(const std::string& deviceId, const std::string& systemName,
                              std::time_t now) {
    Json::Value v = Command("SESSION_START");
    v["Time"] = TimeText(now);
    Json::Value& d = v["Data"];
    d["DeviceId"] = deviceId;
    d["OSVersion"] = systemName;
    d["APPVersion"] = kAppVersion;
    d["AppId"] = kAppId;
    return ToCompactJson(v);
}

// SESSION_STOP, LOGOUT and PING carry only the name and the server version.
std::string BuildSessionStop() {
    return ToCompactJson(Command("SESSION_STOP"));
}

std::string BuildLogin(const Credentials& user, std::time_t now) {
    Json::Value v = Command("LOGIN");
    v["User"] = UserObject(user);
    v["Time"] = TimeText(now);
    Json::Value& d = v["Data"];
    // ApplicationVersion is sent as a JSON number, whereas APPVersion in SESSION_START is a text.
    d["ApplicationVersion"] = 1.0;
    d["Platform"] = "Android/IOS";
    d["ApplicationId"] = kAppId;
    return ToCompactJson(v);
}

std::string BuildLogout() {
    return ToCompactJson(Command("LOGOUT"));
}

std::string BuildGetMessages(const Credentials& user, std::time_t now) {
    Json::Value v = Command("GET_MESSAGES");
    v["User"] = UserObject(user);
    v["Time"] = TimeText(now);
    // Data is an empty text here, not an object.
    v["Data"] = "";
    return ToCompactJson(v);
}

std::string BuildSendMessage(const Credentials& user, int toUserId, const std::string& textUtf8,
                             const std::string& tagText, std::time_t now) {
    Json::Value v = Command("SEND_MESSAGE");
    v["User"] = UserObject(user);
    v["Time"] = TimeText(now);
    Json::Value& d = v["Data"];
    // ToUserId is sent as decimal text, while State, MessageId and Type are sent as the number 0.
    d["ToUserId"] = std::to_string(toUserId);
    d["State"] = 0;
    d["MessageId"] = 0;
    d["Message"] = textUtf8;
    d["Type"] = 0;
    d["Tag"] = tagText;
    return ToCompactJson(v);
}

// This command carries no Time member.
std::string BuildUpdateWatchedState(const Credentials& user, int partnerId) {
    Json::Value v = Command("UPDATE_WATCHED_STATE");
    v["User"] = UserObject(user);
    v["Data"]["FromUserId"] = std::to_string(partnerId);
    return ToCompactJson(v);
}

std::string BuildPing() {
    return ToCompactJson(Command("PING"));
}

std::string BuildPlaybackState(const std::string& deviceId, const std::string& state,
                               const std::string& userId, const PlayingStream& stream,
                               std::time_t now) {
    Json::Value v = Command("PLAYBACK_STATE");
    v["Time"] = TimeText(now);
    Json::Value& d = v["Data"];
    d["DeviceId"] = deviceId;
    d["State"] = state;
    d["ApplicationId"] = kAppId;
    d["UserId"] = userId;
    d["StreamId"] = stream.id;
    d["StreamCode"] = stream.code;
    return ToCompactJson(v);
}

std::string BuildUpdateStream(const Credentials& user, const PlayingStream& stream,
                              std::time_t now) {
    Json::Value v = Command("UPDATE_STREAM");
    v["User"] = UserObject(user);
    v["Time"] = TimeText(now);
    // StreamId is filled from stream.code, not from stream.id.
    v["Data"]["StreamId"] = stream.code;
    return ToCompactJson(v);
}

}  // namespace tvx::messaging
