/*
 * Searches page text for a stream address in two passes over one normalised copy. FindAbsolute
 * tests each "://" for a streaming scheme or an http(s) path with a media extension. Only when
 * that finds nothing does FindRelative resolve the first quoted relative path with a media
 * extension against the page address, through ResolveAddress. Normalise runs once before both
 * passes, so escaped slashes and ampersands match as plain ones. The helpers keep no state; the
 * only shared data are the constant scheme and extension tables.
 */
#include "server/StreamFinder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tvx::server {

namespace {

// IsStreamScheme compares these after lower-casing, so every entry must stay lower-case.
constexpr std::array<std::string_view, 11> kStreamSchemes = {
    "rtmp", "rtmps", "rtmpe", "rtmpt", "rtsp", "rtsps", "mms", "mmsh", "srt", "udp", "rtp"};
// EndsWithNoCase lower-cases only the text side, so these suffixes must stay lower-case or they
// never match.
constexpr std::array<std::string_view, 17> kMediaExtensions = {
    ".m3u8", ".m3u", ".mpd", ".f4m", ".flv", ".mp4", ".m4v", ".ts", ".mkv",
    ".webm", ".mov", ".avi", ".wmv", ".asf", ".mp3", ".aac", ".ogg"};

// Lower-cases byte by byte through unsigned char, so bytes above 0x7F reach tolower as valid
// non-negative values.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// One pass over the text: every occurrence of `from` (left to right, not
// overlapping) becomes `to`.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    // `from` must not be empty: an empty pattern is found at every position and the loop never
    // advances. With no match the text is left untouched and nothing is allocated. Example:
    // "a\\/b\\/c" with "\\/" to "/" becomes "a/b/c".
    std::size_t pos = text.find(from);
    if (pos == std::string::npos) return;
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (; pos != std::string::npos; pos = text.find(from, copied)) {
        out.append(text, copied, pos - copied);
        out.append(to);
        // The search resumes after the replaced match, so replacements are never rescanned:
        // "&amp;amp;" becomes "&amp;", not "&".
        copied = pos + from.size();
    }
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

// Accepts every byte above space except DEL and the listed delimiters. Bytes of non-ASCII text
// therefore count as address characters, and a run stops at whitespace, quotes, brackets or
// control bytes.
bool IsAddressChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '`' &&
           c != '\\' && c != '(' && c != ')' && c != '{' && c != '}' && c != '|' && c != '^';
}

// The characters a scheme may hold before "://".
bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Example: "A.M3U8" ends with ".m3u8".
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    std::string_view tail = text.substr(text.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
}

// Whether `path` (an address without its query and fragment) names a media file.
bool PathHasMediaExtension(std::string_view path) {
    return std::any_of(kMediaExtensions.begin(), kMediaExtensions.end(), [&](std::string_view ext) {
        // The path must be strictly longer than the extension, so a bare ".mp4" with nothing
        // before the dot does not count.
        return path.size() > ext.size() && EndsWithNoCase(path, ext);
    });
}

bool HasMediaExtension(std::string_view address) {
    // Query and fragment are cut first, so "a.mp4?x=1" counts but "a.php?f=b.mp4" does not.
    return PathHasMediaExtension(address.substr(0, address.find_first_of("?#")));
}

// Longest scheme compared; every scheme we look for is shorter.
constexpr std::size_t kMaxScheme = 8;

bool IsStreamScheme(std::string_view scheme) {
    // Longer text cannot be on the list, so it is refused before Lower copies it.
    if (scheme.size() > kMaxScheme) return false;
    std::string s = Lower(scheme);
    return std::find(kStreamSchemes.begin(), kStreamSchemes.end(), s) != kStreamSchemes.end();
}

bool IsWebScheme(std::string_view scheme) {
    return scheme.size() <= kMaxScheme && (Lower(scheme) == "http" || Lower(scheme) == "https");
}

// The end of an address that ends at `end`, without trailing punctuation.
std::size_t TrimmedEnd(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start &&
           std::string_view(".,;:!?").find(text[end - 1]) != std::string_view::npos) {
        --end;
    }
    return end;
}

std::string Normalise(std::string_view content) {
    std::string text(content);
    ReplaceAll(text, "\\/", "/");
    ReplaceAll(text, "\\u0026", "&");
    ReplaceAll(text, "\\u002F", "/");
    ReplaceAll(text, "\\u002f", "/");
    ReplaceAll(text, "&amp;", "&");
    return text;
}

