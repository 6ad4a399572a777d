#include "server/EmailAddress.h"

namespace tvx::server {

namespace {

struct Fold {
    std::string_view from;  // UTF-8
    std::string_view to;
};

// The characters outside ASCII whose lower- or upper-case form (or case
// folding) is an ASCII letter.
constexpr Fold kFolds[] = {
    {"\xC4\xB0", "i"},      // U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE
    {"\xC4\xB1", "i"},      // U+0131 LATIN SMALL LETTER DOTLESS I
    {"\xC5\xBF", "s"},      // U+017F LATIN SMALL LETTER LONG S
    {"\xE2\x84\xAA", "k"},  // U+212A KELVIN SIGN
};

}  // namespace

std::string EmailKey(std::string_view email) {
    std::string key;
    key.reserve(email.size());
    for (std::size_t i = 0; i < email.size();) {
        const unsigned char c = static_cast<unsigned char>(email[i]);
        if (c < 0x80) {
            key += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
            ++i;
            continue;
        }
        bool folded = false;
        for (const Fold& f : kFolds) {
            if (email.substr(i, f.from.size()) == f.from) {
                key += f.to;
                i += f.from.size();
                folded = true;
                break;
            }
        }
        if (!folded) key += email[i++];
    }
    return key;
}

}  // namespace tvx::server
