// Link encryption shared by the player and the catalogue server.
//
// Stream addresses travel encrypted with AES-256-CBC (PKCS#7 padding) and are
// carried as standard Base64 text (with "=" padding, no line breaks). The
// 16-byte initialisation vector is the same for every key; it is a setting
// ("LinkIv", 32 hexadecimal digits) whose built-in default is kDefaultLinkIv.
// Two kinds of key exist:
//  - the daily catalogue key, derived from the configuration's seed and the
//    local calendar date (DeriveCatalogueKey);
//  - a stream password key, derived from the publisher's password
//    (DerivePasswordKey); the same text is what the stream editor sends as
//    the stream's password.
//
// Thread safety: the free functions are reentrant. A LinkCipher is a plain
// value; concurrent const calls are safe, SetKey needs exclusive access.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

using LinkIv = std::array<unsigned char, 16>;

// The built-in initialisation vector ("Tarvox link v1.0" in ASCII).
inline constexpr LinkIv kDefaultLinkIv = {0x54, 0x61, 0x72, 0x76, 0x6f, 0x78, 0x20, 0x6c,
                                          0x69, 0x6e, 0x6b, 0x20, 0x76, 0x31, 0x2e, 0x30};

// Name of the settings text that overrides kDefaultLinkIv.
inline constexpr const char* kLinkIvSetting = "LinkIv";

// Ciphertexts longer than this many bytes (after Base64 decoding) are refused.
inline constexpr std::size_t kMaxLinkCiphertext = 8000;

// Parses 32 hexadecimal digits (either case) into an IV; nothing otherwise.
std::optional<LinkIv> ParseLinkIv(std::string_view hex);
// The IV as 32 lowercase hexadecimal digits.
std::string LinkIvToHex(const LinkIv& iv);

// Today's local calendar date.
std::chrono::year_month_day LocalToday();

// The daily catalogue key: the reversed lowercase hexadecimal MD5 of
// "YYYYMMDD" + seed (32 ASCII characters used as the key bytes).
std::string DeriveCatalogueKey(std::string_view seed, std::chrono::year_month_day date);
// Same, on today's local date.
std::string DeriveCatalogueKey(std::string_view seed);

// The password key: the first 32 characters of the lowercase hexadecimal
// SHA-256 of the password's UTF-8 bytes.
std::string DerivePasswordKey(std::string_view password);

// Standard Base64 without line breaks; decoding rejects anything that is not
// well-formed Base64 (whitespace is not accepted either).
std::string Base64Encode(std::string_view bytes);
std::optional<std::string> Base64Decode(std::string_view text);

class LinkCipher {
public:
    // A new cipher holds a random key until SetKey gives it one.
    explicit LinkCipher(const LinkIv& iv = kDefaultLinkIv);

    // Accepts exactly 32 key bytes; any other length keeps the current key
    // and returns false.
    bool SetKey(std::string_view key);
    bool SetKey(const unsigned char* key, std::size_t length);

    // Base64-decodes `base64`, decrypts it and returns the plaintext up to its
    // first zero byte. Nothing when the text is not Base64, the ciphertext is
    // empty or longer than kMaxLinkCiphertext, the padding is wrong, or the
    // result is empty.
    std::optional<std::string> Decrypt(std::string_view base64) const;

    // Encrypts `plaintext` and returns it as Base64. Nothing when the
    // plaintext is empty, contains a zero byte, or would give a ciphertext
    // longer than kMaxLinkCiphertext.
    std::optional<std::string> Encrypt(std::string_view plaintext) const;

    const LinkIv& Iv() const { return iv_; }

private:
    std::array<unsigned char, 32> key_{};
    LinkIv iv_;
};

}  // namespace tvx
