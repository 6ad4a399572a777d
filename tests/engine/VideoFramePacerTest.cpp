#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "engine/video/FramePacer.h"

namespace tvx {
namespace {

constexpr std::int64_t kMs = 1000;

TEST(VideoFramePacerTest, FrameInterval) {
    EXPECT_EQ(FrameIntervalMs(25.0), 40);
    EXPECT_EQ(FrameIntervalMs(30.0), 33);
    EXPECT_EQ(FrameIntervalMs(29.97), 33);
    EXPECT_EQ(FrameIntervalMs(60.0), 16);
    EXPECT_EQ(FrameIntervalMs(0.0), 0);
    EXPECT_EQ(FrameIntervalMs(-5.0), 0);
    EXPECT_EQ(FrameIntervalMs(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(FrameIntervalMs(std::numeric_limits<double>::infinity()), 0);
}

TEST(VideoFramePacerTest, DecisionTable) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> sinceUs;
        int intervalMs;
        std::optional<double> drift;
        PaceDecision expected;
    };
    const Case cases[] = {
        {"first picture", std::nullopt, 40, 0.0, {PaceAction::Present, 0}},
        {"first picture early", std::nullopt, 40, -2.0, {PaceAction::Present, 0}},
        {"interval already over", 40 * kMs, 40, -0.5, {PaceAction::Present, 0}},
        {"interval long over", 400 * kMs, 40, 0.5, {PaceAction::Present, 0}},
        {"in sync", 15 * kMs, 40, 0.0, {PaceAction::Sleep, 25 * kMs}},
        {"slightly late", 15 * kMs, 40, 0.1, {PaceAction::Sleep, 25 * kMs}},
        {"slightly early", 15 * kMs, 40, -0.1, {PaceAction::Sleep, 25 * kMs}},
        {"late", 15 * kMs, 40, 0.1001, {PaceAction::Sleep, 10 * kMs}},
        {"very late", 0, 40, 3.0, {PaceAction::Sleep, 10 * kMs}},
        {"early", 15 * kMs, 40, -0.1001, {PaceAction::HoldBack, 40 * kMs}},
        {"very early", 1 * kMs, 40, -5.0, {PaceAction::HoldBack, 40 * kMs}},
        {"no audio", 10 * kMs, 33, std::nullopt, {PaceAction::Sleep, 23 * kMs}},
        {"no audio interval over", 33 * kMs, 33, std::nullopt, {PaceAction::Present, 0}},
        {"unknown rate early", 0, 0, -1.0, {PaceAction::Present, 0}},
        {"unknown rate no audio", 0, 0, std::nullopt, {PaceAction::Present, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PaceDecision d = DecidePace(c.sinceUs, c.intervalMs, c.drift);
        EXPECT_EQ(d.action, c.expected.action);
        EXPECT_EQ(d.sleepUs, c.expected.sleepUs);
    }
}

// A fake clock: sleeping moves time; the audio clock follows time.
struct FakeTime {
    std::int64_t nowUs = 1'000'000;
    std::int64_t slept = 0;
    int sleeps = 0;
    FramePacer::Hooks Hooks() {
        FramePacer::Hooks h;
        h.nowUs = [this] { return nowUs; };
        h.sleepUs = [this](std::int64_t us) {
            nowUs += us;
            slept += us;
            ++sleeps;
        };
        return h;
    }
};

TEST(VideoFramePacerTest, EarlyPictureIsHeldBackInFrameStepsUntilInSync) {
    FakeTime t;
    FramePacer pacer(25.0, t.Hooks());
    // The audio clock runs with the fake time, starting at 0 s.
    const std::int64_t audioStartUs = t.nowUs;
    auto audio = [&]() -> std::optional<double> { return (t.nowUs - audioStartUs) / 1e6; };

    ASSERT_TRUE(pacer.Wait(0.0, audio));  // first picture: at once
    EXPECT_EQ(t.slept, 0);
    t.nowUs += 5 * kMs;
    // A picture 0.5 s ahead of the sound: held back 40 ms at a time until the
    // drift is within 0.1 s (0.005 + n * 0.04 >= 0.4 -> n = 10 rounds).
    ASSERT_TRUE(pacer.Wait(0.5, audio));
    EXPECT_EQ(pacer.lastHoldRounds(), 10);
    const double drift = (t.nowUs - audioStartUs) / 1e6 - 0.5;
    EXPECT_GE(drift, -0.1);
    EXPECT_LE(drift, 0.0);
}

TEST(VideoFramePacerTest, StarvedStopAndLateCases) {
    {
        // A frozen audio clock (paused sound): after 20 rounds the view is
        // told to paint itself; a stop ends the wait without presenting.
        FakeTime t;
        int starved = 0;
        bool stop = false;
        auto hooks = t.Hooks();
        hooks.onStarved = [&] { ++starved; };
        hooks.shouldStop = [&] { return stop; };
        auto oldSleep = hooks.sleepUs;
        hooks.sleepUs = [&, oldSleep](std::int64_t us) {
            oldSleep(us);
            if (t.sleeps >= 30) stop = true;
        };
        FramePacer pacer(30.0, hooks);
        auto audio = []() -> std::optional<double> { return 1.0; };
        ASSERT_TRUE(pacer.Wait(1.0, audio));
        EXPECT_FALSE(pacer.Wait(2.0, audio));
        EXPECT_EQ(pacer.lastHoldRounds(), 30);
        EXPECT_EQ(starved, 10);  // rounds 21 .. 30
    }
    {
        // A late picture is never dropped: 10 ms and out.
        FakeTime t;
        FramePacer pacer(30.0, t.Hooks());
        auto audio = []() -> std::optional<double> { return 5.0; };
        ASSERT_TRUE(pacer.Wait(4.0, audio));
        ASSERT_TRUE(pacer.Wait(4.033, audio));
        EXPECT_EQ(t.slept, 10 * kMs);
        ASSERT_TRUE(pacer.lastDrift().has_value());
        EXPECT_NEAR(*pacer.lastDrift(), 0.967, 1e-9);
    }
    {
        // Unknown frame rate: never held back, even far ahead of the sound.
        FakeTime t;
        FramePacer pacer(0.0, t.Hooks());
        auto audio = []() -> std::optional<double> { return 0.0; };
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(pacer.Wait(10.0 + i, audio));
        EXPECT_EQ(t.slept, 0);
    }
}

TEST(VideoFramePacerTest, WithoutSoundFollowsTheMonotonicClock) {
    FakeTime t;
    bool paused = false;
    auto hooks = t.Hooks();
    hooks.paused = [&] { return paused; };
    FramePacer pacer(25.0, hooks);
    ASSERT_TRUE(pacer.Wait(0.0, nullptr));
    for (int i = 1; i <= 10; ++i) {
        t.nowUs += 7 * kMs;  // decoding takes 7 ms
        ASSERT_TRUE(pacer.Wait(i * 0.04, nullptr));
    }
    EXPECT_EQ(t.slept, 10 * 33 * kMs);  // the rest of each 40 ms interval
    // Pausing a source without sound holds its pictures.
    paused = true;
    int polls = 0;
    auto h2 = t.Hooks();
    h2.paused = [&] {
        if (++polls > 5) paused = false;
        return paused;
    };
    FramePacer p2(25.0, h2);
    ASSERT_TRUE(p2.Wait(0.0, nullptr));
    paused = true;
    polls = 0;
    const auto before = t.slept;
    ASSERT_TRUE(p2.Wait(0.04, nullptr));
    EXPECT_EQ(t.slept - before, 4 * 10 * kMs);

    // Real clock smoke check: the default hooks sleep for real.
    FramePacer real(50.0);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(real.Wait(i * 0.02, nullptr));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4 * 20));
}

}  // namespace
}  // namespace tvx
