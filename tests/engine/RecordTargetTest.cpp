// The container table, the file path rule and the media tool's argument
// vectors of the recorder.
#include <gtest/gtest.h>

#include "engine/RecordTarget.h"

namespace tvx {
namespace {

// The setting is compared as an exact string against the four listed extensions. Each other form
// tried here falls back to the MP4 target: upper case, a missing dot, a trailing space, an unknown
// extension and an empty setting.
TEST(RecordTargetTest, ContainerTableMatchesExactlyAndCaseSensitively) {
    struct Case {
        const char* setting;
        int container;
        const char* muxer;
        const char* extension;
    };
    // Each row gives the setting, then the container id, muxer name and extension it must produce.
    // The last five rows show that the fallback gives MP4 even when the setting spells another
    // container differently.
    const Case cases[] = {
        {".mkv", kContainerMatroska, "matroska", ".mkv"},
        {".flv", kContainerFlv, "flv", ".flv"},
        {".mpeg", kContainerMpegTs, "mpegts", ".mpeg"},
        {".mp4", kContainerMp4, "mp4", ".mp4"},
        {".MKV", kContainerMp4, "mp4", ".mp4"},
        {"mkv", kContainerMp4, "mp4", ".mp4"},
        {".mkv ", kContainerMp4, "mp4", ".mp4"},
        {".ts", kContainerMp4, "mp4", ".mp4"},
        {"", kContainerMp4, "mp4", ".mp4"},
    };
    // The setting is streamed after each check so that a failure names the row that broke.
    for (const Case& c : cases) {
        RecordTarget t = RecordTargetFor(c.setting);
        EXPECT_EQ(t.container, c.container) << c.setting;
        EXPECT_EQ(t.muxer, c.muxer) << c.setting;
        EXPECT_EQ(t.extension, c.extension) << c.setting;
    }
}

// Only colons in the base name become underscores. The directory is joined with exactly one slash,
// whether or not it already ends in one, and the extension is appended as given.
TEST(RecordTargetTest, PathReplacesEveryColonInTheBaseNameOnly) {
    EXPECT_EQ(RecordFilePath("/home/u/rec", "2026_12_13_10:15:02", ".mkv"),
              "/home/u/rec/2026_12_13_10_15_02.mkv");
    EXPECT_EQ(RecordFilePath("/home/u/rec/", "News:24_2026_12_13_10:15:02", ".mp4"),
              "/home/u/rec/News_24_2026_12_13_10_15_02.mp4");
}

// mktime reads these fields as local time, and isdst -1 lets the library choose daylight saving.
// So the round trip gives back the same fields only if TimeBaseName also formats in local time.
// Month 0 appears as 01.
TEST(RecordTargetTest, TimeBaseNameLooksLikeDateAndTime) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 2;
    t.tm_hour = 3;
    t.tm_min = 4;
    t.tm_sec = 5;
    t.tm_isdst = -1;
    EXPECT_EQ(TimeBaseName(std::mktime(&t)), "2026_01_02_03:04:05");
}

// The lists differ by container and input. For flv, the AAC ADTS-to-ASC filter is added for the
// http input but not for the rtmp one. mpegts gets the H.264 Annex B filter instead. For matroska
// the audio filter comes before the video codec option.
TEST(RecordTargetTest, ArgumentVectorsPerContainer) {
    using V = std::vector<std::string>;
    EXPECT_EQ(MediaToolArguments(kContainerFlv, "http://h/a", "/o.flv"),
              (V{"ffmpeg", "-i", "http://h/a", "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
                 "aac_adtstoasc", "-f", "flv", "-y", "/o.flv"}));
    EXPECT_EQ(MediaToolArguments(kContainerFlv, "rtmp://h/a", "/o.flv"),
              (V{"ffmpeg", "-i", "rtmp://h/a", "-acodec", "copy", "-vcodec", "copy", "-f", "flv",
                 "-y", "/o.flv"}));
    EXPECT_EQ(MediaToolArguments(kContainerMpegTs, "rtmp://h/a", "/o.mpeg"),
              (V{"ffmpeg", "-i", "rtmp://h/a", "-acodec", "copy", "-vcodec", "copy", "-bsf",
                 "h264_mp4toannexb", "-f", "mpegts", "-y", "/o.mpeg"}));
    EXPECT_EQ(MediaToolArguments(kContainerMp4, "a.mkv", "/o.mp4"),
              (V{"ffmpeg", "-i", "a.mkv", "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
                 "aac_adtstoasc", "-f", "mp4", "-y", "/o.mp4"}));
    EXPECT_EQ(MediaToolArguments(kContainerMatroska, "a.mp4", "/o.mkv"),
              (V{"ffmpeg", "-i", "a.mp4", "-acodec", "copy", "-bsf:a", "aac_adtstoasc", "-vcodec",
                 "copy", "-f", "matroska", "-y", "/o.mkv"}));
}

}  // namespace
}  // namespace tvx
