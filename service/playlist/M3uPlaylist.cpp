/*
 * Reads extended M3U channel lists into entries and writes stream records back out as such lists.
 * ReadM3u checks the size, the UTF-8 text and the kind (through ClassifyPlaylist), then walks the
 * lines again with ForEachLine. On that walk a parsed #EXTINF line (ParseExtInf) and an #EXTGRP
 * line wait for the next address line, which Resolve turns into an absolute address or rejects.
 * The helpers hold no state of their own; the state of a read (the pending #EXTINF, the pending
 * group and the set of addresses seen) lives only inside one ReadM3u call. WriteM3u goes the other
 * way, flattening quotes and line ends so that each record stays two lines.
 */
#include "service/playlist/M3uPlaylist.h"

#include <QSet>
#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <string>

namespace tvx {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Compares ASCII letters without regard to case, while every other byte, UTF-8 included, must
// match exactly; with a length test on the caller's side it serves as case-insensitive equality.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
        if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
        if (a != b) return false;
    }
    return true;
}

// Strips spaces, tabs and a stray CR from both ends; other whitespace, such as a non-breaking
// space, stays.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Drops the mark only when it is the very first bytes; a mark later in the text is left as data.
std::string_view WithoutBom(std::string_view bytes) {
    if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
    return bytes;
}

// Calls `line` for every line, without its end (LF, CRLF or a lone CR).
template <typename F>
void ForEachLine(std::string_view text, F&& line) {
    // Trace for "a\r\nb\rc\n": the lines are a, b and c. A final line end gives no empty last
    // line, but two line ends in a row give an empty one, which callers skip after Trim. Empty
    // text gives no call at all.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        line(text.substr(start, end - start));
        // A CR followed by LF is one line end; skipping the LF here keeps CRLF from yielding an
        // extra empty line.
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() &&
            text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
}

