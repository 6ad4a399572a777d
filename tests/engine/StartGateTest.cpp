/*
 * Tests the start gate that, with a picture stream expected, keeps sound back until the first
 * picture is ready and holds that picture until sound starts. The table checks the pure
 * DecideStartGate function, and the other tests drive a StartGate object from two threads. The
 * picture side calls PictureReady, then WaitForSound; the sound side polls SoundDecision until
 * Play, then SoundStarted opens the gate and releases the picture.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>

#include "engine/StartGate.h"

namespace tvx {
namespace {

// A NaN time counts as unusable: in either field it makes the gate play rather than wait or drop.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(StartGateTest, DecisionTable) {
    struct Case {
        const char* name;
        bool video;
        std::optional<double> picture;
        std::int64_t waitedMs;
        double blockEnd;
        GateAction expected;
    };
    // Waiting ends at waitedMs 1000: a block ending at 3.2 before a picture at 5.0 is dropped
    // after 10 ms but played at 1000 ms, and a block ending exactly at 5.0 is still dropped.
    const Case cases[] = {
        {"sound-only source starts at once", false, std::nullopt, 0, 1.0, GateAction::Play},
        {"no picture yet: wait", true, std::nullopt, 0, 0.02, GateAction::Wait},
        {"no picture just before the limit", true, std::nullopt, 999, 0.02, GateAction::Wait},
        {"no picture at the limit: sound alone", true, std::nullopt, 1000, 0.02, GateAction::Play},
        {"picture at the start of the sound", true, 0.0, 10, 0.023, GateAction::Play},
        {"picture inside the block", true, 0.5, 10, 0.51, GateAction::Play},
        {"block before the picture (live tune-in)", true, 5.0, 10, 3.2, GateAction::Drop},
        {"block ending exactly at the picture", true, 5.0, 10, 5.0, GateAction::Drop},
        {"block before the picture past the limit", true, 5.0, 1000, 3.2, GateAction::Play},
        {"block without a time", true, 5.0, 10, kNaN, GateAction::Play},
        {"picture without a usable time", true, kNaN, 10, 3.2, GateAction::Play},
    };
    for (const Case& c : cases) {
        GateInput in;
        in.videoExpected = c.video;
        in.firstPictureSeconds = c.picture;
        in.waitedMs = c.waitedMs;
        in.blockEndSeconds = c.blockEnd;
        EXPECT_EQ(DecideStartGate(in), c.expected) << c.name;
    }
}

TEST(StartGateTest, PictureWaitsForTheSoundAndTheSoundForThePicture) {
    StartGate gate(true, true);
    EXPECT_EQ(gate.SoundDecision(0.023), GateAction::Wait);
    std::atomic<bool> pictureGone{false};
    std::thread video([&] {
        gate.PictureReady(0.0);
        gate.WaitForSound({});
        pictureGone = true;
    });
    // The sound side sees the picture, plays, and lets the picture go.
    GateAction action = GateAction::Wait;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polled because PictureReady runs on the other thread; the five-second deadline turns a hang
    // into a failure.
    while (action == GateAction::Wait && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        action = gate.SoundDecision(0.023);
    }
    EXPECT_EQ(action, GateAction::Play);
    // Play alone leaves the gate shut; only SoundStarted opens it, and the join below would block
    // forever without that call.
    EXPECT_FALSE(gate.Open());
    gate.SoundStarted();
    video.join();
    EXPECT_TRUE(pictureGone.load());
    EXPECT_TRUE(gate.Open());
    // Once open, every block plays, even one from before the picture.
    EXPECT_EQ(gate.SoundDecision(-1.0), GateAction::Play);
}

TEST(StartGateTest, PictureWithoutSoundOrStoppedDoesNotWait) {
    {
        StartGate silent(true, false);
        silent.PictureReady(0.0);
        const auto t0 = std::chrono::steady_clock::now();
        silent.WaitForSound({});
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    }
    {
        StartGate stopped(true, true);
        stopped.PictureReady(0.0);
        const auto t0 = std::chrono::steady_clock::now();
        // A callback returning true ends the wait at once, as does the false second argument
        // above.
        stopped.WaitForSound([] { return true; });
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    }
}

}  // namespace
}  // namespace tvx
