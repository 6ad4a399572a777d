// PlayerVolume: the player's own volume and mute. Both act on the samples
// this process plays (AudioOutput's software gain, applied in the device
// callback of every output), never on the sound server's sinks or on other
// programs' streams: the desktop's mixer keeps the player's stream at the
// level the user gave it there.
//
// The level is 0 .. 100 (the volume slider's value); mute is separate, so
// unmuting brings the level back. Both are process-wide and take effect on
// the next device period, also during a run.
//
// Threading: every function may be called from any thread (the state is the
// software gain's atomics). The view's slider and speaker button call them
// on the UI thread.
#pragma once

#include <string>

namespace tvx {

class PlayerVolume {
public:
    static constexpr int kMaxLevel = 100;

    // Sets the level (clamped to 0 .. 100) and unmutes.
    static void SetLevel(int level);
    static int Level();
    static void SetMuted(bool muted);
    static bool Muted();
    // Flips mute; returns the new state.
    static bool ToggleMute();

    // The stored form: "<level>" or "<level> muted". Parse returns false
    // (and changes nothing) for a text that is not one of these.
    static std::string Save();
    static bool Load(const std::string& text);
};

}  // namespace tvx
