// Extra trust anchors for a self-hosted service whose certificate is issued
// by a private authority: the PEM file named by TARVOX_EXTRA_CA_FILE is
// trusted besides the system's authorities (never instead of them), for the
// catalogue's HTTPS and for the messaging's wss connections. Verification of
// peer and host name stays on.
//
// Reentrant; any thread. The environment is read at each call.
#pragma once

#include <string>

namespace tvx {

inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";
inline constexpr const char* kExtraCaFileVariable = "TARVOX_EXTRA_CA_FILE";

// The named file when it is a readable regular file; empty otherwise (a
// name that cannot be used is reported once on stderr).
std::string ExtraTrustAnchorsFile();

// The system's authorities followed by the extra ones, as one PEM text;
// empty when there are no extra ones (the system store is used as is).
std::string CombinedTrustAnchors();

}  // namespace tvx
