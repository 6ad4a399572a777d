// The text form of the settings file: one "[Tarvox]" section of
//   name=dword:<decimal 32-bit number>
//   name="<text bytes, escaped>"
// lines. Texts keep valid UTF-8 as it is and escape backslash, quote, control
// bytes, DEL and every byte that is not part of valid UTF-8 (\\ \" \n \r \t
// \xHH), so any byte sequence survives a write and a read unchanged. Lines
// that do not parse are skipped. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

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

}  // namespace tvx
