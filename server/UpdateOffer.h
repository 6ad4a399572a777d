// The program update the server offers (--offer-update FILE VERSION): the
// file is copied into the downloads folder, served under /downloads/, and the
// configuration answer announces its version, address and SHA-256.
#pragma once

#include <optional>
#include <string>

namespace tvx::server {

struct UpdateOffer {
    std::string fileName;  // under /downloads/
    std::string version;   // announced as "version"
    std::string sha256;    // of the served copy, lowercase hexadecimal
};

// Copies `file` into `downloadDir` (created when missing) under its name made
// safe (letters, digits, '.', '-', '_'; no leading dot) and digests the copy.
// Nothing and `error` set when the file cannot be read or copied. Startup
// only (not thread-safe against the server serving the same name).
std::optional<UpdateOffer> PrepareUpdateOffer(const std::string& file, const std::string& version,
                                              const std::string& downloadDir, std::string& error);

}  // namespace tvx::server
