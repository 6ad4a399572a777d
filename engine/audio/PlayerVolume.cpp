/*
 * Maps the player's 0..100 volume level and its mute flag onto AudioOutput's process-wide software
 * gain and mute, and converts them to and from a short text form.
 */
#include "engine/audio/PlayerVolume.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "engine/audio/AudioOutput.h"

namespace tvx {

void PlayerVolume::SetLevel(int level) {
    // Level 50 stores a gain of 0.5; Level() reverses this with rounding, so it reads back 50.
    AudioOutput::SetSoftwareGain(std::clamp(level, 0, kMaxLevel) / double(kMaxLevel));
    AudioOutput::SetSoftwareMute(false);
}

int PlayerVolume::Level() {
    return static_cast<int>(std::lround(AudioOutput::SoftwareGain() * kMaxLevel));
}

void PlayerVolume::SetMuted(bool muted) {
    AudioOutput::SetSoftwareMute(muted);
}

bool PlayerVolume::Muted() {
    return AudioOutput::SoftwareMuted();
}

bool PlayerVolume::ToggleMute() {
    const bool muted = !Muted();
    SetMuted(muted);
    return muted;
}

std::string PlayerVolume::Save() {
    std::string text = std::to_string(Level());
    if (Muted()) text += " muted";
    return text;
}

// Rejects a missing, non-numeric or out-of-range level, any second word other than "muted", and
// any third word. State changes only after the whole text parses.
bool PlayerVolume::Load(const std::string& text) {
    std::istringstream in(text);
    int level = -1;
    std::string word;
    if (!(in >> level) || level < 0 || level > kMaxLevel) return false;
    bool muted = false;
    if (in >> word) {
        if (word != "muted") return false;
        muted = true;
        if (in >> word) return false;
    }
    SetLevel(level);
    SetMuted(muted);
    return true;
}

}  // namespace tvx
