/*
 * Converts a frame rate into a whole-millisecond interval and decides for each picture whether to
 * present it, sleep first or hold it back. FramePacer runs that decision with an injectable clock
 * and sleep. Wait reads the drift once and handles the pause of a video-only source. It then calls
 * DecidePace with the time since the last presentation and loops while the picture is held back.
 * Finally it sleeps, stamps the presentation time and stores the drift that lastDrift returns.
 */
#include "engine/video/FramePacer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace tvx {

int FrameIntervalMs(double frameRate) {
    if (!std::isfinite(frameRate) || frameRate <= 0.0) return 0;
    const double ms = 1000.0 / frameRate;
    // Caps very low rates so the int cast cannot overflow: a rate of 0.0005 gives 2,000,000 ms,
    // which is returned as 1,000,000.
    if (ms >= 1000000.0) return 1000000;
    return static_cast<int>(ms);
}

PaceDecision DecidePace(std::optional<std::int64_t> sinceLastUs, int frameIntervalMs,
                        std::optional<double> driftSeconds) {
    const std::int64_t intervalUs = static_cast<std::int64_t>(frameIntervalMs) * 1000;
    // The first picture, or one already due, is presented at once; an interval of 0 makes every
    // picture due, so such a stream is never paced.
    if (!sinceLastUs || *sinceLastUs >= intervalUs) return {PaceAction::Present, 0};
    const std::int64_t restUs = intervalUs - *sinceLastUs;
    if (driftSeconds) {
        // Drift is only looked at inside the frame interval; a late picture sleeps a fixed 10 ms
        // instead of the rest of the interval.
        if (*driftSeconds > kPaceThresholdSeconds) {
            return {PaceAction::Sleep, static_cast<std::int64_t>(kLateSleepMs) * 1000};
        }
        if (*driftSeconds < -kPaceThresholdSeconds) return {PaceAction::HoldBack, intervalUs};
    }
    return {PaceAction::Sleep, restUs};
}

FramePacer::FramePacer(double frameRate, Hooks hooks)
    : intervalMs_(FrameIntervalMs(frameRate)), hooks_(std::move(hooks)) {
    if (!hooks_.nowUs) {
        hooks_.nowUs = [] {
            return std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
    }
    if (!hooks_.sleepUs) {
        hooks_.sleepUs = [](std::int64_t us) {
            if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
        };
    }
}

bool FramePacer::Wait(double pictureSeconds,
                      const std::function<std::optional<double>()>& audioClock) {
    lastRounds_ = 0;
    lastDrift_.reset();
    auto drift = [&]() -> std::optional<double> {
        if (!audioClock) return std::nullopt;
        std::optional<double> a = audioClock();
        if (!a || !std::isfinite(*a)) return std::nullopt;
        return *a - pictureSeconds;
    };
    auto stopping = [&] { return hooks_.shouldStop && hooks_.shouldStop(); };

    std::optional<double> d = drift();

    // A source without sound has nothing else that pauses its pictures.
    if (!d && hooks_.paused && hooks_.paused()) {
        while (hooks_.paused()) {
            if (stopping()) return false;
            hooks_.sleepUs(10000);
        }
        // The length of the pause must not count as time since the last picture, so the next
        // decision presents as it does for a first picture.
        lastPresentUs_.reset();
    }

    std::optional<std::int64_t> since;
    if (lastPresentUs_) since = hooks_.nowUs() - *lastPresentUs_;
    PaceDecision decision = DecidePace(since, intervalMs_, d);

    if (decision.action == PaceAction::HoldBack) {
        const std::int64_t intervalUs = static_cast<std::int64_t>(intervalMs_) * 1000;
        while (d && *d < -kPaceThresholdSeconds) {
            // onStarved fires on every round past the 20th, not only once.
            if (++lastRounds_ > kStarvedRounds && hooks_.onStarved) hooks_.onStarved();
            hooks_.sleepUs(intervalUs);
            if (stopping()) return false;
            d = drift();
        }
        // Within the threshold now (or the clock went away): sleep out what
        // is left of the frame interval since the last picture.
        since = hooks_.nowUs() - *lastPresentUs_;
        // DecidePace returns HoldBack only when there was a previous presentation, so
        // lastPresentUs_ is set here; the clamp to 0 covers hold-back rounds that outlasted the
        // interval.
        decision = {PaceAction::Sleep, std::max<std::int64_t>(0, intervalUs - *since)};
    }
    if (decision.action == PaceAction::Sleep && decision.sleepUs > 0) {
        hooks_.sleepUs(decision.sleepUs);
    }
    lastPresentUs_ = hooks_.nowUs();
    // The drift is read again after the sleep, so lastDrift describes the moment of presentation.
    lastDrift_ = drift();
    return true;
}

}  // namespace tvx
