// Recording through the engine: the container table end to end, the file
// lifecycle (kept when recorded, gone otherwise) and the record button's stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "EngineHarness.h"
#include "support/MediaFixtures.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// Returns a sorted copy, so two codec lists compare by names and counts whatever order the streams
// were probed in.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Presses record while the frame handles (0, 4). The reader of a short local
// file runs far ahead of playback (it fills queues of 1,024 packets), so a
// later press could come after the whole file was read.
void RecordFromTheStart(EngineHarness& h) {
    // Called on every frame notification. The IsRecording check keeps a second (0, 4) in the same
    // run from switching recording back off. The lambda holds `h` by reference, so the hook must
    // not fire after the harness is gone.
    h.frame.onNotify = [&h](int w, int l) {
        if (w == 0 && l == 4 && !h.engine.IsRecording()) h.engine.ToggleRecording();
    };
}

// `setting` is what the view hands SetRecordFormat. `extension` and `formatName` are the file and
// container the engine is expected to write. `name` becomes the instance suffix.
struct ContainerCase {
    const char* setting;
    const char* extension;
    const char* formatName;  // as ffprobe names the container
    const char* name;
};

class EngineContainerTest : public ::testing::TestWithParam<ContainerCase> {};

// A stream copy must keep the source's codec set unchanged. Only one file may be left in the
// records directory. The run is stopped soon after 2.5 s of playback, so the duration bounds allow
// for that stop point.
TEST_P(EngineContainerTest, AnMp4SourceRecordedIsACompleteStreamCopy) {
    const ContainerCase& c = GetParam();
    const std::string source = MediaFile(Media::Mp4);
    ASSERT_FALSE(source.empty());
    const ProbeInfo original = Probe(source);
    ASSERT_TRUE(original.ok);

    EngineHarness h;
    h.view.SetRecordFormat(c.setting);
    RecordFromTheStart(h);
    ASSERT_EQ(h.engine.Start(source), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    EXPECT_TRUE(h.engine.IsRecording());
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 2.5; }, seconds(20)));
    // The record button: stopping a recording stops playback.
    h.engine.SetUserStopRequested(true);
    h.engine.Stop();
    ASSERT_EQ(h.engine.State(), kEngineIdle);
    EXPECT_EQ(h.view.playbackStopped.load(), 1);

    const std::string path = h.RecordPath(c.extension);
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    // Exactly one entry: the recording, with nothing else left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(h.records.path()), {}), 1);
    const ProbeInfo rec = Probe(path);
    ASSERT_TRUE(rec.ok) << path;
    EXPECT_EQ(rec.formatName, c.formatName);
    EXPECT_EQ(Sorted(rec.codecs), Sorted(original.codecs));
    EXPECT_GT(rec.durationSeconds, 1.0);
    EXPECT_LT(rec.durationSeconds, 6.5);
}

