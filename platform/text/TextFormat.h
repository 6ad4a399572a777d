// Text and time helpers shared by the panels, the service client and the
// dialogs: UTF-8 <-> UTF-16 conversion, the service's date-time texts, times
// of messages and conversations relative to "today", play durations and
// shortened names.
//
// The service writes its times in UTC; every time is shown as the local time
// of that moment in the system's time zone (TZ), and "today" is the local
// date of the program's start, fixed by InitTextClock (or set by tests with
// SetTextClock). Set it on the main thread before other threads run;
// afterwards every function here may be called from any thread.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace tvx {

// --- Conversions (UTF-8 on the service side, UTF-16 in the UI) ---

QString Utf8ToWide(std::string_view text);
std::string WideToUtf8(const QString& text);

// Writes the converted text and a terminating zero into `buffer` (capacity
// `capacity` char16_t units, the text cut to fit). Returns false for an
// empty input (or a zero capacity) and leaves the buffer untouched.
bool Utf8ToWideBuffer(std::string_view text, char16_t* buffer, std::size_t capacity);

// A newly allocated zero-terminated wide copy, owned by the caller; null for
// an empty input.
std::unique_ptr<char16_t[]> Utf8ToNewWide(std::string_view text);

// A newly allocated zero-terminated copy, owned by the caller.
std::unique_ptr<char[]> CopyToNewNarrow(std::string_view text);

// --- Clock ---

struct TextClock {
    // The local calendar date of the program's start: "today".
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
};

// Fixes "today" as the local date of `now` (seconds since 1970).
void InitTextClock(std::int64_t now = static_cast<std::int64_t>(std::time(nullptr)));
// Sets the clock directly (tests).
void SetTextClock(const TextClock& clock);
TextClock CurrentTextClock();

// --- Times ---

// "YYYY-MM-DD hh:mm:ss" as UTC (the service's clock) -> seconds since 1970.
// An empty text gives 0. Of a text that does not match, the fields that were
// read are used and the rest count as zero (month and day as 1); a text with
// no number at all gives 0. The messaging protocol's ParseTimeText
// (messaging/MessagingProtocol.h) reads the same form but needs all six
// fields: it parses wire values, this one texts shown to the user, where a
// partial date is better than none.
std::int64_t ParseServiceTime(std::string_view text);

// A service time text ("YYYY-MM-DD hh:mm:ss", UTC) as the same form in local
// time; any other text (empty, partial, "N/A") comes back unchanged.
QString LocalTimeText(const QString& serviceText);

// The local calendar date of a moment; false when the system cannot tell.
bool LocalDate(std::int64_t seconds, int& year, int& month, int& day);

// Local time of the moment: "2015-03-07 21:05" in another year, "Today
// 21:05" today, "03-07 21:05" otherwise.
std::string MessageTime(std::int64_t seconds);

// Local time of the moment: "2015/03/07" in another year; in this month "21:05" today, "Yesterday"
// the day before, "03/06" otherwise; "02/28" in another month of this year.
std::string ConversationTime(std::int64_t seconds);

// "05:07", "00:00", "1:00:05". Negative values count as 0.
QString Duration(std::int64_t seconds);

// The seek bar's texts: the duration and the position with the same number
// of fields ("0:01:05" against "1:02:05"). Values above 36,000 seconds are
// ignored and leave the texts unchanged. Owned by one thread.
class PositionText {
public:
    static constexpr std::int64_t kMaxSeconds = 36000;

    // Returns false (texts unchanged) for values above kMaxSeconds.
    bool SetDuration(std::int64_t seconds);
    bool SetPosition(std::int64_t seconds);

    const QString& DurationText() const { return durationText_; }
    const QString& Position() const { return positionText_; }
    std::int64_t DurationSeconds() const { return duration_; }

private:
    std::int64_t duration_ = 0;
    QString durationText_ = QStringLiteral("00:00");
    QString positionText_ = QStringLiteral("00:00");
};

// Cut to 98 characters; above 20 characters the first 20 followed by "...".
QString ShortName(const QString& text);

}  // namespace tvx
