// Playback end to end with the real sound path: the engine plays generated
// files and SDL's disk driver captures exactly what the device played.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "support/MediaFixtures.h"
#include "tests/engine/EngineHarness.h"

namespace tvx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Capture {
    std::vector<std::int16_t> left, right;
};

Capture ReadCapture(const std::string& path) {
    Capture c;
    std::ifstream f(path, std::ios::binary);
    std::vector<std::int16_t> all;
    std::int16_t s[2];
    while (f.read(reinterpret_cast<char*>(s), sizeof s)) {
        c.left.push_back(s[0]);
        c.right.push_back(s[1]);
    }
    return c;
}

// First and one-past-last sample above the level.
std::pair<std::size_t, std::size_t> LoudSpan(const std::vector<std::int16_t>& s, int level) {
    std::size_t first = s.size(), last = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(static_cast<int>(s[i])) > level) {
            first = std::min(first, i);
            last = i + 1;
        }
    }
    return {first, last};
}

double Frequency(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int count = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (count == 0) first = i;
            last = i;
            ++count;
        }
    }
    return count < 2 ? 0.0 : (count - 1) * static_cast<double>(kAudioSampleRate) / (last - first);
}

// Sound onsets: the first sample above `level` after at least
// `quietSamples` samples below it.
std::vector<std::size_t> Onsets(const std::vector<std::int16_t>& s, int level,
                                std::size_t quietSamples) {
    std::vector<std::size_t> out;
    std::size_t quietRun = quietSamples;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (std::abs(static_cast<int>(s[i])) <= level) {
            ++quietRun;
            continue;
        }
        if (quietRun >= quietSamples) out.push_back(i);
        quietRun = 0;
    }
    return out;
}

// A tone shorter than its file by up to the ring's 425 ms means the end of
// the sound was cut.
constexpr const char* kCutEndHint =
    "(too short by up to 0.43 s: the end of the file's sound was cut; the engine must let the "
    "ring play out, AudioOutput::Drain, before it closes the device at the end of a file)";

// The engine harness with the capture file of SDL's disk driver.
struct CapturedRun {
    CapturedRun() : capture(dir.File("capture.raw")) {
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    }
    ~CapturedRun() { ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1); }
    TempDir dir;
    std::string capture;
};

TEST(AvEndToEndTest, Mono48kToneIsHeardAs44k1StereoWithItsLength) {
    for (bool videoDisabled : {false, true}) {
        SCOPED_TRACE(videoDisabled ? "video disabled" : "video enabled");
        CapturedRun run;
        {
            EngineHarness h;
            h.view.SetDisableVideo(videoDisabled);
            ASSERT_EQ(h.engine.Start(MediaFile(Media::MonoTone48k)), 0);
            ASSERT_TRUE(h.WaitEvent({0, 4}));
            // Played to its end: back to Idle by itself.
            ASSERT_TRUE(h.WaitEvent({0, 0}, seconds(60)));
            if (videoDisabled) {
                EXPECT_TRUE(h.engine.IsAudioOnly());
                EXPECT_EQ(h.view.PictureCount(), 0);
            } else {
                EXPECT_GT(h.view.PictureCount(), 50);
            }
        }
        const Capture c = ReadCapture(run.capture);
        ASSERT_GT(c.left.size(), static_cast<std::size_t>(kAudioSampleRate));
        const auto [first, last] = LoudSpan(c.left, 2000);
        ASSERT_LT(first, last);
        const double heardSeconds = static_cast<double>(last - first) / kAudioSampleRate;
        EXPECT_NEAR(heardSeconds, 4.0, 0.2) << kCutEndHint;
        EXPECT_NEAR(Frequency(c.left, first, last), 1000.0, 50.0);
        EXPECT_NEAR(Frequency(c.right, first, last), 1000.0, 50.0);
        // Mono in both channels alike.
        std::size_t differ = 0;
        for (std::size_t i = first; i < last; ++i) differ += c.left[i] != c.right[i];
        EXPECT_EQ(differ, 0u);
    }
}

