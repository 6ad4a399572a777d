/*
 * Hashes bytes with OpenSSL's one-shot EVP_Digest and renders any byte array as lowercase
 * hexadecimal, two digits per byte.
 */
#include "platform/identity/Digest.h"

#include <openssl/evp.h>

namespace tvx {
namespace {

std::string DigestHex(const EVP_MD* md, std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // EVP_Digest puts the digest size in `length` (16 for MD5, 32 for SHA-256). On failure the
    // result is empty, never partial.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) return {};
    return HexLower(digest, length);
}

}  // namespace

std::string HexLower(const unsigned char* bytes, std::size_t size) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high nibble comes first: 0x3A gives "3a".
        hex += kHex[bytes[i] >> 4];
        hex += kHex[bytes[i] & 0x0F];
    }
    return hex;
}

std::string HexLower(std::string_view bytes) {
    return HexLower(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Md5Hex(std::string_view bytes) {
    return DigestHex(EVP_md5(), bytes);
}

std::string Sha256Hex(std::string_view bytes) {
    return DigestHex(EVP_sha256(), bytes);
}

}  // namespace tvx
