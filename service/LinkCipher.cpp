/*
 * Implements the link cipher and its helpers: hex parsing of the IV, the two key derivations built
 * on the digest helpers, and strict Base64 around OpenSSL's block encoder and decoder. AES-256-CBC
 * runs through an EVP context held in a unique_ptr, so every early return frees it. Encrypt and
 * Decrypt both use the key and IV stored in the LinkCipher, and Encrypt's Base64 output is the
 * form Decrypt accepts.
 */
#include "service/LinkCipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/identity/Digest.h"

namespace tvx {
namespace {

struct CipherCtxDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// Gives the value of one hexadecimal digit, or -1 for anything else, which ParseLinkIv treats as
// failure.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsBase64Char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::optional<LinkIv> ParseLinkIv(std::string_view hex) {
    // Exactly 32 characters are needed, two per byte; for example "0f" at the start gives iv[0] =
    // 0*16 + 15 = 15.
    if (hex.size() != 32) return std::nullopt;
    LinkIv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) {
        int hi = HexValue(hex[2 * i]);
        int lo = HexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        iv[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    return iv;
}

std::string LinkIvToHex(const LinkIv& iv) {
    return HexLower(iv.data(), iv.size());
}

std::chrono::year_month_day LocalToday() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    // Uses local time, not UTC, so the key changes at local midnight. localtime_r fills the
    // caller's struct rather than a shared one.
    localtime_r(&now, &local);
    return std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                       std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                       std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

std::string DeriveCatalogueKey(std::string_view seed, std::chrono::year_month_day date) {
    char prefix[32];
    // The date is printed as YYYYMMDD, with month 3 and day 7 padded to "03" and "07", and the
    // seed follows directly after it.
    std::snprintf(prefix, sizeof prefix, "%4d%02u%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    std::string text = prefix;
    text.append(seed);
    std::string hex = Md5Hex(text);
    // The 32 hex digits are returned back to front, and this string is used as the 32 key bytes.
    return std::string(hex.rbegin(), hex.rend());
}

std::string DeriveCatalogueKey(std::string_view seed) {
    return DeriveCatalogueKey(seed, LocalToday());
}

std::string DerivePasswordKey(std::string_view password) {
    // Takes the first 32 of the 64 hex digits of SHA-256, which is the length SetKey accepts.
    return Sha256Hex(password).substr(0, 32);
}

std::string Base64Encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Reserves 4 characters per started group of 3 bytes, plus the terminating zero
    // EVP_EncodeBlock writes; for example, 4 bytes give 4*2 + 1 = 9. The resize then drops the
    // terminator.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()),
                            static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Checks strictly before OpenSSL sees the text: the length must be a multiple of 4 and only
    // the Base64 alphabet is allowed. The loop also lets '=' appear only in the last two places,
    // with nothing else after it.
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '=') {
            // Padding only in the last two places, and nothing but padding after it.
            if (i + 2 < text.size()) return std::nullopt;
            ++padding;
        } else if (!IsBase64Char(c) || padding > 0) {
            return std::nullopt;
        }
    }
    if (text.empty()) return std::string{};
    // Reserves 3 bytes per 4 characters, since EVP_DecodeBlock writes whole groups.
    std::string out(3 * (text.size() / 4), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
    // For example, "QQ==" decodes to n = 3 bytes with 2 padding characters, leaving 1 byte.
    if (n < 0 || static_cast<std::size_t>(n) < padding) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes.
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

LinkCipher::LinkCipher(const LinkIv& iv) : iv_(iv) {
    if (RAND_bytes(key_.data(), static_cast<int>(key_.size())) != 1) {
        // No entropy available: a key of all 0xff still decrypts nothing useful.
        key_.fill(0xff);
    }
}

bool LinkCipher::SetKey(std::string_view key) {
    return SetKey(reinterpret_cast<const unsigned char*>(key.data()), key.size());
}

bool LinkCipher::SetKey(const unsigned char* key, std::size_t length) {
    // A null pointer or any length other than 32 leaves key_ unchanged.
    if (key == nullptr || length != key_.size()) return false;
    std::copy(key, key + length, key_.begin());
    return true;
}

std::optional<std::string> LinkCipher::Decrypt(std::string_view base64) const {
    std::optional<std::string> cipher = Base64Decode(base64);
    // Empty or overlong ciphertext is refused before any cipher work is done.
    if (!cipher || cipher->empty() || cipher->size() > kMaxLinkCiphertext) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), iv_.data()) != 1)
        return std::nullopt;
    // The output buffer is the ciphertext size plus one block, which covers what EVP_DecryptUpdate
    // may write.
    std::string plain(cipher->size() + 16, '\0');
    int written = 0;
    int final = 0;
    auto* out = reinterpret_cast<unsigned char*>(plain.data());
    if (EVP_DecryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(cipher->data()),
                          static_cast<int>(cipher->size())) != 1)
        return std::nullopt;
    // The final step checks and strips the PKCS#7 padding and fails when it does not match. This
    // is where a wrong key, as from DecryptWithPassword, normally shows.
    if (EVP_DecryptFinal_ex(ctx.get(), out + written, &final) != 1) return std::nullopt;
    plain.resize(static_cast<std::size_t>(written + final));
    // The plaintext is cut at its first zero byte, so a result that begins with zero ends up empty
    // and is refused.
    std::size_t zero = plain.find('\0');
    if (zero != std::string::npos) plain.resize(zero);
    if (plain.empty()) return std::nullopt;
    return plain;
}

std::optional<std::string> LinkCipher::Encrypt(std::string_view plaintext) const {
    if (plaintext.empty() || plaintext.find('\0') != std::string_view::npos) return std::nullopt;
    // PKCS#7 always adds 1 to 16 bytes, so the size is the next multiple of 16 strictly above the
    // length: 20 bytes give 32, and 16 bytes give 32.
    std::size_t cipherSize = (plaintext.size() / 16 + 1) * 16;
    if (cipherSize > kMaxLinkCiphertext) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key_.data(), iv_.data()) != 1)
        return std::nullopt;
    // One spare block beyond the exact size is allowed for the library's writes; the resize below
    // trims it.
    std::string cipher(cipherSize + 16, '\0');
    int written = 0;
    int final = 0;
    auto* out = reinterpret_cast<unsigned char*>(cipher.data());
    if (EVP_EncryptUpdate(ctx.get(), out, &written,
                          reinterpret_cast<const unsigned char*>(plaintext.data()),
                          static_cast<int>(plaintext.size())) != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(ctx.get(), out + written, &final) != 1) return std::nullopt;
    cipher.resize(static_cast<std::size_t>(written + final));
    return Base64Encode(cipher);
}

}  // namespace tvx
