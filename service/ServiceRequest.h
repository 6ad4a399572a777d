// Request kinds and the request value queued on the ServiceClient.
//
// The kind travels with the request and comes back inside the answer as the
// JSON member "DataType"; it is how the view tells answers apart.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tvx {

enum RequestKind : int {
    kSignInEmail = 0,
    kSearchStreams = 1,
    kRegister = 2,
    kServiceConfig = 8,
    kLiveLink = 9,
    kDecrypterLink = 10,
    kUserStreams = 12,
    kLikeStream = 13,
    kDeleteStream = 14,
    kReportViewing = 15,
    kAddStream = 17,
    kUpdateStream = 18,
    kRateStream = 19,
    kUserRating = 20,
    kReportStream = 21,
    kDeleteConversation = 23,
    kDeleteMessage = 24,
    kFacebookProfile = 25,
    kSignInFacebook = 26,
    kUploadSnapshot = 28,
};

// Kinds whose failed transfer stays at the head of the queue and is tried
// again, ahead of everything queued after it.
constexpr bool IsRetriedKind(int kind) {
    return kind == kSignInEmail || kind == kServiceConfig;
}

// One queued request: its kind and its text (for most kinds the GET URL).
// `serial` (0: none) comes back with the answer as the wParam of
// WM_SERVICE_RESULT, so an answer can be told from one to an older request
// of the same kind.
struct ServiceRequest {
    int kind = -1;
    std::string text;
    int serial = 0;
};

// Any thread. A new request serial: 1, 2, 3, ... for the life of the process.
int NextRequestSerial();

// Percent-encodes `value` for a query or form value: RFC 3986 unreserved
// characters (A-Z a-z 0-9 - . _ ~) are kept, every other byte becomes %XX
// (uppercase hexadecimal).
std::string PercentEncode(std::string_view value);

// Builds "<base><path>?k1=v1&k2=v2..." with the keys in the given order and
// every value percent-encoded.
std::string BuildUrl(std::string_view base, std::string_view path,
                     std::initializer_list<std::pair<std::string_view, std::string_view>> query);

}  // namespace tvx
