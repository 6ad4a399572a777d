/*
 * Converts text between UTF-8 and UTF-16, and turns service time texts and second counts into
 * display texts. UTC texts are read with sscanf and timegm, and moments are shown through
 * localtime_r. Day-relative texts compare against a process-wide "today" date, held under a mutex,
 * which InitTextClock or SetTextClock fills. PositionText builds on Duration to keep the seek-bar
 * texts aligned.
 */
#include "platform/text/TextFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace tvx {
namespace {

// Guarded by g_clockMutex; starts as 1970-01-01 until InitTextClock or SetTextClock runs.
std::mutex g_clockMutex;
TextClock g_clock;

// The calendar fields of the moment in the system's time zone.
bool DisplayTime(std::int64_t seconds, std::tm& out) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    // The reentrant localtime_r keeps these helpers usable from several threads at once.
    return localtime_r(&t, &out) != nullptr;
}

// "YYYY-MM-DD hh:mm:ss" read as UTC; `fields` tells how many numbers were
// read (0 when none).
std::int64_t ReadUtcText(std::string_view text, int& fields) {
    fields = 0;
    if (text.empty()) return 0;
    // The copy gives sscanf a zero-terminated string and caps how much of it is scanned.
    const std::string copy(text.substr(0, 256));
    // These defaults stand for the fields sscanf did not reach, so "2015-03" reads as 2015-03-01
    // 00:00:00.
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    fields = std::sscanf(copy.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &year, &month, &day, &hour,
                         &minute, &second);
    // sscanf returns EOF (negative) or 0 when no number matched; both become 0 fields.
    if (fields <= 0) {
        fields = 0;
        return 0;
    }
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm normalises out-of-range fields, so "2015-02-30" becomes March 2 here.
    const std::time_t t = timegm(&tm);
    return t == static_cast<std::time_t>(-1) ? 0 : static_cast<std::int64_t>(t);
}

std::string Format(const char* format, const std::tm& tm) {
    char text[200];
    // strftime returns 0 when the result does not fit, which gives an empty string.
    const std::size_t n = std::strftime(text, sizeof text, format, &tm);
    return std::string(text, n);
}

QString TwoDigits(std::int64_t value) {
    // Pads 0..9 with a leading zero, so 7 gives "07" and 42 gives "42".
    return value < 10 ? QStringLiteral("0%1").arg(value) : QString::number(value);
}

}  // namespace

