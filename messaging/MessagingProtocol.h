// The messaging command protocol: one JSON object per websocket text frame.
//
// Outgoing commands are built here as compact one-line JSON (members in name
// order, non-ASCII text as raw UTF-8). Every builder is a pure function of its
// arguments and may be called from any thread. The time of sending is taken
// from the caller so that tests can fix it.
//
// Time texts are "%Y-%m-%d %H:%M:%S" in local time, both ways.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "platform/json/JsonText.h"

namespace tvx::messaging {

constexpr int kServerVersion = 2;
constexpr const char* kAppVersion = "1.60";
constexpr const char* kAppId = "com.tarvox.win32";

// The signed-in user as the messaging server knows it (UTF-8 texts).
struct Credentials {
    std::string userId;
    std::string token;
};

// The catalogue stream being played, as far as playback reports need it.
struct PlayingStream {
    std::string id;    // the stream id ("SongId")
    std::string code;  // the short public code; reports are sent only when set
};

// --- time texts --------------------------------------------------------------

// Wire times are UTC, whatever the zone of the client or the server.
// `t` as "YYYY-MM-DD HH:MM:SS" in UTC.
std::string TimeText(std::time_t t);
// Reads "%4d-%2d-%2d %2d:%2d:%2d" as UTC. An empty text, or a text
// that does not carry all six numbers, gives 0. Deliberately stricter than
// ParseServiceTime (platform/text/TextFormat.h), which keeps the fields of a
// partial text: a message time is a wire value (it pairs a message with its
// confirmation), so a damaged one must not turn into some other time.
std::int64_t ParseTimeText(const std::string& text);

// --- JSON helpers --------------------------------------------------------------

// ToCompactJson, ParseJsonText and the member-as-text rule of the protocol
// (JsonScalarText: texts, and numbers in decimal form) come from
// platform/json/JsonText.h.
// The member as an integer: a JSON integer, or a text holding a decimal
// number (surrounding spaces allowed). Anything else gives `fallback`.
std::int64_t MemberInt(const Json::Value& object, const char* key, std::int64_t fallback);
// The member when it is an object, else a null value.
const Json::Value& MemberObject(const Json::Value& object, const char* key);
// Strict decimal conversion of a whole text; empty optional otherwise.
std::optional<std::int64_t> ParseDecimal(const std::string& text);

// --- outgoing commands -------------------------------------------------------------

std::string BuildSessionStart(const std::string& deviceId, const std::string& systemName,
                              std::time_t now);
std::string BuildSessionStop();
std::string BuildLogin(const Credentials& user, std::time_t now);
std::string BuildLogout();
std::string BuildGetMessages(const Credentials& user, std::time_t now);
// `tagText` is the time text that pairs the message with its confirmation.
std::string BuildSendMessage(const Credentials& user, int toUserId, const std::string& textUtf8,
                             const std::string& tagText, std::time_t now);
std::string BuildUpdateWatchedState(const Credentials& user, int partnerId);
std::string BuildPing();
// `state` is one of "CONNECTING", "BUFFERING", "PLAYING", "STOPPING".
// `userId` is "-1" when nobody is signed in.
std::string BuildPlaybackState(const std::string& deviceId, const std::string& state,
                               const std::string& userId, const PlayingStream& stream,
                               std::time_t now);
std::string BuildUpdateStream(const Credentials& user, const PlayingStream& stream,
                              std::time_t now);

}  // namespace tvx::messaging
