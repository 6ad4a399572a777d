// Text and time helpers: conversions, service times, message and
// conversation times around today, durations, the seek bar texts and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/text/TextFormat.h"
#include "support/ScopedTimeZone.h"

namespace tvx {
namespace {

using test::ScopedTimeZone;

// "Today" as a local date.
TextClock Today(int year = 2024, int month = 3, int day = 2) {
    TextClock c;
    c.year = year;
    c.month = month;
    c.day = day;
    return c;
}

TEST(TextConversion, Utf8AndWideRoundTrip) {
    const std::string utf8 =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5";
    const QString wide = Utf8ToWide(utf8);
    EXPECT_EQ(wide.size(), 11);  // the emoji is a surrogate pair
    EXPECT_EQ(WideToUtf8(wide), utf8);
    EXPECT_TRUE(Utf8ToWide("").isEmpty());
    EXPECT_EQ(WideToUtf8(QString()), "");

    char16_t buffer[8];
    for (auto& c : buffer) c = u'#';
    EXPECT_FALSE(Utf8ToWideBuffer("", buffer, 8));
    EXPECT_EQ(buffer[0], u'#');  // untouched
    EXPECT_TRUE(Utf8ToWideBuffer("abc", buffer, 8));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_TRUE(Utf8ToWideBuffer("abcdefghijk", buffer, 8));  // cut to fit
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    EXPECT_TRUE(Utf8ToWideBuffer("abcdef\xF0\x9F\x8E\xA5", buffer, 8));
    EXPECT_EQ(std::u16string(buffer), u"abcdef");  // no half surrogate pair

    EXPECT_EQ(Utf8ToNewWide(""), nullptr);
    const auto copy = Utf8ToNewWide("\xC3\xA9t\xC3\xA9");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy.get()), u"\u00e9t\u00e9");
    EXPECT_STREQ(CopyToNewNarrow("rtmp://x").get(), "rtmp://x");
    EXPECT_STREQ(CopyToNewNarrow("").get(), "");
}

// The service writes UTC: its texts are the same moment in every zone.
TEST(ParseServiceTime, ReadsUtcInEveryZone) {
    for (const char* zone : {"UTC", "Europe/Berlin", "Asia/Tokyo", "America/Los_Angeles"}) {
        SCOPED_TRACE(zone);
        ScopedTimeZone tz(zone);
        EXPECT_EQ(ParseServiceTime("2015-03-07 21:05:00"), 1425762300);
        EXPECT_EQ(ParseServiceTime("2015-07-01 12:00:00"), 1435752000);  // no summer shift
        EXPECT_EQ(ParseServiceTime(""), 0);
        EXPECT_EQ(ParseServiceTime("garbage"), 0);
        EXPECT_EQ(ParseServiceTime("2015"), 1420070400);  // only the year was read
    }
}

TEST(TextClock, TodayIsTheLocalDateOfTheStart) {
    const struct {
        const char* zone;
        std::int64_t now;
        int year, month, day;
    } cases[] = {
        {"UTC", 1709413500, 2024, 3, 2},                  // 2024-03-02 21:05 UTC
        {"Asia/Tokyo", 1709413500, 2024, 3, 3},           // 06:05 on the 3rd there
        {"America/Los_Angeles", 1709350740, 2024, 3, 1},  // 03:39 UTC is 19:39 the day before
        {"Pacific/Kiritimati", 1704056400, 2024, 1, 1},   // 21:00 UTC on Dec 31 is New Year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone tz(c.zone);
        InitTextClock(c.now);
        const TextClock clock = CurrentTextClock();
        EXPECT_EQ(clock.year, c.year);
        EXPECT_EQ(clock.month, c.month);
        EXPECT_EQ(clock.day, c.day);
    }
}