QString Utf8ToWide(std::string_view text) {
    if (text.empty()) return {};
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string WideToUtf8(const QString& text) {
    if (text.isEmpty()) return {};
    return text.toUtf8().toStdString();
}

bool Utf8ToWideBuffer(std::string_view text, char16_t* buffer, std::size_t capacity) {
    if (text.empty() || capacity == 0 || !buffer) return false;
    const QString wide = Utf8ToWide(text);
    // One unit is kept for the terminator. For example, capacity 4 and a 6-unit text give n = 3,
    // which drops to 2 if unit 2 is a high surrogate.
    std::size_t n = std::min(static_cast<std::size_t>(wide.size()), capacity - 1);
    if (n > 0 && n < static_cast<std::size_t>(wide.size()) &&
        wide.at(static_cast<qsizetype>(n) - 1).isHighSurrogate())
        --n;  // never end on half a surrogate pair
    std::memcpy(buffer, wide.utf16(), n * sizeof(char16_t));
    buffer[n] = 0;
    return true;
}

std::unique_ptr<char16_t[]> Utf8ToNewWide(std::string_view text) {
    if (text.empty()) return nullptr;
    const QString wide = Utf8ToWide(text);
    auto copy = std::make_unique<char16_t[]>(static_cast<std::size_t>(wide.size()) + 1);
    std::memcpy(copy.get(), wide.utf16(), static_cast<std::size_t>(wide.size()) * sizeof(char16_t));
    copy[static_cast<std::size_t>(wide.size())] = 0;
    return copy;
}

std::unique_ptr<char[]> CopyToNewNarrow(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

void InitTextClock(std::int64_t now) {
    // tzset makes localtime_r pick up the current TZ, because POSIX does not require localtime_r
    // to read it itself.
    tzset();
    TextClock clock;
    const std::time_t t = static_cast<std::time_t>(now);
    std::tm local{};
    // If the conversion fails, the clock keeps its 1970-01-01 defaults.
    if (localtime_r(&t, &local)) {
        clock.year = local.tm_year + 1900;
        clock.month = local.tm_mon + 1;
        clock.day = local.tm_mday;
    }
    SetTextClock(clock);
}

void SetTextClock(const TextClock& clock) {
    std::lock_guard lock(g_clockMutex);
    g_clock = clock;
}

TextClock CurrentTextClock() {
    std::lock_guard lock(g_clockMutex);
    return g_clock;
}

std::int64_t ParseServiceTime(std::string_view text) {
    int fields = 0;
    return ReadUtcText(text, fields);
}

QString LocalTimeText(const QString& serviceText) {
    int fields = 0;
    const std::int64_t seconds = ReadUtcText(serviceText.trimmed().toStdString(), fields);
    if (fields != 6) return serviceText;
    // Only a real date and time moves ("02-30" or "25:00" stay as written).
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // A round trip through gmtime_r catches normalised inputs: "2015-02-30 10:00:00" formats back
    // as "2015-03-02 10:00:00", which differs from the text, so the text is returned unchanged.
    if (!gmtime_r(&t, &utc) ||
        Format("%Y-%m-%d %H:%M:%S", utc) != serviceText.trimmed().left(19).toStdString())
        return serviceText;
    std::tm tm{};
    if (!DisplayTime(seconds, tm)) return serviceText;
    return QString::fromStdString(Format("%Y-%m-%d %H:%M:%S", tm));
}

bool LocalDate(std::int64_t seconds, int& year, int& month, int& day) {
    std::tm tm{};
    if (!DisplayTime(seconds, tm)) return false;
    year = tm.tm_year + 1900;
    month = tm.tm_mon + 1;
    day = tm.tm_mday;
    return true;
}

std::string MessageTime(std::int64_t seconds) {
    std::tm tm{};
    if (!DisplayTime(seconds, tm)) return {};
    const TextClock today = CurrentTextClock();
    // %R is %H:%M. Only the year decides between the full date and the shorter forms.
    if (tm.tm_year + 1900 != today.year) return Format("%Y-%m-%d %R", tm);
    if (tm.tm_mon + 1 == today.month && tm.tm_mday == today.day) return Format("Today %R", tm);
    return Format("%m-%d %R", tm);
}

std::string ConversationTime(std::int64_t seconds) {
    std::tm tm{};
    if (!DisplayTime(seconds, tm)) return {};
    const TextClock today = CurrentTextClock();
    if (tm.tm_year + 1900 != today.year) return Format("%Y/%m/%d", tm);
    if (tm.tm_mon + 1 == today.month) {
        if (tm.tm_mday == today.day) return Format("%R", tm);
        // The day before is compared only within the same month, so the last day of the previous
        // month shows as "%m/%d".
        if (tm.tm_mday == today.day - 1) return "Yesterday";
    }
    return Format("%m/%d", tm);
}

QString Duration(std::int64_t seconds) {
    // Negative input is clamped to zero. For example, 3725 gives hours 1, minutes 2, secs 5 →
    // "1:02:05".
    seconds = std::max<std::int64_t>(seconds, 0);
    const std::int64_t hours = seconds / 3600;
    const std::int64_t minutes = (seconds % 3600) / 60;
    const std::int64_t secs = seconds % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(TwoDigits(minutes), TwoDigits(secs));
    return QStringLiteral("%1:%2").arg(TwoDigits(minutes), TwoDigits(secs));
}

bool PositionText::SetDuration(std::int64_t seconds) {
    if (seconds > kMaxSeconds) return false;
    duration_ = seconds;
    durationText_ = Duration(seconds);
    return true;
}

bool PositionText::SetPosition(std::int64_t seconds) {
    if (seconds > kMaxSeconds) return false;
    // Only the duration is stored, not the position. With a duration of an hour or more, a
    // position of 65 seconds becomes "0:" + "01:05" so that it lines up with "1:02:05".
    if (duration_ >= 3600 && seconds < 3600)
        positionText_ = QStringLiteral("0:") + Duration(seconds);
    else
        positionText_ = Duration(seconds);
    return true;
}

QString ShortName(const QString& text) {
    QString name = text.left(98);
    // For example, a 25-character name gives its first 20 characters followed by "...".
    if (name.size() > 20) return name.left(20) + QStringLiteral("...");
    return name;
}

}  // namespace tvx
