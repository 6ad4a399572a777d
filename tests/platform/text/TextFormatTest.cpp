// Text and time helpers: conversions, service times, message and
// conversation times around today, durations, the seek bar texts and names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/text/TextFormat.h"

namespace tvx {
namespace {

// Sets TZ for one test and restores it.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTimeZone() {
        if (hadOld_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string saved_;
    bool hadOld_ = false;
};

// 2024-03-02 (UTC) is "today"; the display offset is zero unless a case says so.
TextClock Today(int offsetMinutes = 0, int year = 2024, int month = 3, int day = 2) {
    TextClock c;
    c.displayOffsetMinutes = offsetMinutes;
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

TEST(ParseServiceTime, ReadsLocalTimeWithTheSystemsDaylightRules) {
    {
        ScopedTimeZone tz("UTC");
        EXPECT_EQ(ParseServiceTime("2015-03-07 21:05:00"), 1425762300);
        EXPECT_EQ(ParseServiceTime(""), 0);
        EXPECT_EQ(ParseServiceTime("garbage"), 0);
        EXPECT_EQ(ParseServiceTime("2015"), 1420070400);  // only the year was read
    }
    {
        ScopedTimeZone tz("Europe/Berlin");
        EXPECT_EQ(ParseServiceTime("2015-07-01 12:00:00"), 1435744800);  // summer: UTC+2
        EXPECT_EQ(ParseServiceTime("2015-01-01 12:00:00"), 1420110000);  // winter: UTC+1
    }
}

TEST(TextClock, StartDateIsTheUtcDateAndTheOffsetUsesTheStandardBias) {
    {
        ScopedTimeZone tz("UTC");
        InitTextClock(1709413500);  // 2024-03-02 21:05 UTC
        const TextClock c = CurrentTextClock();
        EXPECT_EQ(c.displayOffsetMinutes, -228);
        EXPECT_EQ(c.year, 2024);
        EXPECT_EQ(c.month, 3);
        EXPECT_EQ(c.day, 2);
    }
    {
        ScopedTimeZone tz("Asia/Tokyo");  // UTC+9: the local date is already the 3rd
        InitTextClock(1709413500);
        const TextClock c = CurrentTextClock();
        EXPECT_EQ(c.displayOffsetMinutes, -540 - 228);
        EXPECT_EQ(c.day, 2);
    }
    {
        ScopedTimeZone tz("Europe/Berlin");
        InitTextClock(1435744800);  // summer time: the bias stays the standard one
        EXPECT_EQ(CurrentTextClock().displayOffsetMinutes, -60 - 228);
    }
}

TEST(MessageAndConversationTime, AroundTodayYesterdayAndMonthEnds) {
    const struct {
        TextClock today;
        std::int64_t time;
        const char* message;
        const char* conversation;
    } cases[] = {
        {Today(), 1709413500, "Today 21:05", "21:05"},                // today
        {Today(), 1709337600, "Today 00:00", "00:00"},                // today's first minute
        {Today(), 1709287200, "03-01 10:00", "Yesterday"},            // the day before
        {Today(0, 2024, 3, 1), 1709249400, "02-29 23:30", "02/29"},   // last day of last month
        {Today(0, 2024, 3, 30), 1709287200, "03-01 10:00", "03/01"},  // earlier this month
        {Today(), 1704067140, "2023-12-31 23:59", "2023/12/31"},      // another year
        {Today(-348), 1709409600, "03-03 01:48", "03/03"},            // shifted past midnight
        {Today(60), 1709337600, "03-01 23:00", "Yesterday"},          // shifted back a day
    };
    for (const auto& c : cases) {
        SetTextClock(c.today);
        EXPECT_EQ(MessageTime(c.time), c.message) << c.time;
        EXPECT_EQ(ConversationTime(c.time), c.conversation) << c.time;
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
