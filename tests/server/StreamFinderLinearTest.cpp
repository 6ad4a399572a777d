// The decrypter's page search on hostile pages: every crafted page below made
// the search quadratic once (a 512 KB page took minutes); now each is one
// linear pass, and the search still finds what it should.
#include <gtest/gtest.h>

#include "server/StreamFinder.h"

namespace tvx::test {
namespace {

std::string Repeat(const std::string& unit, std::size_t bytes) {
    std::string out;
    out.reserve(bytes + unit.size());
    while (out.size() < bytes) out += unit;
    return out;
}

TEST(StreamFinderLinearTest, CraftedPagesOfAMegabyteAreSearchedInOnePass) {
    constexpr std::size_t kPage = 1024 * 1024;
    struct Case {
        const char* what;
        std::string page;
        std::string expected;  // "" = nothing found
    };
    const Case cases[] = {
        {"schemes without addresses", Repeat("a://", kPage) + " rtmp://cdn.example/live",
         "rtmp://cdn.example/live"},
        {"web addresses in one run", Repeat("http://", kPage) + " udp://239.0.0.1:1234",
         "udp://239.0.0.1:1234"},
        {"web addresses with queries", Repeat("http://h/a?", kPage), ""},
        {"escaped slashes", Repeat("\\/", kPage) + " mms://radio.example/x",
         "mms://radio.example/x"},
        {"entities", Repeat("&amp;", kPage) + " \"/a.m3u8\"", "http://site/a.m3u8"},
        {"long scheme run", std::string(kPage, 'r') + "tmp://x/y", ""},
        {"quotes", Repeat("'a", kPage), ""},
    };
    for (const Case& c : cases) {
        auto found = server::FindStreamAddress(c.page, "http://site/page.html");
        EXPECT_EQ(found.value_or(""), c.expected) << c.what;
    }
}

TEST(StreamFinderLinearTest, RunsSharingAnEndKeepTheirOwnResults) {
    // Several candidates inside one run of address characters: the first
    // that is a stream wins, trailing punctuation is dropped.
    EXPECT_EQ(server::FindStreamAddress("x http://a/page.html?u=rtmp://b/live.", "").value_or(""),
              "rtmp://b/live");
    EXPECT_EQ(server::FindStreamAddress("x http://a/v.M3U8?x=http://b/c.html, y", "").value_or(""),
              "http://a/v.M3U8?x=http://b/c.html");
    EXPECT_EQ(server::FindStreamAddress("http://a/p?#.mp4 https://b/c.ts", "").value_or(""),
              "https://b/c.ts");
    EXPECT_EQ(server::FindStreamAddress("see \\u002F\\/ rtsp:\\/\\/cam\\/s &amp;", "").value_or(""),
              "rtsp://cam/s");
}

}  // namespace
}  // namespace tvx::test
