// SystemVolume: the player's volume and mute act on the system's default
// output (the default PulseAudio/PipeWire sink, through libpulse). When no
// sound server is reachable (no daemon, CI) the same calls act on the
// player's own output gain (AudioOutput's software gain), so the slider and
// the mute button always work.
//
// The process keeps one instance (Instance()). Open() is called once when the
// view is created; it connects, reads the sink's level and mute flag, and
// disconnects (every later call connects briefly again, with a short
// time-out, so a server that goes away never blocks the UI).
//
// Threading: UI thread (the view's slider, mute button and creation). The
// read values are atomics and may be read from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace tvx {

class SystemVolume {
public:
    static SystemVolume& Instance();

    SystemVolume() = default;
    SystemVolume(const SystemVolume&) = delete;
    SystemVolume& operator=(const SystemVolume&) = delete;

    // Connects to the sound server (unless TARVOX_NO_SOUND_SERVER is set),
    // reads level and mute of the default sink. Without a server: the
    // software gain's level and mute. Returns whether a server answered.
    bool Open();

    // value < 0 mutes; otherwise reads level and mute, then unmutes when
    // muted (the level stays), else sets the level to value (0.0 .. 1.0).
    void SetSystemVolume(double value);

    // The mute button: muted -> SetSystemVolume(last level) (unmutes) and the
    // mute flag clears; otherwise SetSystemVolume(-1.0) and the flag sets.
    void ToggleMute();

    // Last read level (0.0 .. 1.0) and mute flag.
    double Volume() const { return volume_.load(); }
    bool Muted() const { return muted_.load(); }
    // Whether the last operation reached a sound server.
    bool HasSoundServer() const { return server_.load(); }

private:
    struct SinkState {
        double volume = 1.0;
        bool muted = false;
    };
    // libpulse round trips; false when the server cannot be reached.
    bool ReadSink(SinkState* state);
    bool WriteSinkVolume(double volume);
    bool WriteSinkMute(bool muted);

    std::mutex mutex_;  // one operation at a time
    std::atomic<double> volume_{1.0};
    std::atomic<bool> muted_{false};
    std::atomic<bool> server_{false};
};

}  // namespace tvx
