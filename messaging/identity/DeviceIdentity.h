// Device and session identity. Computed once per process; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tvx {

// Contents of /etc/machine-id, trimmed; empty when unreadable.
const std::string& MachineUuid();
// Lowercase hexadecimal MD5 of MachineUuid().
const std::string& DeviceId();
// PRETTY_NAME of /etc/os-release, else "Linux " + the kernel release.
const std::string& SystemName();
// Lowercase hexadecimal MD5 of arbitrary bytes (OpenSSL EVP).
std::string Md5Hex(std::string_view bytes);

}  // namespace tvx