// Every shown time is the local time of the moment, and the today /
// yesterday / year rules compare local dates.
TEST(MessageAndConversationTime, LocalTimeOfTheMomentInEachZone) {
    const struct {
        const char* zone;
        TextClock today;  // a local date
        std::int64_t time;
        const char* message;
        const char* conversation;
    } cases[] = {
        // A message sent at 03:39 UTC, read on a machine in UTC (never 07:27).
        {"UTC", Today(), 1709350740, "Today 03:39", "03:39"},
        {"UTC", Today(), 1709413500, "Today 21:05", "21:05"},
        {"UTC", Today(), 1709337600, "Today 00:00", "00:00"},             // first minute
        {"UTC", Today(), 1709287200, "03-01 10:00", "Yesterday"},         // the day before
        {"UTC", Today(2024, 3, 1), 1709249400, "02-29 23:30", "02/29"},   // last month's end
        {"UTC", Today(2024, 3, 30), 1709287200, "03-01 10:00", "03/01"},  // earlier this month
        {"UTC", Today(), 1704067140, "2023-12-31 23:59", "2023/12/31"},   // another year
        {"Asia/Tokyo", Today(), 1709350740, "Today 12:39", "12:39"},      // UTC+9
        {"Asia/Tokyo", Today(), 1709413500, "03-03 06:05", "03/03"},      // the 3rd there
        {"Asia/Tokyo", Today(2024, 3, 3), 1709413500, "Today 06:05", "06:05"},
        // Los Angeles (UTC-8): 03:39 UTC on the 2nd is 19:39 on the 1st.
        {"America/Los_Angeles", Today(2024, 3, 1), 1709350740, "Today 19:39", "19:39"},
        {"America/Los_Angeles", Today(), 1709350740, "03-01 19:39", "Yesterday"},
        // New Year's Eve in UTC is already the new year in Kiritimati (UTC+14).
        {"Pacific/Kiritimati", Today(2024, 1, 1), 1704056400, "Today 11:00", "11:00"},
        {"UTC", Today(2024, 1, 1), 1704056400, "2023-12-31 21:00", "2023/12/31"},
        // Summer time counts: 12:00 UTC in July is 14:00 in Berlin.
        {"Europe/Berlin", Today(2024, 7, 1), 1719835200, "Today 14:00", "14:00"},
        {"Asia/Kolkata", Today(2024, 7, 1), 1719835200, "Today 17:30", "17:30"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone tz(c.zone);
        SetTextClock(c.today);
        EXPECT_EQ(MessageTime(c.time), c.message) << c.time;
        EXPECT_EQ(ConversationTime(c.time), c.conversation) << c.time;
    }
}

TEST(LocalTimeText, AServiceTimeShowsAsLocalTimeAndOtherTextsStay) {
    const struct {
        const char* zone;
        const char* service;
        const char* shown;
    } cases[] = {
        {"UTC", "2024-03-02 03:39:00", "2024-03-02 03:39:00"},
        {"Asia/Tokyo", "2024-03-02 03:39:00", "2024-03-02 12:39:00"},
        {"America/Los_Angeles", "2024-03-02 03:39:00", "2024-03-01 19:39:00"},
        {"Europe/Berlin", "2024-07-01 12:00:00", "2024-07-01 14:00:00"},
        {"Asia/Tokyo", "", ""},
        {"Asia/Tokyo", "N/A", "N/A"},
        {"Asia/Tokyo", "2024-03-02", "2024-03-02"},  // a bare date has no moment to move
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone tz(c.zone);
        EXPECT_EQ(LocalTimeText(QString::fromLatin1(c.service)), QString::fromLatin1(c.shown));
    }
}

TEST(Duration, Table) {
    const struct {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "00:00"},    {59, "00:59"},        {60, "01:00"},     {307, "05:07"},
        {3599, "59:59"}, {3600, "1:00:00"},    {3605, "1:00:05"}, {36000, "10:00:00"},
        {-5, "00:00"},   {359999, "99:59:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(Duration(c.seconds), c.text) << c.seconds;
}

TEST(PositionText, PositionMatchesTheDurationsFieldsAndIgnoresValuesAbove36000) {
    PositionText t;
    EXPECT_EQ(t.DurationText(), "00:00");
    EXPECT_EQ(t.Position(), "00:00");

    ASSERT_TRUE(t.SetDuration(3725));
    EXPECT_EQ(t.DurationText(), "1:02:05");
    ASSERT_TRUE(t.SetPosition(65));
    EXPECT_EQ(t.Position(), "0:01:05");
    ASSERT_TRUE(t.SetPosition(3700));
    EXPECT_EQ(t.Position(), "1:01:40");

    EXPECT_FALSE(t.SetPosition(36001));
    EXPECT_EQ(t.Position(), "1:01:40");
    EXPECT_FALSE(t.SetDuration(36001));
    EXPECT_EQ(t.DurationText(), "1:02:05");
    EXPECT_EQ(t.DurationSeconds(), 3725);
    ASSERT_TRUE(t.SetPosition(36000));
    EXPECT_EQ(t.Position(), "10:00:00");

    ASSERT_TRUE(t.SetDuration(600));
    ASSERT_TRUE(t.SetPosition(65));
    EXPECT_EQ(t.Position(), "01:05");
    ASSERT_TRUE(t.SetDuration(3600));
    ASSERT_TRUE(t.SetPosition(0));
    EXPECT_EQ(t.Position(), "0:00:00");
}

TEST(ShortName, CutsAt20CharactersAnd98) {
    EXPECT_EQ(ShortName(""), "");
    EXPECT_EQ(ShortName(QString(20, 'a')), QString(20, 'a'));
    EXPECT_EQ(ShortName(QString(21, 'b')), QString(20, 'b') + "...");
    EXPECT_EQ(ShortName(QString(500, 'c')), QString(20, 'c') + "...");
    EXPECT_EQ(ShortName(QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC")),
              QString::fromUtf8("\xE6\x97\xA5\xE6\x9C\xAC"));
}

}  // namespace
}  // namespace tvx