TEST(AvEndToEndTest, PauseFeedsSilenceAndResumeContinues) {
    CapturedRun run;
    {
        EngineHarness h;
        ASSERT_EQ(h.engine.Start(MediaFile(Media::MonoTone48k)), 0);
        ASSERT_TRUE(h.WaitEvent({0, 4}));
        ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.5; }, seconds(30)));
        h.engine.TogglePause();
        // Let the buffered sound play out, then watch the device go on.
        WaitFor([] { return false; }, milliseconds(800));
        const std::int64_t before = FileSize(run.capture);
        const double position = h.engine.CurrentPosition();
        WaitFor([] { return false; }, milliseconds(1200));
        EXPECT_GT(FileSize(run.capture), before + kAudioBytesPerSecond / 2);
        EXPECT_NEAR(h.engine.CurrentPosition(), position, 0.05);  // nothing decoded
        h.engine.TogglePause();
        ASSERT_TRUE(h.WaitEvent({0, 0}, seconds(60)));
    }
    const Capture c = ReadCapture(run.capture);
    const auto [first, last] = LoudSpan(c.left, 2000);
    ASSERT_LT(first, last);
    // One gap of silence of at least the pause's second inside the tone, and
    // the whole tone once: nothing lost, nothing played twice.
    std::size_t longestGap = 0, gap = 0;
    for (std::size_t i = first; i < last; ++i) {
        if (std::abs(static_cast<int>(c.left[i])) > 2000)
            gap = 0;
        else
            longestGap = std::max(longestGap, ++gap);
    }
    EXPECT_GT(longestGap, static_cast<std::size_t>(kAudioSampleRate));
    const double toneSeconds = static_cast<double>(last - first - longestGap) / kAudioSampleRate;
    EXPECT_NEAR(toneSeconds, 4.0, 0.2) << kCutEndHint;
}

class FlashView : public RecordingView {
public:
    FlashView(std::string dir, std::string capture)
        : RecordingView(std::move(dir)), capture_(std::move(capture)) {}
    void DrawPicture(const PresentedPicture& p) override {
        RecordingView::DrawPicture(p);
        const BgraView& v = p.picture;
        if (v.empty()) return;
        const std::uint8_t* px = v.pixels + (v.height / 2) * v.stride + (v.width / 2) * 4;
        const bool bright = px[1] > 128;
        if (bright && !lastBright_) {
            std::lock_guard lock(mutex_);
            flashOffsets_.push_back(FileSize(capture_));
        }
        lastBright_ = bright;
    }
    std::vector<std::int64_t> FlashOffsets() const {
        std::lock_guard lock(mutex_);
        return flashOffsets_;
    }

private:
    std::string capture_;
    bool lastBright_ = false;
    mutable std::mutex mutex_;
    std::vector<std::int64_t> flashOffsets_;
};

TEST(AvEndToEndTest, FlashAndBeepLineUpWithin100msTypically) {
    CapturedRun run;
    TempDir records;
    RecordingFrame frame;
    FlashView view(records.path(), run.capture);
    std::vector<std::int64_t> flashes;
    {
        VideoEngine engine(&frame, &view, &view);
        ASSERT_EQ(engine.Start(MediaFile(Media::AvSync)), 0);
        ASSERT_TRUE(WaitFor([&] { return frame.Count({0, 0}) >= 1; }, seconds(90)));
        flashes = view.FlashOffsets();
    }
    const Capture c = ReadCapture(run.capture);
    // Beeps: 0.1 s of tone after 0.8 s of silence at least.
    const std::vector<std::size_t> beeps = Onsets(c.left, 300, kAudioSampleRate * 6 / 10);
    ASSERT_GE(beeps.size(), 8u) << c.left.size() << " samples captured";
    ASSERT_GE(flashes.size(), 8u);
    // Sync is the typical offset: the median is held to 100 ms. A single
    // flash may land later when the machine is loaded (the picture or the
    // capturing device thread waits for a core), but never by a quarter
    // second, which a clock or ring fault would give.
    double worst = 0.0;
    std::vector<double> offsets;
    for (std::int64_t f : flashes) {
        const double flashAt = static_cast<double>(f) / kAudioBytesPerSecond;
        double best = 1e9;
        for (std::size_t b : beeps) {
            const double d = flashAt - static_cast<double>(b) / kAudioSampleRate;
            if (std::fabs(d) < std::fabs(best)) best = d;
        }
        worst = std::max(worst, std::fabs(best));
        offsets.push_back(best);
        std::printf("flash at %.3f s: %+.0f ms from its beep\n", flashAt, best * 1000);
        EXPECT_LE(std::fabs(best), 0.25) << "flash at " << flashAt << " s";
    }
    std::sort(offsets.begin(), offsets.end());
    const double median = offsets[offsets.size() / 2];
    EXPECT_LE(std::fabs(median), 0.1) << "median offset";
    RecordProperty("worst_av_offset_ms", static_cast<int>(worst * 1000));
    std::printf("A/V: %zu flashes, %zu beeps, worst offset %.0f ms\n", flashes.size(), beeps.size(),
                worst * 1000);
}

}  // namespace
}  // namespace tvx::test
