/*
 * Tests ParseMediaToolArgs, which turns an ffmpeg-style argument vector into an input, an output,
 * input and output formats, an overwrite flag and separate audio and video bitstream filter lists.
 * Good vectors must come back with exactly those fields. Bad ones must come back empty with an
 * error text. MediaToolRun must refuse bad vectors with -1 before it opens any input or creates
 * the output file.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/mediatool/MediaTool.h"
#include "engine/mediatool/MediaToolArgs.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using Args = std::vector<std::string>;

// Builds hooks with only onInputOpened set, so a test can tell whether a run ever got as far as
// opening its input.
MediaToolHooks OnInputOpened(std::function<void(AVFormatContext*)> hook) {
    MediaToolHooks hooks;
    hooks.onInputOpened = std::move(hook);
    return hooks;
}

struct GoodCase {
    const char* name;
    Args args;
    const char* format;
    std::vector<std::string> audioFilters;
    std::vector<std::string> videoFilters;
};

TEST(MediaToolArgsTest, ParsesEveryRecordingVector) {
    const std::string url = "rtmp://host/app/stream";
    const std::string path = "/rec/2024_01_02_10_11_12";
    // Plain `-bsf` fills both lists, as the mpegts row shows, while `-bsf:a` fills only the audio
    // one. In the last row the later `-bsf:a aac_adtstoasc,null` replaces the audio list, split at
    // the comma into two names. The video list keeps h264_mp4toannexb. Its output path has no
    // extension and must come back unchanged.
    const std::vector<GoodCase> cases = {
        {"flv http",
         {"ffmpeg", "-i", "http://h/s", "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
          "aac_adtstoasc", "-f", "flv", "-y", path + ".flv"},
         "flv",
         {"aac_adtstoasc"},
         {}},
        {"flv",
         {"ffmpeg", "-i", url, "-acodec", "copy", "-vcodec", "copy", "-f", "flv", "-y",
          path + ".flv"},
         "flv",
         {},
         {}},
        {"mpegts",
         {"ffmpeg", "-i", url, "-acodec", "copy", "-vcodec", "copy", "-bsf", "h264_mp4toannexb",
          "-f", "mpegts", "-y", path + ".mpeg"},
         "mpegts",
         {"h264_mp4toannexb"},
         {"h264_mp4toannexb"}},
        {"mp4",
         {"ffmpeg", "-i", url, "-acodec", "copy", "-vcodec", "copy", "-bsf:a", "aac_adtstoasc",
          "-f", "mp4", "-y", path + ".mp4"},
         "mp4",
         {"aac_adtstoasc"},
         {}},
        {"matroska",
         {"ffmpeg", "-i", url, "-acodec", "copy", "-bsf:a", "aac_adtstoasc", "-vcodec", "copy",
          "-f", "matroska", "-y", path + ".mkv"},
         "matroska",
         {"aac_adtstoasc"},
         {}},
        {"later filter option wins",
         {"ffmpeg", "-i", url, "-bsf", "h264_mp4toannexb", "-bsf:a", "aac_adtstoasc,null", "-f",
          "mp4", "-y", path},
         "mp4",
         {"aac_adtstoasc", "null"},
         {"h264_mp4toannexb"}},
    };
    for (const auto& c : cases) {
        std::string error;
        auto parsed = ParseMediaToolArgs(c.args, &error);
        ASSERT_TRUE(parsed) << c.name << ": " << error;
        // In every good row the value after `-i` sits at index 2, and the output is the last
        // argument.
        EXPECT_EQ(parsed->input, c.args[2]) << c.name;
        EXPECT_EQ(parsed->output, c.args.back()) << c.name;
        EXPECT_EQ(parsed->outputFormat, c.format) << c.name;
        EXPECT_TRUE(parsed->inputFormat.empty()) << c.name;
        EXPECT_TRUE(parsed->overwrite) << c.name;
        EXPECT_EQ(parsed->audioFilters, c.audioFilters) << c.name;
        EXPECT_EQ(parsed->videoFilters, c.videoFilters) << c.name;
    }
    // Here `-f` comes before `-i`, so it sets the input format and leaves the output format empty.
    // Without `-y`, overwrite stays false. `-c copy` is accepted as well.
    std::string error;
    auto inputFormat =
        ParseMediaToolArgs({"ffmpeg", "-f", "flv", "-i", "x", "-c", "copy", "out.mkv"}, &error);
    ASSERT_TRUE(inputFormat) << error;
    EXPECT_EQ(inputFormat->inputFormat, "flv");
    EXPECT_EQ(inputFormat->outputFormat, "");
    EXPECT_FALSE(inputFormat->overwrite);
}

TEST(MediaToolArgsTest, RejectsBadVectorsWithoutOpeningAnything) {
    // Besides unknown options, codecs, filters and formats, the rows enforce the order rules.
    // There must be exactly one input and one output. Output options must come after the input,
    // and nothing may follow the output.
    const std::vector<std::pair<const char*, Args>> cases = {
        {"unknown option", {"ffmpeg", "-i", "in", "-vf", "scale=2:2", "-f", "mp4", "out"}},
        {"missing value at the end", {"ffmpeg", "-i", "in", "-y", "out", "-f"}},
        {"missing input value", {"ffmpeg", "-i"}},
        {"missing filter value", {"ffmpeg", "-i", "in", "-bsf:a"}},
        {"codec other than copy", {"ffmpeg", "-i", "in", "-vcodec", "libx264", "out"}},
        {"unknown filter", {"ffmpeg", "-i", "in", "-bsf:a", "no_such_filter", "out"}},
        {"empty filter in list", {"ffmpeg", "-i", "in", "-bsf", "null,", "out"}},
        {"unknown muxer", {"ffmpeg", "-i", "in", "-f", "no_such_muxer", "out"}},
        {"unknown input format", {"ffmpeg", "-f", "no_such_demuxer", "-i", "in", "out"}},
        {"no output", {"ffmpeg", "-i", "in", "-acodec", "copy"}},
        {"no input", {"ffmpeg", "out"}},
        {"output first", {"ffmpeg", "out", "-i", "in"}},
        {"two outputs", {"ffmpeg", "-i", "in", "a.mp4", "b.mp4"}},
        {"two inputs", {"ffmpeg", "-i", "in", "-i", "in2", "out"}},
        {"output option before the input", {"ffmpeg", "-bsf", "null", "-i", "in", "out"}},
        {"option after the output", {"ffmpeg", "-i", "in", "out", "-acodec", "copy"}},
        {"empty vector", {}},
    };
    for (const auto& [name, args] : cases) {
        std::string error;
        EXPECT_FALSE(ParseMediaToolArgs(args, &error)) << name;
        EXPECT_FALSE(error.empty()) << name;
    }
}

TEST(MediaToolArgsTest, RunFailsOnBadOptionsAndLeavesNoFile) {
    test::TempDir dir;
    const std::string out = dir.File("out.mp4");
    // An unknown option, and a trailing `-f` with no value. Even with `-y` present, the run must
    // return -1, never fire the hook, report itself finished and leave no file at `out`.
    for (const Args& args : {Args{"ffmpeg", "-i", "in", "-unknown", "x", "-y", out},
                             Args{"ffmpeg", "-i", "in", "-y", out, "-f"}}) {
        bool opened = false;
        MediaToolRun run(OnInputOpened([&](AVFormatContext*) { opened = true; }));
        EXPECT_EQ(run.Run(args, true), -1);
        EXPECT_FALSE(opened);
        EXPECT_TRUE(run.IsFinished());
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
}  // namespace tvx
