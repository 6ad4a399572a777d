/*
 * Escapes and truncates text from the network for log lines, and formats the current UTC second as
 * the stamp that starts them; both functions keep no state and return new strings.
 */
#include "server/LogText.h"

#include <ctime>

namespace tvx::server {

std::string LogText(std::string_view text, std::size_t maxBytes) {
    static const char* hex = "0123456789abcdef";
    bool cut = text.size() > maxBytes;
    // The cut comes before escaping, so maxBytes counts input bytes: 300 raw bytes keep 256, and
    // escapes can make the output up to four times that.
    if (cut) text = text.substr(0, maxBytes);
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c > 0x7E || c == '\\') {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    if (cut) out += "...";
    return out;
}

std::string LogTime() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace tvx::server
