// Device identity: machine id, device id and system name; the digests.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <fstream>

#include "platform/identity/DeviceIdentity.h"
#include "platform/identity/Digest.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Binary mode writes the text byte for byte. The temporary stream is flushed and closed at the end
// of the statement, before the test reads the file.
void Write(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// The one lowercase-hexadecimal rule: known digests, and bytes that are not
// text (a zero byte, bytes above 0x7f) kept whole.
TEST(Digest, KnownValuesInLowercaseHex) {
    // Each case pairs a hashing or hex function with an input and its expected lowercase hex, so
    // one loop checks all three functions.
    struct Case {
        std::string (*digest)(std::string_view);
        std::string input;
        std::string expected;
    };
    const Case cases[] = {
        {Md5Hex, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {Md5Hex, "password", "5f933566e6a228758725650790720349"},
        {Md5Hex, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {Sha256Hex, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {Sha256Hex, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {HexLower, std::string("\0\x7f\x80\xff", 4), "007f80ff"},
        {HexLower, "", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.digest(c.input), c.expected) << c.expected;
    // The input holds a zero byte and a high byte. A length of 32 means 16 digest bytes as hex.
    // The next two lines show that the digest is repeatable and that changing only the last byte
    // changes it, so neither byte is dropped.
    EXPECT_EQ(Md5Hex(std::string("\0\xff", 2)).size(), 32u);
    EXPECT_EQ(Md5Hex(std::string("\0\xff", 2)), Md5Hex(std::string("\0\xff", 2)));
    EXPECT_NE(Md5Hex(std::string("\0\xff", 2)), Md5Hex(std::string("\0\xfe", 2)));
}

TEST(DeviceIdentity, MachineIdIsTrimmedAndEmptyWhenUnreadable) {
    test::TempDir dir;
    // Leading spaces and trailing blank lines around the id are stripped.
    Write(dir.File("machine-id"), "  4c4c4544004e3510804bb2c04f4d3332\n\n");
    EXPECT_EQ(ReadMachineUuid(dir.File("machine-id")), "4c4c4544004e3510804bb2c04f4d3332");
    EXPECT_EQ(ReadMachineUuid(dir.File("missing")), "");
    // A directory path reads as an empty id, the same as a missing file.
    EXPECT_EQ(ReadMachineUuid(dir.path()), "");  // a folder
}

TEST(DeviceIdentity, DeviceIdIsTheMd5OfTheMachineIdAndStable) {
    // DeviceId is the MD5 hex of MachineUuid, so it is always 32 lowercase hex characters, as the
    // next two lines check.
    EXPECT_EQ(DeviceId(), Md5Hex(MachineUuid()));
    EXPECT_EQ(DeviceId().size(), 32u);
    EXPECT_EQ(DeviceId().find_first_not_of("0123456789abcdef"), std::string::npos);
    // Equal addresses on two calls show that DeviceId returns a reference to one stored value.
    EXPECT_EQ(&DeviceId(), &DeviceId());  // computed once
    // MachineUuid uses the same reader on the system's machine-id file.
    EXPECT_EQ(MachineUuid(), ReadMachineUuid("/etc/machine-id"));
}

TEST(DeviceIdentity, SystemNameFromOsReleaseElseKernel) {
    test::TempDir dir;
    const struct {
        const char* content;
        const char* expected;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Single Quoted'\n", "Single Quoted"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"With \\\"escaped\\\" quotes\"\n", "With \"escaped\" quotes"},
    };
    // The cases cover PRETTY_NAME in double quotes, single quotes, no quotes and with escaped
    // inner quotes. Other keys such as NAME are not used when PRETTY_NAME is present.
    for (const auto& c : cases) {
        Write(dir.File("os-release"), c.content);
        EXPECT_EQ(ReadSystemName(dir.File("os-release")), c.expected);
    }
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    // The fallback is "Linux " followed by the uname release. It is expected when PRETTY_NAME is
    // empty or the file is missing.
    const std::string kernel = std::string("Linux ") + names.release;
    Write(dir.File("os-release"), "NAME=Something\nPRETTY_NAME=\"\"\n");
    EXPECT_EQ(ReadSystemName(dir.File("os-release")), kernel);
    EXPECT_EQ(ReadSystemName(dir.File("missing")), kernel);
    // On the real machine some name always comes back, from either source.
    EXPECT_FALSE(SystemName().empty());
}

}  // namespace
}  // namespace tvx
