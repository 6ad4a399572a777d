/*
 * DecideStartGate applies its rules in order: no video or limit reached plays, no picture yet
 * waits, a block ending before the picture drops, and anything else plays. StartGate feeds it from
 * atomics that the video thread writes in PictureReady and the audio thread reads in
 * SoundDecision. SoundStarted opens the gate and releases WaitForSound.
 */
#include "engine/StartGate.h"

#include <cmath>
#include <thread>

namespace tvx {

GateAction DecideStartGate(const GateInput& in, std::chrono::milliseconds limit) {
    if (!in.videoExpected) return GateAction::Play;
    if (in.waitedMs >= limit.count()) return GateAction::Play;  // sound starts alone
    if (!in.firstPictureSeconds) return GateAction::Wait;
    // Only finite times can drop; a NaN block end plays. Example: picture at 5.0 s, a block ending
    // at 4.98 s is dropped, one ending at 5.02 s plays.
    if (std::isfinite(in.blockEndSeconds) && std::isfinite(*in.firstPictureSeconds) &&
        in.blockEndSeconds <= *in.firstPictureSeconds)
        return GateAction::Drop;
    return GateAction::Play;
}

StartGate::StartGate(bool videoExpected, bool audioExpected)
    : videoExpected_(videoExpected), audioExpected_(audioExpected) {}

void StartGate::PictureReady(double seconds) {
    // Only the first picture's time counts. The time is stored before the flag, so a reader that
    // sees the flag reads that time.
    if (pictureReady_.load()) return;
    pictureSeconds_.store(seconds);
    pictureReady_.store(true);
}

void StartGate::WaitForSound(const std::function<bool()>& stop) {
    // exchange lets only the first call wait.
    if (pictureWaited_.exchange(true) || !audioExpected_) return;
    const auto deadline = std::chrono::steady_clock::now() + kStartGateLimit;
    while (!soundStarted_.load() && std::chrono::steady_clock::now() < deadline &&
           !(stop && stop()))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

GateAction StartGate::SoundDecision(double blockEndSeconds) {
    if (soundStarted_.load()) return GateAction::Play;
    const auto now = std::chrono::steady_clock::now();
    // The limit is measured from the first block asked about, not from construction.
    if (!firstBlock_) firstBlock_ = now;
    GateInput in;
    in.videoExpected = videoExpected_;
    if (pictureReady_.load()) in.firstPictureSeconds = pictureSeconds_.load();
    in.waitedMs = std::chrono::duration_cast<std::chrono::milliseconds>(now - *firstBlock_).count();
    in.blockEndSeconds = blockEndSeconds;
    return DecideStartGate(in);
}

void StartGate::SoundStarted() {
    soundStarted_.store(true);
}

}  // namespace tvx
