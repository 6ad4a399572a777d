/*
 * Unit tests for the messaging wire format. Each Build* command is compared byte for byte with
 * compact JSON whose members are sorted by name. Non-ASCII text must survive a build-and-parse
 * round trip, and time texts must be UTC "YYYY-MM-DD HH:MM:SS" whatever the local zone. The
 * lenient member readers must fall back to defaults instead of throwing, and configured host and
 * port settings must map to a transport address. The last test uses RawPeer as a server and
 * compares what it recorded with the builders' own output.
 */
#include <gtest/gtest.h>

#include <regex>

#include "RawPeer.h"
#include "messaging/MessagingCommands.h"
#include "messaging/MessagingConnection.h"
#include "messaging/MessagingFactory.h"
#include "messaging/MessagingProtocol.h"
#include "support/ScopedTimeZone.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace messaging;

// User id "7" and token "tok" are spliced into the expected "User" member below, so changing one
// here means changing the strings too.
const Credentials kUser{"7", "tok"};

TEST(MessagingProtocol, EveryCommandIsCompactWithMembersInNameOrder) {
    // One timestamp serves every builder, so each expected string can splice in the same TimeText;
    // builders with no time argument (ping, logout, session stop, watched state) carry no "Time"
    // member.
    const std::time_t now = std::time(nullptr);
    const std::string t = TimeText(now);
    // "User" always comes last because of name order: Command < Data < ServerVersion < Time <
    // User.
    const std::string user = R"("User":{"Token":"tok","UserId":"7"})";
    const PlayingStream stream{"42", "abc"};
    struct Case {
        std::string built;
        std::string expected;
    } cases[] = {
        {BuildPing(), R"({"Command":"PING","ServerVersion":2})"},
        {BuildLogout(), R"({"Command":"LOGOUT","ServerVersion":2})"},
        {BuildSessionStop(), R"({"Command":"SESSION_STOP","ServerVersion":2})"},
        {BuildSessionStart("0123abcd", "Debian GNU/Linux 12 bookworm", now),
         R"({"Command":"SESSION_START","Data":{"APPVersion":"1.60","AppId":"com.tarvox.win32",)"
         R"("DeviceId":"0123abcd","OSVersion":"Debian GNU/Linux 12 bookworm"},)"
         R"("ServerVersion":2,"Time":")" +
             t + "\"}"},
        {BuildLogin(kUser, now),
         R"({"Command":"LOGIN","Data":{"ApplicationId":"com.tarvox.win32",)"
         R"("ApplicationVersion":1.0,"Platform":"Android/IOS"},"ServerVersion":2,"Time":")" +
             t + "\"," + user + "}"},
        {BuildGetMessages(kUser, now),
         R"({"Command":"GET_MESSAGES","Data":"","ServerVersion":2,"Time":")" + t + "\"," + user +
             "}"},
        {BuildSendMessage(kUser, 9, "hi", "2024-01-02 03:04:05", now),
         R"({"Command":"SEND_MESSAGE","Data":{"Message":"hi","MessageId":0,"State":0,)"
         R"("Tag":"2024-01-02 03:04:05","ToUserId":"9","Type":0},"ServerVersion":2,"Time":")" +
             t + "\"," + user + "}"},
        {BuildUpdateWatchedState(kUser, 9),
         R"({"Command":"UPDATE_WATCHED_STATE","Data":{"FromUserId":"9"},"ServerVersion":2,)" +
             user + "}"},
        {BuildPlaybackState("dev", "PLAYING", "-1", stream, now),
         R"({"Command":"PLAYBACK_STATE","Data":{"ApplicationId":"com.tarvox.win32",)"
         R"("DeviceId":"dev","State":"PLAYING","StreamCode":"abc","StreamId":"42","UserId":"-1"},)"
         R"("ServerVersion":2,"Time":")" +
             t + "\"}"},
        {BuildUpdateStream(kUser, stream, now),
         R"({"Command":"UPDATE_STREAM","Data":{"StreamId":"abc"},"ServerVersion":2,"Time":")" + t +
             "\"," + user + "}"},
    };
    // Plain string equality, so any added whitespace, reordered key or changed number format (for
    // example ApplicationVersion 1.0 written as 1) fails.
    for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(MessagingProtocol, LogoutIsTheSameForEveryUserAndTextsStayUtf8) {
    EXPECT_EQ(BuildLogout(), R"({"Command":"LOGOUT","ServerVersion":2})");
    // Characters outside ASCII leave as raw UTF-8, quotes and controls escaped.
    const std::string text = "Xin chào \"bạn\" 👋\n";
    std::string built = BuildSendMessage(kUser, 3, text, "2024-01-02 03:04:05", 0);
    EXPECT_NE(built.find("Xin chào \\\"bạn\\\" 👋\\n"), std::string::npos) << built;
    // Parsing the built command back must return the original text exactly, trailing newline
    // included.
    auto back = ParseJsonText(built);
    ASSERT_TRUE(back);
    EXPECT_EQ(JsonScalarText(MemberObject(*back, "Data"), "Message", ""), text);
}