QString Text(std::string_view s) {
    // Invalid UTF-8 would become replacement characters here rather than fail; ReadM3u rejects
    // such input before it gets this far.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The attributes and the title of an #EXTINF line (after the colon).
struct ExtInf {
    QString title, tvgId, tvgName, logo, group, language;
};

// Walks the text with one index: the duration word, then key=value pairs, up to the first comma
// outside a quoted value, after which everything, commas included, is the title. Trace for `-1
// tvg-id="n1" group-title=News,News One`: the duration -1 is skipped, tvgId is n1, group is News
// and the title is News One. Unknown keys are parsed and dropped.
ExtInf ParseExtInf(std::string_view rest) {
    ExtInf info;
    std::size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
    // The duration.
    while (i < rest.size() && !isSpace(rest[i]) && rest[i] != ',') ++i;
    // The duration is skipped, not kept; a comma right after it, as in "-1,Title", makes the first
    // pass of this loop return the title.
    for (;;) {
        while (i < rest.size() && isSpace(rest[i])) ++i;
        if (i >= rest.size()) return info;  // no title
        if (rest[i] == ',') {
            info.title = Text(Trim(rest.substr(i + 1)));
            return info;
        }
        const std::size_t keyStart = i;
        while (i < rest.size() && !isSpace(rest[i]) && rest[i] != ',' && rest[i] != '=') ++i;
        const std::string_view key = rest.substr(keyStart, i - keyStart);
        if (i >= rest.size() || rest[i] != '=') continue;  // a bare word: ignored
        ++i;
        std::string_view value;
        if (i < rest.size() && (rest[i] == '"' || rest[i] == '\'')) {
            const char quote = rest[i++];
            const std::size_t close = rest.find(quote, i);
            if (close == std::string_view::npos) {
                // An unclosed quote runs to the last comma, which starts the title.
                const std::size_t comma = rest.rfind(',');
                // Trace for `-1 tvg-name="A,B`: there is no closing quote and the last comma lies
                // after the quote, so the value is A and the title B. With no such comma the value
                // runs to the end and there is no title.
                const std::size_t end =
                    comma != std::string_view::npos && comma >= i ? comma : rest.size();
                value = rest.substr(i, end - i);
                i = end;
            } else {
                value = rest.substr(i, close - i);
                i = close + 1;
            }
        } else {
            const std::size_t valueStart = i;
            while (i < rest.size() && !isSpace(rest[i]) && rest[i] != ',') ++i;
            value = rest.substr(valueStart, i - valueStart);
        }
        // Values are trimmed, so `tvg-id=" n1 "` gives n1.
        const QString v = Text(Trim(value));
        // The size test makes each match exact, so `tvg-idx` or `tvg-` is ignored. Names match in
        // any case, and a repeated key keeps its last value.
        if (StartsWithNoCase(key, "tvg-id") && key.size() == 6)
            info.tvgId = v;
        else if (StartsWithNoCase(key, "tvg-name") && key.size() == 8)
            info.tvgName = v;
        else if (StartsWithNoCase(key, "tvg-logo") && key.size() == 8)
            info.logo = v;
        else if (StartsWithNoCase(key, "group-title") && key.size() == 11)
            info.group = v;
        else if (StartsWithNoCase(key, "tvg-language") && key.size() == 12)
            info.language = v;
    }
}

bool PlayableScheme(const QString& scheme) {
    // Only these schemes, which Resolve lower-cases before asking, count as openable network
    // addresses; any other scheme makes the line unsupported.
    static const QStringList kSchemes = {"http",  "https", "rtmp", "rtmps",
                                         "rtmpe", "rtsp",  "mms",  "mmsh"};
    return kSchemes.contains(scheme);
}

// The absolute form of an address or local path written in a list, or empty
// when it cannot be opened.
QString Resolve(const QString& written, const QUrl& base) {
    // Tolerant mode accepts common mistakes, such as unencoded spaces, that strict parsing would
    // reject.
    QUrl url(written, QUrl::TolerantMode);
    // A leading slash marks a local path; parsed as a URL it would be relative and would be joined
    // to the base instead.
    if (written.startsWith('/')) url = QUrl::fromLocalFile(written);
    if (url.isRelative()) {
        if (!base.isValid() || base.isRelative()) return {};
        url = base.resolved(url);
    }
    if (!url.isValid()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == "file") {
        // Only local files are opened: a file URL naming another host gives empty.
        if (!url.host().isEmpty() && url.host() != "localhost") return {};
        return url.toLocalFile();
    }
    // A network address without a host, such as `http:news`, is refused.
    if (!PlayableScheme(scheme) || url.host().isEmpty()) return {};
    // This encoded text is what ReadM3u stores and compares for duplicates.
    return url.toString(QUrl::FullyEncoded);
}

bool IsUtf8Text(std::string_view bytes) {
    // A NUL byte is valid UTF-8 but is taken here as a sign of binary data.
    if (bytes.find('\0') != std::string_view::npos) return false;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()))));
    // The decoded text is thrown away; only the decoder's error flag is used.
    return !decoder.hasError();
}

