/*
 * Reads the machine id and the system's display name from their files. Each of these, and the MD5
 * device id, is cached in a function-local static that is built on the first call.
 */
#include "platform/identity/DeviceIdentity.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include "platform/identity/Digest.h"

namespace tvx {
namespace {

std::string Trim(std::string text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    // Text made only of blanks trims to empty.
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReadMachineUuid(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    // Reads at most 4096 bytes, then keeps only as many as actually arrived.
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return Trim(text);
}

std::string ReadSystemName(const std::string& osReleasePath) {
    std::ifstream in(osReleasePath);
    std::string line;
    while (in && std::getline(in, line)) {
        // rfind at position 0 is a starts-with test, and 12 is the length of "PRETTY_NAME=". A
        // line whose value ends up empty lets later lines be tried.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        std::string value = Trim(line.substr(12));
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            const char quote = value.front();
            std::string unquoted;
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                // Shell-style escapes inside double quotes: \" \\ \$ \`
                if (quote == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
                unquoted += value[i];
            }
            value = unquoted;
        }
        if (!value.empty()) return value;
    }
    struct utsname names {};
    if (::uname(&names) == 0) return std::string("Linux ") + names.release;
    return "Linux";
}

const std::string& MachineUuid() {
    // C++ runs a static local's initializer once, even when several threads call at the same time.
    static const std::string uuid = ReadMachineUuid("/etc/machine-id");
    return uuid;
}

const std::string& DeviceId() {
    static const std::string id = Md5Hex(MachineUuid());
    return id;
}

const std::string& SystemName() {
    static const std::string name = ReadSystemName("/etc/os-release");
    return name;
}

}  // namespace tvx
