/*
 * Decides how a stream link is played and builds the service requests for each path. Live links
 * become a kind-9 request with their scheme rewritten, and decrypter links are passed whole as a
 * kind-10 request. DecrypterLink::Parse takes a decrypter link apart, and its fields feed
 * StageOneUrl and StageOneBody for the first request and DecrypterStageTwoBody for the second.
 * Password-protected addresses are decrypted with a LinkCipher keyed from the password.
 */
#include "service/LinkResolution.h"

#include "service/ServiceAddresses.h"

namespace tvx {
namespace {

// The value after `marker`, when the marker occurs (and, unless
// `anywhere`, not at the very start).
std::optional<std::string> MarkerValue(std::string_view link, std::string_view marker,
                                       bool anywhere) {
    // Only the first occurrence of the marker counts. Unless anywhere is set, a marker at position
    // 0 yields nothing; for example, in "a decryptMethod=POST x" the value is "POST".
    std::size_t at = link.find(marker);
    if (at == std::string_view::npos || (!anywhere && at == 0)) return std::nullopt;
    std::size_t begin = at + marker.size();
    std::size_t end = link.find(' ', begin);
    return std::string(
        link.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

std::vector<std::string> SplitPairs(std::string_view value) {
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        // Splits on every "::", so "a::b::c" gives a, b and c, and an empty input gives one empty
        // part.
        std::size_t sep = value.find("::", begin);
        if (sep == std::string_view::npos) {
            parts.emplace_back(value.substr(begin));
            break;
        }
        parts.emplace_back(value.substr(begin, sep - begin));
        begin = sep + 2;
    }
    return parts;
}

}  // namespace

LinkPath ClassifyLink(const QString& link) {
    if (link.startsWith(QLatin1String("live:"), Qt::CaseSensitive)) return LinkPath::Live;
    if (link.contains(QLatin1String("decryptUrl="), Qt::CaseSensitive)) return LinkPath::Decrypter;
    return LinkPath::Direct;
}

ServiceRequest ResolveLiveLink(const QString& link) {
    std::string text = link.toStdString();
    if (text.compare(0, 4, "live") == 0) text.replace(0, 4, "http");
    return {kLiveLink, text};
}

ServiceRequest ResolveDecrypterLink(const QString& link) {
    return {kDecrypterLink, link.toStdString()};
}

std::optional<QString> DecryptWithPassword(const QString& url, const QString& password,
                                           const LinkIv& iv) {
    LinkCipher cipher(iv);
    // A wrong password gives a wrong key, which Decrypt's padding check normally rejects.
    if (!cipher.SetKey(DerivePasswordKey(password.toStdString()))) return std::nullopt;
    std::optional<std::string> plain = cipher.Decrypt(url.toStdString());
    if (!plain) return std::nullopt;
    return QString::fromStdString(*plain);
}

DecrypterLink DecrypterLink::Parse(std::string_view link) {
    DecrypterLink parsed;
    std::size_t space = link.find(' ');
    // With no space, or a space at the very start, the whole link is the address; otherwise the
    // address is the text before the first space.
    parsed.address = (space == std::string_view::npos || space == 0)
                         ? std::string(link)
                         : std::string(link.substr(0, space));
    if (auto url = MarkerValue(link, "decryptUrl=", true)) parsed.address = *url;
    if (auto method = MarkerValue(link, "decryptMethod=", false))
        parsed.method = *method == "POST" ? "POST" : "GET";
    if (auto headers = MarkerValue(link, "requestHeader=", false)) {
        std::vector<std::string> parts = SplitPairs(*headers);
        // Parts are taken as name/value pairs and an odd last part is dropped; for example,
        // "a::1::b" gives only "a:1".
        for (std::size_t i = 0; i + 1 < parts.size(); i += 2)
            parsed.headerLines.push_back(parts[i] + ":" + parts[i + 1]);
    }
    if (auto params = MarkerValue(link, "decryptParams=", false)) {
        std::vector<std::string> parts = SplitPairs(*params);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // Odd indexes join with '=' and even ones with '&', so "a::1::b::2" gives "a=1&b=2".
            // An unpaired last part is still appended.
            if (i > 0) parsed.params += (i % 2 == 1) ? "=" : "&";
            parsed.params += parts[i];
        }
    }
    return parsed;
}

std::string DecrypterLink::StageOneUrl() const {
    // For POST the params go in the body instead, so the URL stays bare.
    if (method == "POST" || params.empty()) return address;
    return address + "?" + params;
}

std::optional<std::string> DecrypterLink::StageOneBody() const {
    if (method != "POST") return std::nullopt;
    return params;
}

std::string DecrypterStageTwoBody(std::string_view content, std::string_view link,
                                  std::string_view headers) {
    return "&Content=" + PercentEncode(content) + "&Link=" + PercentEncode(link) +
           "&Base64=0&Header=" + PercentEncode(headers) + "&Platform=Win32&AppId=" + kAppId;
}

}  // namespace tvx
