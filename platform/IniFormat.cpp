/*
 * Reads, writes and edits the "[Tarvox]" settings text. ForEachLine splits the text at '\n',
 * classifies each line with ReadLine and tracks whether it lies inside the section. ParseIni,
 * SetIniValue and UnreadableIniLines are all visitors of that one walk, so they agree on which
 * lines count. EscapeIniText and UnescapeIniText use mirrored escape sets, and Utf8SequenceLength
 * decides which high bytes may stay raw.
 */
#include "platform/IniFormat.h"

#include <charconv>

namespace tvx {
namespace {

constexpr std::string_view kSection = "[Tarvox]";
constexpr std::string_view kNumberPrefix = "dword:";

// Length of the valid UTF-8 sequence starting at `s[i]`, or 0 when the bytes
// there do not form one (overlong forms, surrogates and values above U+10FFFF
// count as invalid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    // Lead bytes 0xC0, 0xC1 and 0xF5 to 0xFF are rejected here; 0xC0 and 0xC1 could only begin
    // overlong two-byte forms.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Example: E0 80 80 decodes to 0, which is under 0x800 and so an overlong form. F4 90 80 80
    // decodes to 0x110000 and is rejected on the next line.
    if (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return len;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string_view TrimLineEnd(std::string_view line) {
    // Stripping CR lets CRLF files parse like LF files; trailing blanks and tabs are ignored the
    // same way.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    return line;
}

}  // namespace

bool IsValidIniName(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    // Only printable ASCII is accepted, so a name containing UTF-8 bytes is invalid.
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u > 0x7E || c == '=' || c == '"' || c == '[' || c == ';') return false;
    }
    return true;
}

std::string EscapeIniText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() + 8);
    for (std::size_t i = 0; i < bytes.size();) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Example: C3 A9 is a valid sequence and is copied as is. A lone FF fails the check, falls
        // through to the switch and becomes "\xff".
        if (c >= 0x80) {
            const std::size_t len = Utf8SequenceLength(bytes, i);
            if (len > 0) {
                out.append(bytes.substr(i, len));
                i += len;
                continue;
            }
        }
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // DEL and every byte outside valid UTF-8 get two lowercase hex digits, which
                // UnescapeIniText reads back through HexDigit.
                if (c < 0x20 || c >= 0x7F) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out;
}

