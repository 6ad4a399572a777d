// AudioOutput: the sound device of one playback run. An SDL2 audio device
// (signed 16-bit stereo, 44,100 Hz) pulls from our own ring of 75,000 bytes
// (about 425 ms). The ring keeps the classic looping-buffer writer:
//
//  - the device's play cursor P (next byte the device takes) and write cursor
//    W (end of the part the device has committed to: the device copies what
//    it takes, so W is one sample frame past P) move on their own; our
//    writeCursor S is where the next write lands;
//  - WriteSamples(n) writes [S, E = (S + n) mod 75,000). When that segment
//    runs into the part between P and W it sleeps 250 ms once and then writes
//    anyway (this is the only back-pressure towards the decoder);
//  - the first write after Open/Rewind/StopPlayback starts the device;
//  - bytes the device has taken are cleared behind it, so a writer that falls
//    behind makes the device play silence rather than stale sound again;
//  - after such an underrun (the device took everything written) the next
//    write lands just ahead of P, not at S, which the device would reach
//    only after a whole turn of the ring.
//
// A device that cannot be opened (no sound server, no driver) makes the
// output "silent": nothing is ever handed to a device, but the cursors move
// in real time from the monotonic clock as if a device played, so the
// back-pressure and the audio clock keep working and the run plays without
// sound.
//
// Audio clock: every WriteSamples may carry the stream time (seconds) of the
// sample just after the written block. PlayedSeconds() gives the stream time
// of the sample being heard now (what video is paced against).
//
// Threading contract
//  - Open, Close and the destructor: the thread that owns the run (engine set
//    up / teardown); never while a writer is inside WriteSamples.
//  - WriteSamples, WriteSilence, StopPlayback, Rewind: any thread. The audio
//    decoding thread and the buffering hooks of the video thread may write at
//    the same time; writerMutex_ serialises whole writes (including the
//    250 ms sleep), ringMutex_ guards the ring bytes and cursors against the
//    device callback and is held only for copies.
//  - PlayedSeconds, BufferedBytes, IsPlaying, HasDevice: any thread.
//  - The software gain (SetSoftwareGain / SetSoftwareMute) is process-wide
//    and applied by every output's device callback: it is the player's own
//    volume and mute (PlayerVolume).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tvx {

// Fixed output format.
constexpr int kAudioSampleRate = 44100;
constexpr int kAudioChannels = 2;
constexpr int kAudioBytesPerFrame = 4;  // 2 channels x 16 bits
constexpr int kAudioBytesPerSecond = kAudioSampleRate * kAudioBytesPerFrame;  // 176,400
constexpr int kAudioRingBytes = 75000;
constexpr int kSilenceBlockBytes = 8192;
// The single back-pressure sleep of the writer.
constexpr int kAudioCollisionSleepMs = 250;

// The collision rule of the writer, pure. The segment starts at s and is n
// bytes long (it may wrap past the ring's end); p, w: play and write cursor.
// True when the segment runs into the part the device is playing or about to
// play, [p, w] going forward around the ring. p == w: nothing collides.
bool AudioSegmentCollides(int s, int n, int p, int w);

class AudioOutput {
public:
    struct Options {
        // Try to open an SDL device (false: silent output from the start).
        bool openDevice = true;
        // Sleeps of the writer (tests inject their own); default sleeps.
        std::function<void(int ms)> sleep;
        // Monotonic clock for the silent output (tests inject their own).
        std::function<std::chrono::steady_clock::time_point()> now;
        // Device period in sample frames (SDL buffer); 0 = default (1,024).
        int devicePeriodFrames = 0;
        // How the sound server lists the stream: what plays, and its media
        // role ("video" with a picture, "music" without).
        std::string streamName;
        std::string streamRole = "video";
    };

    AudioOutput();
    explicit AudioOutput(Options options);
    ~AudioOutput();
    AudioOutput(const AudioOutput&) = delete;
    AudioOutput& operator=(const AudioOutput&) = delete;

    // Opens the device (or falls back to a silent output). Returns true when a
    // real device plays; false means the run plays without sound. Either way
    // the object is usable. writeCursor = 0, not playing.
    bool Open();
    // Stops and closes the device; the ring is kept (no more writes expected).
    void Close();

