/*
 * Turns a client's MD5-hex password into a stored PBKDF2-HMAC-SHA256 hash and checks a candidate
 * against it, and makes the random tokens and codes the server hands out. HashPassword and
 * VerifyPassword share Derive and the kHashPrefix layout, so a hash written by one is parsed by
 * the other. RandomBytes feeds the salt, RandomHex, NewToken and NewStreamCode, and each of these
 * throws std::runtime_error when OpenSSL fails.
 */
#include "server/PasswordHash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <stdexcept>
#include <vector>

#include "platform/identity/Digest.h"

namespace tvx::server {

namespace {

constexpr char kHashPrefix[] = "pbkdf2-sha256$";

std::vector<unsigned char> RandomBytes(std::size_t size) {
    std::vector<unsigned char> bytes(size);
    if (RAND_bytes(bytes.data(), static_cast<int>(size)) != 1) {
        throw std::runtime_error("random generator failed");
    }
    return bytes;
}

// The salt goes in as its hex text, not the 16 bytes it encodes, so verification must pass the
// stored salt string exactly as saved; the 32 output bytes become 64 hex digits.
std::string Derive(std::string_view secret, std::string_view salt, int iterations) {
    unsigned char out[32];
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), sizeof out,
                          out) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return HexLower(out, sizeof out);
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

bool IsMd5Hex(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

PasswordHash HashPassword(std::string_view md5Hex, int iterations) {
    PasswordHash result;
    auto salt = RandomBytes(16);
    result.salt = HexLower(salt.data(), salt.size());
    result.hash = std::string(kHashPrefix) + std::to_string(iterations) + "$" +
                  Derive(Lower(md5Hex), result.salt, iterations);
    return result;
}

bool VerifyPassword(std::string_view md5Hex, std::string_view storedHash,
                    std::string_view storedSalt) {
    std::string_view prefix(kHashPrefix);
    if (storedHash.substr(0, prefix.size()) != prefix || storedSalt.empty()) return false;
    std::string_view rest = storedHash.substr(prefix.size());
    auto dollar = rest.find('$');
    // At most seven digits (9999999) keeps the running total within int. For
    // "pbkdf2-sha256$100000$...", rest starts "100000$", dollar is 6 and iterations becomes
    // 100000.
    if (dollar == std::string_view::npos || dollar == 0 || dollar > 7) return false;
    int iterations = 0;
    for (char c : rest.substr(0, dollar)) {
        if (c < '0' || c > '9') return false;
        iterations = iterations * 10 + (c - '0');
    }
    if (iterations <= 0) return false;
    std::string_view expected = rest.substr(dollar + 1);
    std::string actual = Derive(Lower(md5Hex), storedSalt, iterations);
    // A length mismatch returns false before comparing; CRYPTO_memcmp takes the same time wherever
    // the bytes differ.
    return actual.size() == expected.size() &&
           CRYPTO_memcmp(actual.data(), expected.data(), actual.size()) == 0;
}

std::string RandomHex(std::size_t bytes) {
    auto random = RandomBytes(bytes);
    return HexLower(random.data(), random.size());
}

std::string NewToken() {
    return RandomHex(32);
}

std::string TokenDigest(std::string_view token) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(token.data(), token.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return HexLower(digest, length);
}

std::string NewStreamCode() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string code;
    while (code.size() < 8) {
        for (unsigned char b : RandomBytes(16)) {
            // 248 is 4 times 62, so bytes 0 to 247 map four to each character and 248 to 255 are
            // skipped; when a batch of 16 yields fewer than 8 usable bytes, another batch is
            // drawn.
            if (b < 248 && code.size() < 8) code.push_back(alphabet[b % 62]);  // no modulo bias
        }
    }
    return code;
}

}  // namespace tvx::server
