// Credentials of the catalogue server.
//
// The client never sends a typed password: it sends the lowercase hexadecimal
// MD5 of it. The server treats that text as the password and stores only a
// salted, slow hash of it: PBKDF2-HMAC-SHA256 with a random 16-byte salt,
// written as "pbkdf2-sha256$<iterations>$<64 hex digits>" (the salt is kept
// beside it as 32 hex digits). Sign-in tokens and stream codes come from the
// OpenSSL random generator. All functions are reentrant.
#pragma once

#include <string>
#include <string_view>

namespace tvx::server {

inline constexpr int kPasswordIterations = 100000;

struct PasswordHash {
    std::string hash;
    std::string salt;
};

// True for exactly 32 hexadecimal digits (either case).
bool IsMd5Hex(std::string_view text);

PasswordHash HashPassword(std::string_view md5Hex, int iterations = kPasswordIterations);
// Recomputes with the stored salt and iteration count; constant-time compare.
bool VerifyPassword(std::string_view md5Hex, std::string_view storedHash,
                    std::string_view storedSalt);

// `bytes` random bytes as lowercase hexadecimal. Throws when the generator fails.
std::string RandomHex(std::size_t bytes);
// A new sign-in token (64 hexadecimal digits).
std::string NewToken();
// What is stored of a sign-in token: its SHA-256 as lowercase hexadecimal.
std::string TokenDigest(std::string_view token);
// A new public stream code: 8 characters of [A-Za-z0-9].
std::string NewStreamCode();

}  // namespace tvx::server