// The `name` lambda names each instance, for example
// ContainerTable/EngineContainerTest.AnMp4SourceRecordedIsACompleteStreamCopy/Matroska.
INSTANTIATE_TEST_SUITE_P(
    ContainerTable, EngineContainerTest,
    ::testing::Values(ContainerCase{".mp4", ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "Mp4"},
                      ContainerCase{".mkv", ".mkv", "matroska,webm", "Matroska"},
                      ContainerCase{".flv", ".flv", "flv", "Flv"},
                      ContainerCase{".mpeg", ".mpeg", "mpegts", "MpegTs"},
                      // Not an exact match: mp4.
                      ContainerCase{".MKV", ".mp4", "mov,mp4,m4a,3gp,3g2,mj2", "UpperCaseMkv"}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The recording ends with the file itself, at the (0, 0) event, not with a Stop. The mkv must
// still be probeable with both streams and hold over 4 s.
TEST(EngineRecordTest, RecordingToTheEndOfAFileKeepsACompleteFile) {
    EngineHarness h;
    h.view.SetRecordFormat(".mkv");
    RecordFromTheStart(h);
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(h.WaitEvent({0, 0}, seconds(60)));
    const ProbeInfo rec = Probe(h.RecordPath(".mkv"));
    ASSERT_TRUE(rec.ok);
    EXPECT_EQ(Sorted(rec.codecs), (std::vector<std::string>{"aac", "h264"}));
    EXPECT_GT(rec.durationSeconds, 4.0);
}

// Recording is switched off mid-run, so at Stop nothing is being recorded. The part already
// written must still be kept.
TEST(EngineRecordTest, RecordingSwitchedOffAgainStillKeepsWhatWasRecorded) {
    EngineHarness h;
    RecordFromTheStart(h);
    ASSERT_EQ(h.engine.Start(MediaFile(Media::LiveSource)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 2.0; }, seconds(20)));
    h.engine.ToggleRecording();
    EXPECT_FALSE(h.engine.IsRecording());
    h.engine.Stop();
    const ProbeInfo rec = Probe(h.RecordPath(".mp4"));
    ASSERT_TRUE(rec.ok);
    EXPECT_GT(rec.durationSeconds, 0.5);
}

TEST(EngineRecordTest, ARunNeverRecordedLeavesNoFile) {
    // For each format, the output file is created when the run starts and is reported by
    // CurrentOutputPath. It is removed at Stop if record was never pressed.
    for (const char* format : {".mp4", ".mkv", ".flv", ".mpeg"}) {
        EngineHarness h;
        h.view.SetRecordFormat(format);
        ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
        ASSERT_TRUE(h.WaitEvent({0, 4}));
        // The output exists while the run plays ...
        EXPECT_TRUE(WaitFor([&] { return !fs::is_empty(h.records.path()); }, seconds(10)));
        ASSERT_TRUE(h.WaitPictures(5));
        EXPECT_EQ(h.engine.CurrentOutputPath(), h.RecordPath(format)) << "in use";
        h.engine.Stop();
        // ... and is gone after it.
        EXPECT_TRUE(fs::is_empty(h.records.path())) << format;
        EXPECT_EQ(h.engine.CurrentOutputPath(), "");
    }
}

// Neither PCM nor an 8 kHz mono mp3 goes into the default .mp4. The run must still pass through
// the four usual states with no error event and show no recording-unavailable text. It must write
// the same base name as .mkv instead.
TEST(EngineRecordTest, AWavAndAn8kHzMp3PlayWithTheDefaultSettings) {
    struct Row {
        Media source;
        const char* codec;
    };
    for (const Row& row : {Row{Media::PcmWav, "pcm_s16le"}, Row{Media::Mp3Mono8k, "mp3"}}) {
        SCOPED_TRACE(MediaFile(row.source));
        EngineHarness h;  // records as .mp4, which holds neither
        RecordFromTheStart(h);
        ASSERT_EQ(h.engine.Start(MediaFile(row.source)), 0);
        ASSERT_TRUE(h.WaitEvent(kPlayingEvent));
        ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, seconds(20)));
        ASSERT_TRUE(h.WaitEvent(kIdleEvent, seconds(60)));
        EXPECT_EQ(h.frame.StateEvents(),
                  (std::vector<Event>{kConnectingEvent, kOpeningEvent, kPlayingEvent, kIdleEvent}));
        // Recorded all the same, in Matroska under the same name.
        EXPECT_TRUE(h.view.RecordingUnavailableTexts().empty());
        EXPECT_FALSE(fs::exists(h.RecordPath(".mp4")));
        const ProbeInfo rec = Probe(h.RecordPath(".mkv"));
        ASSERT_TRUE(rec.ok);
        EXPECT_EQ(rec.codecs, (std::vector<std::string>{row.codec}));
        EXPECT_NEAR(rec.durationSeconds, 4.0, 0.5);
    }
}

// Pressing record while idle turns the switch on, but Start resets it. The run therefore leaves
// the records directory empty.
TEST(EngineRecordTest, RecordPressedWhileNothingPlaysRecordsNothing) {
    EngineHarness h;
    h.engine.ToggleRecording();
    EXPECT_TRUE(h.engine.IsRecording());
    // The next start clears the switch.
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    EXPECT_FALSE(h.engine.IsRecording());
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(h.WaitPictures(5));
    h.engine.Stop();
    EXPECT_TRUE(fs::is_empty(h.records.path()));
}

}  // namespace
}  // namespace tvx::test