    bool HasDevice() const { return hasDevice_.load(); }

    // The ring writer (n <= 75,000; larger blocks are written in pieces).
    // `endSeconds`: stream time just after the block, or a NaN for no time
    // (silence). Never blocks longer than one 250 ms sleep per piece.
    void WriteSamples(const void* data, std::size_t n, double endSeconds);
    void WriteSamples(const void* data, std::size_t n);
    // Writes the 8,192-byte silence block.
    void WriteSilence();

    // Stops the device (pause); the next write starts it again.
    void StopPlayback();
    // Stops the device, empties the ring, play position and writeCursor 0,
    // forgets the audio clock.
    void Rewind();
    bool IsPlaying() const { return playing_.load(); }

    // Waits until everything written so far has been taken by the device (at
    // most `limit`; the ring holds 425 ms), or until `cancel` returns true.
    // For the end of a file: call it before Close, or the last up to 425 ms
    // of the sound are never heard. Returns true when drained. Any thread
    // but the device's; not while another thread writes.
    bool Drain(std::chrono::milliseconds limit = std::chrono::milliseconds(600),
               const std::function<bool()>& cancel = {});

    // Stream time of the sample being heard now; NaN before the first timed
    // write was played.
    double PlayedSeconds() const;
    // Bytes written and not yet played (latency ahead of the listener).
    std::int64_t BufferedBytes() const;

    // ---- Inspection (tests, diagnostics) ------------------------------------
    int WriteCursor() const;
    // Current play and write cursors of the device (or of the silent clock).
    void Cursors(int* play, int* write) const;
    // How many writes hit the collision rule (and slept) so far.
    int Collisions() const { return collisions_.load(); }
    // Total bytes written / taken by the device since Open.
    std::int64_t BytesWritten() const;
    std::int64_t BytesPlayed() const;

    // What the device callback does: takes len bytes from the play cursor,
    // clears them in the ring and applies the software gain. Public so that
    // tests can drive a "device" by hand (Options::openDevice = false and a
    // frozen clock).
    void Pull(std::uint8_t* out, int len);

    // ---- Process-wide software gain -----------------------------------------
    static void SetSoftwareGain(double gain);  // 0.0 .. 1.0
    static double SoftwareGain();
    static void SetSoftwareMute(bool muted);
    static bool SoftwareMuted();

private:
    void WritePiece(const std::uint8_t* data, int n, double endSeconds);
    void AdvanceSilentClockLocked() const;
    // After an underrun the next write goes right ahead of the play cursor.
    void ContinueAfterUnderrunLocked();
    void CursorsLocked(int* play, int* write) const;
    static void DeviceCallback(void* self, std::uint8_t* out, int len);

    Options options_;
    std::atomic<bool> hasDevice_{false};
    std::atomic<bool> playing_{false};
    std::atomic<int> collisions_{0};
    std::uint32_t device_ = 0;  // SDL_AudioDeviceID, 0 when none
    bool sdlInitialised_ = false;
    int periodBytes_ = 4096;

    std::mutex writerMutex_;  // serialises whole WriteSamples calls

    mutable std::mutex ringMutex_;  // guards everything below
    mutable std::vector<std::uint8_t> ring_;
    int writeCursor_ = 0;
    mutable int playCursor_ = 0;
    mutable std::int64_t bytesPlayed_ = 0;  // taken by the device since Open
    std::int64_t bytesWritten_ = 0;
    // bytesPlayed_ value at which the last written byte will have been taken.
    std::int64_t writtenEndPlayed_ = 0;
    // The device's byte count at which it reaches the write cursor: written
    // bytes add to it, an underrun moves it to just ahead of the device.
    std::int64_t writeReachedAt_ = 0;
    // Audio clock anchor: the last timed write ends at stream time
    // anchorSeconds_, heard when bytesPlayed_ reaches anchorPlayed_ (-1: none).
    double anchorSeconds_ = 0.0;
    std::int64_t anchorPlayed_ = -1;
    // Silent output: the play cursor follows the clock from silentStart_,
    // when bytesPlayed_ was silentBase_.
    mutable std::chrono::steady_clock::time_point silentStart_{};
    mutable std::int64_t silentBase_ = 0;
};

}  // namespace tvx
