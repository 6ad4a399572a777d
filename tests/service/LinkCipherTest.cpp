/*
 * Tests the link cipher: deriving keys from a date and seed or from a password, AES-256-CBC
 * sealing of stream addresses with the default or a configured IV, and the Base64 text it travels
 * in. Round trips check that the same key restores an address and a different key yields nothing.
 * A hand-built EVP encryption tests decryption separately from Encrypt. Further cases pin the key
 * length, the size limits and the rejection of malformed input.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "service/LinkCipher.h"

namespace tvx {
namespace {

using namespace std::chrono;

TEST(LinkCipher, CatalogueKeyIsReversedMd5OfDateAndSeed) {
    // A fixed date keeps the expected key independent of the day the test runs.
    const year_month_day firstOfMarch{year{2024}, month{3}, day{1}};
    // MD5("20240301abc") = f4acb681358ec4cb3832a8d25275d731, reversed.
    const std::string expected = "137d57252d8a2383bc4ce853186bca4f";
    EXPECT_EQ(DeriveCatalogueKey("abc", firstOfMarch), expected);
    EXPECT_EQ(DeriveCatalogueKey("abc", firstOfMarch).size(), 32u);
    // Another day gives another key.
    EXPECT_NE(DeriveCatalogueKey("abc", year_month_day{year{2024}, month{3}, day{2}}), expected);
    // Today's overload follows the local calendar.
    EXPECT_EQ(DeriveCatalogueKey("abc"), DeriveCatalogueKey("abc", LocalToday()));
}

TEST(LinkCipher, PasswordKeyIsFirstHalfOfSha256Hex) {
    // SHA-256("abc") = ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
    EXPECT_EQ(DerivePasswordKey("abc"), "ba0ffa768c58fb0ca765f43c141a13ca");
    // Derivation is deterministic, and a one-letter change in the password gives a different key.
    EXPECT_EQ(DerivePasswordKey("abc"), DerivePasswordKey("abc"));
    EXPECT_NE(DerivePasswordKey("abd"), DerivePasswordKey("abc"));
}

TEST(LinkCipher, RoundTripAndWrongKey) {
    LinkCipher publisher;
    ASSERT_TRUE(publisher.SetKey(DerivePasswordKey("secret")));
    const std::string address = "rtmp://127.0.0.1/live/stream?token=a&b=c";
    std::optional<std::string> sealed = publisher.Encrypt(address);
    ASSERT_TRUE(sealed);

    LinkCipher viewer;
    ASSERT_TRUE(viewer.SetKey(DerivePasswordKey("secret")));
    EXPECT_EQ(viewer.Decrypt(*sealed), address);

    LinkCipher wrong;
    ASSERT_TRUE(wrong.SetKey(DerivePasswordKey("Secret")));
    EXPECT_FALSE(wrong.Decrypt(*sealed));  // bad padding, nothing returned

    LinkCipher unkeyed;  // a random key until given one
    EXPECT_FALSE(unkeyed.Decrypt(*sealed));
}

TEST(LinkCipher, SetKeyAcceptsOnly32Bytes) {
    LinkCipher cipher;
    ASSERT_TRUE(cipher.SetKey(std::string(32, 'k')));
    std::optional<std::string> sealed = cipher.Encrypt("http://a/b");
    // A key of the wrong length is refused and the earlier key stays in force, as the decryption
    // below confirms.
    EXPECT_FALSE(cipher.SetKey(std::string(31, 'x')));
    EXPECT_FALSE(cipher.SetKey(std::string(33, 'x')));
    EXPECT_EQ(cipher.Decrypt(*sealed), "http://a/b");  // key unchanged
}

TEST(LinkCipher, PlaintextEndsAtFirstZeroByte) {
    // Encrypt "http://x\0junk" by hand with the same key and IV.
    const std::string key(32, 'z');
    const std::string plain("http://x\0junk", 13);
    unsigned char out[64];
    // n counts the bytes from the update step and f those from the final padded block; 13 bytes
    // pad to a single 16-byte block.
    int n = 0, f = 0;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // Uses kDefaultLinkIv, the IV a default-constructed LinkCipher uses, so `cipher` below can
    // open the result.
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(key.data()), kDefaultLinkIv.data());
    EVP_EncryptUpdate(ctx, out, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                      int(plain.size()));
    EVP_EncryptFinal_ex(ctx, out + n, &f);
    EVP_CIPHER_CTX_free(ctx);
    LinkCipher cipher;
    cipher.SetKey(key);
    EXPECT_EQ(cipher.Decrypt(Base64Encode(std::string(reinterpret_cast<char*>(out), n + f))),
              "http://x");
}

TEST(LinkCipher, RefusesOversizedAndMalformedInput) {
    LinkCipher cipher;
    cipher.SetKey(std::string(32, 'q'));
    // Padding always adds 1 to 16 bytes: 7,999 bytes pad to 8,000, while 8,000 bytes need a whole
    // extra block, giving 8,016, which is over the limit.
    EXPECT_TRUE(cipher.Encrypt(std::string(7999, 'a')));   // 8,000 bytes of ciphertext
    EXPECT_FALSE(cipher.Encrypt(std::string(8000, 'a')));  // would need 8,016
    // A ciphertext of 8,016 bytes (made with a plain EVP call) is refused.
    std::string big(8016, '\x41');
    EXPECT_FALSE(cipher.Decrypt(Base64Encode(big)));
    // Covers empty input, characters outside the alphabet, misplaced padding, a length that is not
    // a multiple of four, and an embedded newline.
    for (const char* bad : {"", "not base64!", "QUJD=", "QU=JD", "QUJDRA", "QUJD\nRA=="})
        EXPECT_FALSE(cipher.Decrypt(bad)) << bad;
    // Empty plaintext, and plaintext containing a zero byte, are refused, matching decryption
    // ending at the first zero.
    EXPECT_FALSE(cipher.Encrypt(""));
    EXPECT_FALSE(cipher.Encrypt(std::string("a\0b", 3)));
}

TEST(LinkCipher, Base64MatchesTheStandardAlphabet) {
    // The bytes are chosen to produce "+" and "/", which shows the standard alphabet is used
    // rather than a URL-safe one.
    EXPECT_EQ(Base64Encode("\xfb\xff\xfe"), "+//+");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Decode("YWI="), "ab");
    EXPECT_EQ(Base64Decode("YQ=="), "a");
    EXPECT_EQ(Base64Decode("+//+"), "\xfb\xff\xfe");
}

TEST(LinkCipher, IvSettingText) {
    EXPECT_EQ(ParseLinkIv(LinkIvToHex(kDefaultLinkIv)), kDefaultLinkIv);
    // Input shorter than 32 hex digits, or containing non-hex characters, gives no IV.
    EXPECT_FALSE(ParseLinkIv("00"));
    EXPECT_FALSE(ParseLinkIv(std::string(32, 'g')));
    LinkIv other = *ParseLinkIv("000102030405060708090A0B0C0D0E0F");
    // `a` uses a configured IV and `b` the default one. With the same key and text their outputs
    // differ, which shows the IV really takes part in the encryption.
    LinkCipher a(other), b;
    a.SetKey(std::string(32, 'k'));
    b.SetKey(std::string(32, 'k'));
    EXPECT_NE(a.Encrypt("http://a/b"), b.Encrypt("http://a/b"));
}

}  // namespace
}  // namespace tvx