TEST(MessagingProtocol, TimeTexts) {
    const std::time_t now = std::time(nullptr);
    const std::string t = TimeText(now);
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})"))) << t;
    // The round trip is exact because std::time_t here has whole-second resolution, the same
    // resolution the text format carries.
    EXPECT_EQ(ParseTimeText(t), now);
    // A message time and a tag with the same text compare equal.
    EXPECT_EQ(ParseTimeText("2015-03-07 21:05:09"), ParseTimeText("2015-03-07 21:05:09"));
    // Texts one second apart differ by exactly 1, so the parsed value is in plain seconds.
    EXPECT_EQ(ParseTimeText("2015-03-07 21:05:10") - ParseTimeText("2015-03-07 21:05:09"), 1);
    // An empty text, words, a date with no time and slash separators all give 0, the failure
    // value.
    for (const char* bad : {"", "yesterday", "2015-03-07", "2015/03/07 21:05:09"}) {
        EXPECT_EQ(ParseTimeText(bad), 0) << bad;
    }
}

// Wire times are UTC on both sides, whatever zone either machine is in: a
// time the server wrote reads as the same moment everywhere.
TEST(MessagingProtocol, TimeTextsAreUtcInEveryZone) {
    for (const char* zone : {"UTC", "Asia/Tokyo", "America/Los_Angeles", "Asia/Kolkata"}) {
        SCOPED_TRACE(zone);
        // The zone applies to one iteration only; the list mixes positive, negative and half-hour
        // offsets, and each must give the same epoch second in both directions.
        test::ScopedTimeZone tz(zone);
        EXPECT_EQ(ParseTimeText("2024-03-02 03:39:00"), 1709350740);
        EXPECT_EQ(TimeText(1709350740), "2024-03-02 03:39:00");
        EXPECT_EQ(ParseTimeText("2024-07-01 23:30:00"), 1719876600);  // summer time changes nothing
    }
}

TEST(MessagingProtocol, LenientReadingNeverThrows) {
    auto v = ParseJsonText(R"({"a":"12","b":7,"c":[1],"d":{"x":1},"e":"x1","f":true,"g":2.5})");
    ASSERT_TRUE(v);
    // MemberInt accepts a number or a digit-only string ("12"); an array, a string with a
    // non-digit ("x1") and a boolean all give the default.
    EXPECT_EQ(MemberInt(*v, "a", -1), 12);
    EXPECT_EQ(MemberInt(*v, "b", -1), 7);
    EXPECT_EQ(MemberInt(*v, "c", -1), -1);
    EXPECT_EQ(MemberInt(*v, "e", -1), -1);
    EXPECT_EQ(MemberInt(*v, "f", -1), -1);
    EXPECT_EQ(MemberInt(*v, "missing", 5), 5);
    // Numbers come back as text ("7", "2.5"), but an object member gives the default instead.
    EXPECT_EQ(JsonScalarText(*v, "b", ""), "7");
    EXPECT_EQ(JsonScalarText(*v, "d", "def"), "def");
    EXPECT_EQ(JsonScalarText(*v, "g", ""), "2.5");
    EXPECT_TRUE(MemberObject(*v, "d").isObject());
    // A member that is not an object yields a null value rather than throwing.
    EXPECT_TRUE(MemberObject(*v, "a").isNull());
    EXPECT_EQ(JsonScalarText(Json::Value("not an object"), "a", "x"), "x");
    // A failed parse yields an empty result, while a leading // comment is accepted.
    EXPECT_FALSE(ParseJsonText("not json"));
    EXPECT_FALSE(ParseJsonText(""));
    EXPECT_TRUE(ParseJsonText("// comment\n{}"));
}

