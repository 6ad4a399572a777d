// The text form of the settings file: one "[Tarvox]" section of
//   name=dword:<decimal 32-bit number>
//   name="<text bytes, escaped>"
// lines. Texts keep valid UTF-8 as it is and escape backslash, quote, control
// bytes, DEL and every byte that is not part of valid UTF-8 (\\ \" \n \r \t
// \xHH), so any byte sequence survives a write and a read unchanged. Lines
// that do not parse are skipped when reading; a change of one value
// (SetIniValue) rewrites that value's line only and keeps every other line
// byte for byte: comments, other sections and lines it cannot read, so that
// nothing a person wrote by hand is ever lost. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tvx {

struct IniValue {
    enum class Kind { Number, Text };
    Kind kind = Kind::Text;
    std::uint32_t number = 0;
    std::string text;
};

using IniEntries = std::map<std::string, IniValue>;

// Names are 1 to 255 printable ASCII characters without '=', '"', '[', ';'
// and without leading or trailing blanks.
bool IsValidIniName(std::string_view name);

std::string EscapeIniText(std::string_view bytes);
// Returns false when `escaped` is not a well-formed escaped text.
bool UnescapeIniText(std::string_view escaped, std::string& bytes);

IniEntries ParseIni(std::string_view fileText);
std::string FormatIni(const IniEntries& entries);

// `fileText` with `name` set to `value`: the last readable line of that name
// in the section is replaced (keeping its CR of a CRLF line end); without
// one, the line is added after the section's last line, and without a
// section, a section is added at the end. An invalid name changes nothing.
std::string SetIniValue(std::string_view fileText, std::string_view name, const IniValue& value);

// The numbers (from 1) of the lines inside the section that hold something
// but cannot be read: broken texts or numbers, invalid names.
std::vector<std::size_t> UnreadableIniLines(std::string_view fileText);

}  // namespace tvx