bool UnescapeIniText(std::string_view escaped, std::string& bytes) {
    // The output is cleared first, so on failure it holds only the bytes decoded before the bad
    // spot.
    bytes.clear();
    bytes.reserve(escaped.size());
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '"') return false;  // quotes inside a text are always escaped
        if (c != '\\') {
            bytes += c;
            continue;
        }
        // A backslash at the very end has nothing to escape, so the text is malformed.
        if (++i >= escaped.size()) return false;
        switch (escaped[i]) {
            case '\\':
                bytes += '\\';
                break;
            case '"':
                bytes += '"';
                break;
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'x': {
                // With i on the 'x', both i + 1 and i + 2 must lie inside the text, so a trailing
                // "\x4" is rejected.
                if (i + 2 >= escaped.size()) return false;
                const int hi = HexDigit(escaped[i + 1]);
                const int lo = HexDigit(escaped[i + 2]);
                if (hi < 0 || lo < 0) return false;
                bytes += static_cast<char>((hi << 4) | lo);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

namespace {

enum class LineKind { Blank, Section, Entry, Unreadable };

// What one line (without its '\n') is; for an entry, its name and value.
LineKind ReadLine(std::string_view rawLine, std::string_view& name, IniValue& v) {
    const std::string_view line = TrimLineEnd(rawLine);
    // Lines starting with ';' or '#' count as blank, so comments never become entries or
    // unreadable lines.
    if (line.empty() || line.front() == ';' || line.front() == '#') return LineKind::Blank;
    if (line.front() == '[') return LineKind::Section;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return LineKind::Unreadable;
    // The name is not trimmed: "a =..." gives the name "a ", which fails IsValidIniName. A blank
    // after '=' makes the value match neither form.
    name = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    if (!IsValidIniName(name)) return LineKind::Unreadable;
    if (value.substr(0, kNumberPrefix.size()) == kNumberPrefix) {
        const std::string_view digits = value.substr(kNumberPrefix.size());
        std::uint32_t number = 0;
        // from_chars into a 32-bit unsigned value rejects a sign and overflow, and the end check
        // rejects trailing bytes, so "dword:4294967296" and "dword:12x" are both unreadable.
        const auto [end, ec] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
            return LineKind::Unreadable;
        v.kind = IniValue::Kind::Number;
        v.number = number;
        return LineKind::Entry;
    }
    // The quotes must be the value's first and last bytes; a bare quote between them makes
    // UnescapeIniText fail.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        v.kind = IniValue::Kind::Text;
        if (!UnescapeIniText(value.substr(1, value.size() - 2), v.text))
            return LineKind::Unreadable;
        return LineKind::Entry;
    }
    return LineKind::Unreadable;
}

// Calls `visit(begin, end, inSection, kind, name, value)` for each line;
// [begin, end) excludes the '\n'.
template <typename Visit>
void ForEachLine(std::string_view fileText, Visit&& visit) {
    bool inSection = false;
    std::size_t begin = 0;
    // A final line without '\n' is still visited. A text ending in '\n' yields no extra empty
    // line, because the loop stops once begin reaches the size.
    while (begin < fileText.size()) {
        std::size_t end = fileText.find('\n', begin);
        if (end == std::string_view::npos) end = fileText.size();
        const std::string_view raw = fileText.substr(begin, end - begin);
        std::string_view name;
        IniValue value;
        const LineKind kind = ReadLine(raw, name, value);
        // The whole trimmed line must equal "[Tarvox]"; any other header, "[tarvox]" included,
        // closes the section until the next "[Tarvox]". The header line itself is reported as
        // inside.
        if (kind == LineKind::Section) inSection = TrimLineEnd(raw) == kSection;
        visit(begin, end, inSection, kind, name, value);
        begin = end + 1;
    }
}

std::string FormatLine(std::string_view name, const IniValue& value) {
    std::string out(name);
    out += '=';
    if (value.kind == IniValue::Kind::Number) {
        out += kNumberPrefix;
        out += std::to_string(value.number);
    } else {
        out += '"';
        out += EscapeIniText(value.text);
        out += '"';
    }
    return out;
}

}  // namespace

IniEntries ParseIni(std::string_view fileText) {
    IniEntries entries;
    ForEachLine(fileText, [&](std::size_t, std::size_t, bool inSection, LineKind kind,
                              std::string_view name, IniValue& value) {
        // A later entry of the same name overwrites an earlier one, so the last readable line
        // wins, the same line SetIniValue replaces.
        if (inSection && kind == LineKind::Entry) entries[std::string(name)] = std::move(value);
    });
    return entries;
}

std::string FormatIni(const IniEntries& entries) {
    std::string out = "; Tarvox settings\n";
    out += kSection;
    out += '\n';
    for (const auto& [name, value] : entries) {
        // Invalid names are dropped silently; the map writes the entries in name order.
        if (!IsValidIniName(name)) continue;
        out += FormatLine(name, value);
        out += '\n';
    }
    return out;
}

std::string SetIniValue(std::string_view fileText, std::string_view name, const IniValue& value) {
    if (!IsValidIniName(name)) return std::string(fileText);
    constexpr std::size_t kNone = std::string_view::npos;
    std::size_t entryBegin = kNone, entryEnd = kNone;  // the line to replace
    std::size_t sectionEnd = kNone;                    // end of the section's last non-blank line
    ForEachLine(fileText, [&](std::size_t begin, std::size_t end, bool inSection, LineKind kind,
                              std::string_view lineName, const IniValue&) {
        if (!inSection) return;
        if (kind == LineKind::Entry && lineName == name) {
            entryBegin = begin;
            entryEnd = end;
        }
        // The header and unreadable lines count too, so in a section holding only its header the
        // new line goes right after the header.
        if (kind != LineKind::Blank) sectionEnd = end;
    });
    std::string line = FormatLine(name, value);
    std::string out;
    out.reserve(fileText.size() + line.size() + 32);
    if (entryBegin != kNone) {
        // The replaced range ends before the '\n' and so includes a CRLF line's '\r', which is
        // added back to keep the line end.
        if (entryEnd > entryBegin && fileText[entryEnd - 1] == '\r') line += '\r';
        out.append(fileText.substr(0, entryBegin));
        out += line;
        out.append(fileText.substr(entryEnd));
        return out;
    }
    if (sectionEnd != kNone) {
        // Example: for "[Tarvox]\nA=dword:1\n\n; c\n", sectionEnd is the end of "A=dword:1", and
        // the result is "[Tarvox]\nA=dword:1\nB=...\n\n; c\n".
        if (sectionEnd > 0 && fileText[sectionEnd - 1] == '\r') line += '\r';
        out.append(fileText.substr(0, sectionEnd));
        out += '\n';
        out += line;
        out.append(fileText.substr(sectionEnd));
        // When the section's last line was the file's last line and had no '\n', the new line
        // needs its own terminator.
        if (sectionEnd == fileText.size()) out += '\n';
        return out;
    }
    if (fileText.empty()) {
        out = "; Tarvox settings\n";
    } else {
        out.append(fileText);
        // The existing text is kept whole; a missing final '\n' is added so the new header starts
        // a line of its own.
        if (out.back() != '\n') out += '\n';
    }
    out += kSection;
    out += '\n';
    out += line;
    out += '\n';
    return out;
}

std::vector<std::size_t> UnreadableIniLines(std::string_view fileText) {
    std::vector<std::size_t> lines;
    std::size_t number = 0;
    ForEachLine(fileText, [&](std::size_t, std::size_t, bool inSection, LineKind kind,
                              std::string_view, const IniValue&) {
        // Every line is counted, inside the section or not, so the numbers match the file's own
        // line numbers.
        ++number;
        if (inSection && kind == LineKind::Unreadable) lines.push_back(number);
    });
    return lines;
}

}  // namespace tvx
