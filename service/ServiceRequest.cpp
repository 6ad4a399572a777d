/*
 * Builds the text of service requests: a process-wide serial counter, percent-encoding of query
 * values, and URL assembly that joins a base, a path and encoded key/value pairs.
 */
#include "service/ServiceRequest.h"

#include <atomic>

namespace tvx {

int NextRequestSerial() {
    static std::atomic<int> serial{0};
    // Pre-increment, so the first serial is 1 and 0 stays free to mean none.
    return ++serial;
}

std::string PercentEncode(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high nibble comes first, then the low one: a space (0x20) gives "%20" and byte
            // 0xC3 gives "%C3".
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0x0f]);
        }
    }
    return out;
}

std::string BuildUrl(std::string_view base, std::string_view path,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> query) {
    std::string url(base);
    url.append(path);
    // The first pair gets '?' and each later one '&'. With no pairs the URL is just base plus
    // path.
    char separator = '?';
    for (const auto& [key, value] : query) {
        url.push_back(separator);
        url.append(key);
        url.push_back('=');
        url.append(PercentEncode(value));
        separator = '&';
    }
    return url;
}

}  // namespace tvx
