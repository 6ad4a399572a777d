// The engine on a file whose first video packets decode to no picture: a long
// enough run of them makes the view paint its own idle picture, and the next
// picture that arrives takes that back.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineHarness.h"
#include "support/Process.h"

namespace tvx::test {
namespace {

using std::chrono::seconds;

// Writes an MPEG-TS file of 320x240 25 fps H.264 (no sound): `badSeconds` of
// video whose key frame slices were removed (so the decoder gives no picture
// for any of its packets), then 3 s of clean video (key frame each second)
// whose timestamps carry on where the bad part stops. Empty on failure.
std::string MakeBadThenGoodFile(const TempDir& dir, const std::string& badSeconds) {
    const std::string bad = dir.File("bad.ts");
    const std::string good = dir.File("good.ts");
    const std::string out = dir.File("bad-then-good.ts");
    const std::vector<std::string> source = {
        "ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25"};
    const std::vector<std::string> encode = {"-c:v",     "libx264", "-preset", "ultrafast",
                                             "-pix_fmt", "yuv420p", "-f",      "mpegts"};
    auto run = [&](std::vector<std::string> extra, const std::string& target) {
        std::vector<std::string> argv = source;
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), encode.begin(), encode.end());
        argv.push_back(target);
        return RunCommand(argv, nullptr, seconds(120)) == 0;
    };
    // One key frame only (at the start), and that one is cut out: every
    // packet of this part refers to a picture the decoder never had.
    if (!run({"-t", badSeconds, "-g", "250", "-bsf:v", "filter_units=remove_types=5"}, bad))
        return {};
    if (!run({"-t", "3", "-g", "25", "-output_ts_offset", badSeconds}, good)) return {};

    std::ofstream joined(out, std::ios::binary);
    for (const std::string& part : {bad, good}) {
        std::ifstream in(part, std::ios::binary);
        if (!in) return {};
        joined << in.rdbuf();
    }
    joined.close();
    return joined ? out : std::string();
}

struct PaintItselfCase {
    const char* name;
    const char* badSeconds;   // length of the undecodable start
    bool markOnFirstPicture;  // the paint-itself mark was on when it arrived
};

class EnginePaintItselfTest : public ::testing::TestWithParam<PaintItselfCase> {};

TEST_P(EnginePaintItselfTest, UndecodableRunSetsTheMarkAndTheNextPictureClearsIt) {
    const PaintItselfCase& c = GetParam();
    EngineHarness h;
    TempDir media;
    const std::string file = MakeBadThenGoodFile(media, c.badSeconds);
    ASSERT_FALSE(file.empty());
    ASSERT_FALSE(h.view.PaintsItself());

    ASSERT_EQ(h.engine.Start(file), 0);
    ASSERT_TRUE(h.WaitPictures(1));
    // The hand-over of the first good picture cleared the mark.
    EXPECT_FALSE(h.view.PaintsItself());

    ASSERT_TRUE(h.WaitEvent({0, 0}, seconds(60)));
    const std::vector<bool> marks = h.view.MarksAtHandOver();
    // Only the clean part gave pictures (3 s at 25 fps).
    ASSERT_GT(marks.size(), 50u);
    EXPECT_LE(marks.size(), 75u);
    EXPECT_EQ(marks.front(), c.markOnFirstPicture);
    // Clean packets after that: no picture found the mark on again.
    for (std::size_t i = 1; i < marks.size(); ++i) EXPECT_FALSE(marks[i]) << "picture " << i;
    EXPECT_FALSE(h.view.PaintsItself());
}

INSTANTIATE_TEST_SUITE_P(Runs, EnginePaintItselfTest,
                         ::testing::Values(
                             // 49 packets without a picture in a row: well past the limit.
                             PaintItselfCase{"LongRun", "2", true},
                             // 4 packets (plus the decoder's own start-up delay): under the limit.
                             PaintItselfCase{"ShortRun", "0.2", false}),
                         [](const ::testing::TestParamInfo<PaintItselfCase>& testInfo) {
                             return testInfo.param.name;
                         });

}  // namespace
}  // namespace tvx::test