TEST(MessagingProtocol, ConfiguredAddressSelectsTransport) {
    struct Case {
        std::string host;
        int port;
        MessagingAddress expected;
    } cases[] = {
        {"chat.example.org", 8888, {"chat.example.org", 8888, false}},
        {"ws://chat.example.org", 9000, {"chat.example.org", 9000, false}},
        {"wss://chat.example.org", 443, {"chat.example.org", 443, true}},
        {"wss://chat.example.org/socket", 8443, {"chat.example.org", 8443, true}},
        {"chat.example.org", 0, {"chat.example.org", 8888, false}},
        {"chat.example.org", 70000, {"chat.example.org", 8888, false}},
    };
    for (const Case& c : cases) {
        MessagingAddress a = ParseMessagingAddress(c.host, c.port);
        EXPECT_EQ(a.host, c.expected.host) << c.host;
        EXPECT_EQ(a.port, c.expected.port) << c.host;
        EXPECT_EQ(a.tls, c.expected.tls) << c.host;
    }
}

// The playback reports leave only with a connection and a stream code; the
// stream update goes first and only for a signed-in user.
TEST(MessagingProtocol, PlaybackReportsNeedAConnectionAndACode) {
    const PlayingStream coded{"42", "abc"};
    const PlayingStream uncoded{"42", ""};
    // Without a connection, both helpers report false.
    EXPECT_FALSE(ReportPlaybackState(nullptr, "dev", "PLAYING", "-1", coded));
    EXPECT_FALSE(ReportStreamConnecting(nullptr, "dev", &kUser, coded));

    test::RawPeer peer;
    MessagingConnection connection(nullptr, "127.0.0.1", peer.Port());
    // An empty stream code is refused even with a live connection.
    EXPECT_FALSE(ReportPlaybackState(&connection, "dev", "PLAYING", "7", uncoded));
    EXPECT_FALSE(ReportStreamConnecting(&connection, "dev", &kUser, uncoded));
    // With a signed-in user this sends UPDATE_STREAM first, then PLAYBACK_STATE "CONNECTING"
    // carrying the user's id "7"; the trailing 0 is the time, so the expectations can be built
    // with the same value.
    EXPECT_TRUE(ReportStreamConnecting(&connection, "dev", &kUser, coded, 0));
    // Without a user only the playback state goes out, with user id "-1".
    EXPECT_TRUE(ReportStreamConnecting(&connection, "dev", nullptr, coded, 0));
    // An empty user id is also sent as "-1".
    EXPECT_TRUE(ReportPlaybackState(&connection, "dev", "BUFFERING", "", coded, 0));
    // Four messages in the expected order also show that the refused calls put nothing ahead of
    // them.
    ASSERT_TRUE(test::WaitFor([&] { return peer.Received().size() == 4; }));
    auto got = peer.Received();
    EXPECT_EQ(got[0], BuildUpdateStream(kUser, coded, 0));
    EXPECT_EQ(got[1], BuildPlaybackState("dev", "CONNECTING", "7", coded, 0));
    EXPECT_EQ(got[2], BuildPlaybackState("dev", "CONNECTING", "-1", coded, 0));
    EXPECT_EQ(got[3], BuildPlaybackState("dev", "BUFFERING", "-1", coded, 0));
    connection.Close();
}

}  // namespace
}  // namespace tvx
