// Device and session identity. Computed once per process; any thread.
#pragma once

#include <string>

namespace tvx {

// Contents of /etc/machine-id, trimmed; empty when unreadable.
const std::string& MachineUuid();
// Lowercase hexadecimal MD5 of MachineUuid() (Md5Hex in Digest.h).
const std::string& DeviceId();
// PRETTY_NAME of /etc/os-release, else "Linux " + the kernel release.
const std::string& SystemName();

// The uncached readers behind the values above, for any file: the trimmed
// contents of a machine-id file (empty when unreadable), and the PRETTY_NAME
// of an os-release file (quotes removed), else "Linux " + the kernel release.
std::string ReadMachineUuid(const std::string& path);
std::string ReadSystemName(const std::string& osReleasePath);

}  // namespace tvx
