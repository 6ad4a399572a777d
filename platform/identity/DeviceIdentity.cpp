#include "messaging/identity/DeviceIdentity.h"

#include <openssl/evp.h>
#include <sys/utsname.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace tvx {
namespace {

std::string Trim(std::string text) {
    const char* blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

std::string ReadMachineUuid(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    return Trim(text);
}

std::string ReadSystemName(const std::string& osReleasePath) {
    std::ifstream in(osReleasePath);
    std::string line;
    while (in && std::getline(in, line)) {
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

std::string Md5Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 0x0F];
    }
    return hex;
}

const std::string& MachineUuid() {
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
