// StartGate: sound and picture of a run start together.
//
// The first sound of a run waits for the first picture (a 1080p decoder
// takes far longer for its first picture than the sound decoder for its
// first block; sound that starts alone runs the audio clock ahead and makes
// every early picture late). The picture, once decoded, waits for the sound
// to start, so the audio clock and the pacer start at the same moment.
//
//  - a source without a video decoder: sound starts at once;
//  - sound that ends before the first picture's stream time is dropped (a
//    live source tuned in before a key frame): the clock starts at the
//    picture;
//  - no picture within kStartGateLimit of the first sound block: the sound
//    starts alone; a picture waits at most kStartGateLimit for the sound.
//
// DecideStartGate is the pure decision of the sound side; StartGate holds the
// state the two decoding threads share.
//
// Threading: PictureReady and WaitForSound on the video decoding thread;
// SoundDecision and SoundStarted on the audio decoding thread; all state is
// atomic, no lock is held while waiting.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace tvx {

constexpr std::chrono::milliseconds kStartGateLimit{1000};

enum class GateAction {
    Wait,  // hold the sound block, ask again shortly
    Drop,  // the block ends before the first picture: not heard
    Play,  // write it (the gate is open from now on)
};

struct GateInput {
    bool videoExpected = false;                 // a video decoder runs
    std::optional<double> firstPictureSeconds;  // stream time, once decoded
    std::int64_t waitedMs = 0;                  // since the first sound block was decoded
    double blockEndSeconds = 0.0;               // stream time after the block; NaN: unknown
};

GateAction DecideStartGate(const GateInput& in, std::chrono::milliseconds limit = kStartGateLimit);

class StartGate {
public:
    // videoExpected: the run decodes pictures; audioExpected: it plays sound.
    StartGate(bool videoExpected, bool audioExpected);

    // ---- Video decoding thread ----------------------------------------------
    // The first picture (stream time `seconds`) is decoded.
    void PictureReady(double seconds);
    // Waits until the sound started (or there is none, or kStartGateLimit
    // passed, or `stop` returns true). Returns at once after the first call.
    void WaitForSound(const std::function<bool()>& stop);

    // ---- Audio decoding thread ----------------------------------------------
    // What to do with a decoded sound block ending at `blockEndSeconds`.
    GateAction SoundDecision(double blockEndSeconds);
    // The first block went to the device.
    void SoundStarted();

    bool Open() const { return soundStarted_.load(); }

private:
    const bool videoExpected_;
    const bool audioExpected_;
    std::atomic<bool> pictureReady_{false};
    std::atomic<double> pictureSeconds_{0.0};
    std::atomic<bool> soundStarted_{false};
    std::atomic<bool> pictureWaited_{false};
    // Audio thread only.
    std::optional<std::chrono::steady_clock::time_point> firstBlock_;
};

}  // namespace tvx
