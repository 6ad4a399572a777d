// FramePacer: when to show the next picture.
//
// With an audio stream the picture is paced against the audio clock:
//   drift = audio clock - picture time (seconds; positive: the picture is late)
// and, only when the previous picture went out less than one frame interval
// ago:
//   drift >  0.1        -> sleep 10 ms, present (late pictures are never
//                          dropped)
//   drift < -0.1        -> hold back: sleep one frame interval and look
//                          again, as long as the drift stays below -0.1
//                          (after 20 rounds the view paints its own idle
//                          picture; a stop ends the wait)
//   otherwise           -> sleep out the rest of the frame interval
// Without an audio stream the rest of the frame interval is slept out on the
// monotonic clock (std::chrono::steady_clock). The frame interval is whole
// milliseconds (1000 / frame rate, truncated); a stream whose frame rate is
// unknown has interval 0 and is never held back.
//
// DecidePace is the pure decision; FramePacer runs it with an injectable
// clock and sleep.
//
// Threading: one FramePacer per video decoding thread. The hooks are called
// on that thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace tvx {

constexpr double kPaceThresholdSeconds = 0.1;
constexpr int kLateSleepMs = 10;
constexpr int kStarvedRounds = 20;

enum class PaceAction {
    Present,   // no wait
    Sleep,     // sleep sleepUs, then present
    HoldBack,  // sleep one frame interval, then decide again
};

struct PaceDecision {
    PaceAction action = PaceAction::Present;
    std::int64_t sleepUs = 0;
    bool operator==(const PaceDecision&) const = default;
};

// sinceLastUs: time since the previous picture was presented, or nullopt for
// the first picture of the run. drift: nullopt when there is no audio clock.
PaceDecision DecidePace(std::optional<std::int64_t> sinceLastUs, int frameIntervalMs,
                        std::optional<double> driftSeconds);

// 1000 / frameRate truncated; 0 for an unknown (0, negative, NaN, infinite)
// rate.
int FrameIntervalMs(double frameRate);

class FramePacer {
public:
    struct Hooks {
        std::function<std::int64_t()> nowUs;           // default: steady_clock
        std::function<void(std::int64_t us)> sleepUs;  // default: sleep_for
        std::function<bool()> shouldStop;              // engine Stopping/Idle
        std::function<void()> onStarved;               // > 20 hold-back rounds
        // Optional: while it returns true a source without audio waits (the
        // pause of a video-only source); checked in 10 ms steps.
        std::function<bool()> paused;
    };

    explicit FramePacer(double frameRate, Hooks hooks = {});

    // Waits as the rules above say before the picture with stream time
    // `pictureSeconds` is presented. `audioClock` gives the audio clock in
    // seconds, nullopt when there is none (no audio stream, nothing heard
    // yet). Records the presentation time after the wait. Returns false when
    // shouldStop became true during a hold-back (end the thread, present
    // nothing).
    bool Wait(double pictureSeconds, const std::function<std::optional<double>()>& audioClock);

    // Forgets the last presentation time (after a seek or a pause).
    void Reset() { lastPresentUs_.reset(); }

    int frameIntervalMs() const { return intervalMs_; }
    // Hold-back rounds of the last Wait.
    int lastHoldRounds() const { return lastRounds_; }
    // Drift (audio clock - picture time) when the last Wait ended; nullopt
    // without an audio clock. Above kPaceThresholdSeconds the picture is late.
    std::optional<double> lastDrift() const { return lastDrift_; }

private:
    int intervalMs_;
    Hooks hooks_;
    std::optional<std::int64_t> lastPresentUs_;
    int lastRounds_ = 0;
    std::optional<double> lastDrift_;
};

}  // namespace tvx
