// Digests and bytes in lowercase hexadecimal: the one home of the rule the
// client, the link cipher and the reference server share (the service takes
// an MD5 text as the password, the catalogue key is an MD5 text, the server
// stores salts and hashes as hexadecimal). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tvx {

// Two lowercase hexadecimal digits per byte, in order.
std::string HexLower(const unsigned char* bytes, std::size_t size);
std::string HexLower(std::string_view bytes);

// The digest of `bytes` in lowercase hexadecimal (32 and 64 digits); empty
// only when OpenSSL fails.
std::string Md5Hex(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);

}  // namespace tvx