// A line of a list without a header counts as an address when it has a
// scheme, is an absolute path, or ends in a file extension.
bool LooksLikeAddress(std::string_view line) {
    if (line.find("://") != std::string_view::npos || line.front() == '/') return true;
    const std::size_t dot = line.rfind('.');
    if (dot == std::string_view::npos || dot + 1 == line.size()) return false;
    const std::string_view ext = line.substr(dot + 1);
    // The extension must be at most five ASCII letters or digits, so `clip.m3u8` counts but `v1.2
    // beta` does not.
    return ext.size() <= 5 && std::all_of(ext.begin(), ext.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

// A line starting with #EXT-X- marks HLS and outweighs everything else, even a header or addresses
// in the same text. Otherwise a header, any #EXTINF line or one address-like line makes a channel
// list.
PlaylistKind ClassifyPlaylist(std::string_view bytes) {
    bytes = WithoutBom(bytes);
    bool header = false, address = false, hls = false;
    ForEachLine(bytes, [&](std::string_view raw) {
        const std::string_view line = Trim(raw);
        if (line.empty()) return;
        if (line.front() == '#') {
            if (StartsWithNoCase(line, "#EXT-X-")) hls = true;
            if (StartsWithNoCase(line, "#EXTM3U") || StartsWithNoCase(line, "#EXTINF:"))
                header = true;
        } else if (LooksLikeAddress(line)) {
            address = true;
        }
    });
    if (hls) return PlaylistKind::Hls;
    if (header || address) return PlaylistKind::ChannelList;
    return PlaylistKind::NotAPlaylist;
}

PlaylistReadResult ReadM3u(std::string_view bytes, const QUrl& base) {
    PlaylistReadResult result;
    // The size is checked first, before the mark is dropped, so no oversize text is decoded; the
    // message gives the limit in MB, here 32.
    if (bytes.size() > kMaxPlaylistBytes) {
        result.error = QStringLiteral("The playlist is too large (more than %1 MB).")
                           .arg(kMaxPlaylistBytes >> 20);
        return result;
    }
    bytes = WithoutBom(bytes);
    if (!IsUtf8Text(bytes)) {
        result.error = QStringLiteral("The file is not a playlist: it is not UTF-8 text.");
        return result;
    }
    // This is a separate pass over the whole text that only decides whether to read it at all.
    switch (ClassifyPlaylist(bytes)) {
        case PlaylistKind::Hls:
            result.error = QStringLiteral("The file is an HLS stream, not a channel list.");
            return result;
        case PlaylistKind::NotAPlaylist:
            result.error = QStringLiteral("The file is not a playlist: it holds no address.");
            return result;
        case PlaylistKind::ChannelList:
            break;
    }

    QSet<QString> seen;
    ExtInf pending;
    bool havePending = false;
    QString groupLine;
    bool tooMany = false;
    // Each address line uses up the pending #EXTINF and #EXTGRP whether it is kept or not, so
    // neither carries over to a later line.
    ForEachLine(bytes, [&](std::string_view raw) {
        if (tooMany) return;
        const std::string_view line = Trim(raw);
        if (line.empty()) return;
        // Other comment lines, #EXTM3U included, are skipped. A second #EXTINF before an address
        // replaces the first.
        if (line.front() == '#') {
            if (StartsWithNoCase(line, "#EXTINF:")) {
                pending = ParseExtInf(line.substr(8));
                havePending = true;
            } else if (StartsWithNoCase(line, "#EXTGRP:")) {
                groupLine = Text(Trim(line.substr(8)));
            }
            return;
        }
        const QString written = Text(line);
        const QString url = Resolve(written, base);
        ExtInf info = havePending ? std::move(pending) : ExtInf{};
        havePending = false;
        pending = {};
        // group-title wins over #EXTGRP when both are given.
        const QString group = info.group.isEmpty() ? groupLine : info.group;
        groupLine.clear();
        // Unresolvable or unsupported lines are counted, not stored, and never enter the duplicate
        // set.
        if (url.isEmpty()) {
            ++result.unsupported;
            return;
        }
        // Duplicates are judged by the resolved address, so a relative line and its absolute twin
        // count as one; the first keeps its name and attributes.
        if (seen.contains(url)) {
            ++result.duplicates;
            return;
        }
        seen.insert(url);
        // The limit trips on the first new address beyond 100000. tooMany then stops all further
        // work in the walk, and the whole list is dropped below.
        if (result.entries.size() == kMaxPlaylistEntries) {
            tooMany = true;
            return;
        }
        PlaylistEntry entry;
        entry.url = url;
        entry.tvgId = info.tvgId;
        entry.tvgName = info.tvgName;
        // The last fallback is the line as written, not the resolved address.
        entry.name = !info.title.isEmpty()     ? info.title
                     : !info.tvgName.isEmpty() ? info.tvgName
                                               : written;
        // A logo that does not resolve is left empty; the entry is still kept.
        if (!info.logo.isEmpty()) entry.logo = Resolve(info.logo, base);
        entry.group = group;
        entry.language = info.language;
        result.entries.push_back(std::move(entry));
    });
    // The counts of duplicates and unsupported lines stay set even when the list is rejected.
    if (tooMany) {
        result.entries.clear();
        result.error =
            QStringLiteral("The playlist holds more than %1 entries.").arg(kMaxPlaylistEntries);
        return result;
    }
    if (result.entries.empty())
        result.error = QStringLiteral("The playlist holds no address the player can open.");
    return result;
}

// Unlike PlaylistImport::StreamFor, this keeps the tvg-id as the code and also the logo, and it
// uses the group as the language when no language is given.
Channel ChannelFromEntry(const PlaylistEntry& entry) {
    Channel c;
    c.Name = Channel::Bounded(entry.name, Channel::kName);
    c.URL = Channel::Bounded(entry.url, Channel::kURL);
    c.Code = Channel::Bounded(entry.tvgId, Channel::kCode);
    c.Language = Channel::Bounded(entry.language.isEmpty() ? entry.group : entry.language,
                                  Channel::kLanguage);
    c.CategoryName = Channel::Bounded(entry.group, Channel::kCategoryName);
    c.CategoryImagePath = Channel::Bounded(entry.logo, Channel::kCategoryImagePath);
    return c;
}

namespace {

// A value inside double quotes: quotes and line ends cannot appear.
std::string AttributeText(const QString& value) {
    // Double quotes become single quotes so a value cannot end its attribute early, and line ends
    // become spaces so the #EXTINF line stays one line. Example: `Say "Hi"` gives `Say 'Hi'`.
    QString v = value;
    v.replace('"', '\'');
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v.toStdString();
}

std::string LineText(const QString& value) {
    // Quotes are kept here because the title and the address stand outside any quotes. Trimming
    // makes a blank address count as none in WriteM3u.
    QString v = value;
    v.replace('\r', ' ');
    v.replace('\n', ' ');
    return v.trimmed().toStdString();
}

}  // namespace

PlaylistWriteResult WriteM3u(const std::vector<Channel>& streams,
                             const std::function<QString(const Channel&)>& logoFor) {
    PlaylistWriteResult result;
    result.text = "#EXTM3U\n";
    for (const Channel& c : streams) {
        const std::string url = LineText(c.URL);
        // An encrypted stream's address is its owner's secret: it stays out
        // of the file in either form.
        if (c.EncryptedPassword != 0 || !c.Password.isEmpty() || url.empty()) {
            ++result.leftOut;
            continue;
        }
        // The duration is always -1, and the reader skips it.
        std::string line = "#EXTINF:-1";
        if (!c.Code.isEmpty()) line += " tvg-id=\"" + AttributeText(c.Code) + "\"";
        line += " tvg-name=\"" + AttributeText(c.Name) + "\"";
        const QString logo = logoFor ? logoFor(c) : QString();
        if (!logo.isEmpty()) line += " tvg-logo=\"" + AttributeText(logo) + "\"";
        // The language is written twice, so reading the file back gives it as both the language
        // and the group.
        if (!c.Language.isEmpty()) {
            line += " tvg-language=\"" + AttributeText(c.Language) + "\"";
            line += " group-title=\"" + AttributeText(c.Language) + "\"";
        }
        // A comma in the name causes no harm: the reader takes everything after the first comma
        // outside quotes as the title.
        line += "," + LineText(c.Name) + "\n";
        result.text += line;
        result.text += url + "\n";
        ++result.written;
    }
    return result;
}

}  // namespace tvx
