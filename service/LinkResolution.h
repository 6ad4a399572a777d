// Link resolution: which path a link takes, live links, and the decrypter
// link grammar. Pure functions; any thread.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/LinkCipher.h"
#include "service/ServiceRequest.h"

namespace tvx {

enum class LinkPath { Live, Decrypter, Direct };

// "live:" (exactly, lowercase) at the start goes to the live-link
// resolution; otherwise a link containing "decryptUrl=" to the decrypter;
// otherwise it is played directly.
LinkPath ClassifyLink(const QString& link);

// Kind 9: the link as UTF-8 with a leading "live" replaced by "http".
ServiceRequest ResolveLiveLink(const QString& link);
// Kind 10: the link itself; the worker runs the two decrypter stages on it.
ServiceRequest ResolveDecrypterLink(const QString& link);

// Decrypt Channel: the stream's address decrypted with the key of the
// password the user typed; nothing when the password is wrong.
std::optional<QString> DecryptWithPassword(const QString& url, const QString& password,
                                           const LinkIv& iv = kDefaultLinkIv);

// A decrypter link taken apart. Parts are separated by single spaces; each
// value runs from just after its marker to the next space or the end.
struct DecrypterLink {
    std::string address;                   // "decryptUrl=" value, else the leading address
    std::string method = "GET";            // "POST" or "GET"
    std::vector<std::string> headerLines;  // "Name:Value", in order
    std::string params;                    // "k1=v1&k2=v2", empty when none

    static DecrypterLink Parse(std::string_view link);
    // The URL and body of the first stage.
    std::string StageOneUrl() const;
    std::optional<std::string> StageOneBody() const;  // set for POST
};

// The stage-two form posted to the service's decrypter.
std::string DecrypterStageTwoBody(std::string_view content, std::string_view link,
                                  std::string_view headers);
inline constexpr const char* kDecrypterPath = "/pelmora/tool/decrypter_v7.php";

}  // namespace tvx