// Every "://" is a candidate. The work per candidate is constant (amortised):
// candidates inside one run of address characters share the run's end, its
// trimmed end and the position of its first '?' or '#', so each run is
// scanned once however many "://" it holds.
std::optional<std::string> FindAbsolute(const std::string& text) {
    std::size_t runEnd = 0;       // end of the address run that holds the last candidate
    std::size_t trimmedEnd = 0;   // runEnd without trailing punctuation
    std::size_t queryAt = 0;      // first '?' or '#' at or after the candidate, or trimmedEnd
    std::size_t schemeFloor = 0;  // a scheme never reaches back before this
    // Each search resumes after the previous "://", so candidates never overlap.
    for (auto pos = text.find("://"); pos != std::string::npos; pos = text.find("://", pos + 3)) {
        std::size_t start = pos;
        while (start > schemeFloor && IsSchemeChar(text[start - 1])) --start;
        schemeFloor = pos + 3;
        if (start == pos || !std::isalpha(static_cast<unsigned char>(text[start]))) continue;
        // A candidate at or past the cached run's end starts a new run. One inside the run reuses
        // runEnd, trimmedEnd and queryAt.
        if (pos + 3 >= runEnd) {
            runEnd = pos + 3;
            while (runEnd < text.size() && IsAddressChar(text[runEnd])) ++runEnd;
            // Nothing follows "://", so there is no address. runEnd stays at pos + 3, and the next
            // candidate starts a fresh run.
            if (runEnd == pos + 3) continue;
            trimmedEnd = TrimmedEnd(text, pos + 3, runEnd);
            queryAt = pos + 3;
        }
        std::string_view scheme = std::string_view(text).substr(start, pos - start);
        bool stream = IsStreamScheme(scheme);
        if (!stream && IsWebScheme(scheme)) {
            // queryAt only moves forward within a run, so later candidates in the same run
            // continue the scan where the last one stopped.
            if (queryAt < pos + 3) queryAt = pos + 3;
            while (queryAt < trimmedEnd && text[queryAt] != '?' && text[queryAt] != '#') ++queryAt;
            std::size_t pathEnd = std::min(queryAt, trimmedEnd);
            stream = PathHasMediaExtension(std::string_view(text).substr(start, pathEnd - start));
        }
        // The returned address always ends at the run's trimmed end.
        if (stream && trimmedEnd > start) return text.substr(start, trimmedEnd - start);
    }
    return std::nullopt;
}

std::optional<std::string> FindRelative(const std::string& text, std::string_view pageUrl) {
    // Without a scheme in the page address, ResolveAddress could not build an absolute result, so
    // the relative pass is skipped.
    if (pageUrl.find("://") == std::string_view::npos) return std::nullopt;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char quote = text[pos];
        if (quote != '"' && quote != '\'') continue;
        auto close = text.find(quote, pos + 1);
        // An unmatched quote ends the search, since no closed pair can follow it.
        if (close == std::string::npos) break;
        std::string_view inside = std::string_view(text).substr(pos + 1, close - pos - 1);
        // Text holding "://" was already judged by FindAbsolute. Text of 2048 bytes or more, or
        // with a non-address character, is not taken as a path.
        bool plain = !inside.empty() && inside.size() < 2048 &&
                     std::all_of(inside.begin(), inside.end(), IsAddressChar) &&
                     inside.find("://") == std::string_view::npos;
        if (plain && HasMediaExtension(inside)) return ResolveAddress(pageUrl, inside);
        // The scan continues after the closing quote, so that quote never opens another pair.
        pos = close;
    }
    return std::nullopt;
}

}  // namespace

std::string ResolveAddress(std::string_view base, std::string_view ref) {
    if (ref.find("://") != std::string_view::npos) return std::string(ref);
    auto schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(ref);
    std::string_view scheme = base.substr(0, schemeEnd);
    if (ref.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(ref);
    auto authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
    std::string_view origin = base.substr(0, authorityEnd);
    if (!ref.empty() && ref.front() == '/') return std::string(origin) + std::string(ref);
    std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view("/") : base.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
    auto slash = path.rfind('/');
    std::string dir =
        slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    return std::string(origin) + dir + std::string(ref);
}

std::string DecrypterPageUrl(std::string_view link) {
    constexpr std::string_view marker = "decryptUrl=";
    auto at = link.find(marker);
    if (at != std::string_view::npos) {
        auto start = at + marker.size();
        auto end = link.find(' ', start);
        return std::string(link.substr(start, end == std::string_view::npos ? end : end - start));
    }
    auto space = link.find(' ');
    if (space == std::string_view::npos || space == 0) return std::string(link);
    return std::string(link.substr(0, space));
}

std::optional<std::string> FindStreamAddress(std::string_view content, std::string_view pageUrl) {
    std::string text = Normalise(content);
    // Any absolute match wins, even one that appears later in the page than a relative path.
    if (auto absolute = FindAbsolute(text)) return absolute;
    return FindRelative(text, pageUrl);
}

}  // namespace tvx::server
