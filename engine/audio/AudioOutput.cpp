#include "engine/audio/AudioOutput.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <thread>

namespace tvx {

namespace {

std::atomic<double> gSoftwareGain{1.0};
std::atomic<bool> gSoftwareMuted{false};
// SDL's subsystem set-up is not thread-safe; runs are opened and closed on
// different threads.
std::mutex gSdlMutex;

constexpr int kDefaultPeriodFrames = 1024;
const std::uint8_t kSilence[kSilenceBlockBytes] = {};

int Mod(std::int64_t v) {
    std::int64_t r = v % kAudioRingBytes;
    return static_cast<int>(r < 0 ? r + kAudioRingBytes : r);
}

}  // namespace

bool AudioSegmentCollides(int s, int n, int p, int w) {
    if (p == w || n <= 0) return false;
    const int protectedLen = Mod(w - p);  // [p, p + protectedLen] is taken
    const int offset = Mod(s - p);        // segment start, seen from p
    return offset <= protectedLen || offset + static_cast<std::int64_t>(n) > kAudioRingBytes;
}

AudioOutput::AudioOutput() : AudioOutput(Options{}) {}

AudioOutput::AudioOutput(Options options)
    : options_(std::move(options)), ring_(kAudioRingBytes, 0) {
    if (!options_.sleep) {
        options_.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    }
    if (!options_.now) options_.now = [] { return std::chrono::steady_clock::now(); };
    const int frames =
        options_.devicePeriodFrames > 0 ? options_.devicePeriodFrames : kDefaultPeriodFrames;
    periodBytes_ = frames * kAudioBytesPerFrame;
}

AudioOutput::~AudioOutput() {
    Close();
}

bool AudioOutput::Open() {
    Close();
    {
        std::lock_guard lock(ringMutex_);
        std::fill(ring_.begin(), ring_.end(), 0);
        writeCursor_ = 0;
        playCursor_ = 0;
        bytesPlayed_ = 0;
        bytesWritten_ = 0;
        writtenEndPlayed_ = 0;
        writeReachedAt_ = 0;
        anchorPlayed_ = -1;
        silentBase_ = 0;
    }
    collisions_ = 0;
    if (!options_.openDevice) return false;

    std::lock_guard sdl(gSdlMutex);
    // The audio subsystem brings SDL's event subsystem, which would take
    // SIGINT and SIGTERM for an SDL_QUIT event nobody reads: the program's
    // own handlers (or the default action) stay in charge.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Read when the device opens; the sound server shows them per stream.
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME,
                options_.streamName.empty() ? "Tarvox" : options_.streamName.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, options_.streamRole.c_str());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "[VideoEngine] No audio output (%s): playing without sound\n",
                     SDL_GetError());
        return false;
    }
    sdlInitialised_ = true;
    SDL_AudioSpec want{};
    want.freq = kAudioSampleRate;
    want.format = AUDIO_S16SYS;
    want.channels = kAudioChannels;
    want.samples = static_cast<Uint16>(periodBytes_ / kAudioBytesPerFrame);
    want.callback = &AudioOutput::DeviceCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No format changes allowed: SDL converts for the hardware if it must.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        std::fprintf(stderr, "[VideoEngine] Audio device not opened (%s): playing without sound\n",
                     SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
        return false;
    }
    if (have.samples > 0) periodBytes_ = have.samples * kAudioBytesPerFrame;
    hasDevice_ = true;
    return true;
}

void AudioOutput::Close() {
    std::lock_guard writer(writerMutex_);
    std::lock_guard sdl(gSdlMutex);
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);  // waits for the callback to return
        device_ = 0;
    }
    if (sdlInitialised_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlInitialised_ = false;
    }
    hasDevice_ = false;
    std::lock_guard lock(ringMutex_);
    AdvanceSilentClockLocked();
    playing_ = false;
}

void AudioOutput::DeviceCallback(void* self, std::uint8_t* out, int len) {
    static_cast<AudioOutput*>(self)->Pull(out, len);
}

void AudioOutput::Pull(std::uint8_t* out, int len) {
    if (len <= 0) return;
    {
        std::lock_guard lock(ringMutex_);
        int done = 0;
        while (done < len) {
            const int chunk = std::min(len - done, kAudioRingBytes - playCursor_);
            std::memcpy(out + done, ring_.data() + playCursor_, chunk);
            // Taken bytes are cleared: a writer that falls behind leaves
            // silence, not the last ring's sound played again.
            std::memset(ring_.data() + playCursor_, 0, chunk);
            playCursor_ = (playCursor_ + chunk) % kAudioRingBytes;
            done += chunk;
        }
        bytesPlayed_ += len;
    }
    if (gSoftwareMuted.load()) {
        std::memset(out, 0, len);
        return;
    }
    const double gain = gSoftwareGain.load();
    if (gain < 0.999) {
        auto* samples = reinterpret_cast<std::int16_t*>(out);
        const int count = len / 2;
        const int g = static_cast<int>(std::lround(std::clamp(gain, 0.0, 1.0) * 32768.0));
        for (int i = 0; i < count; ++i)
            samples[i] = static_cast<std::int16_t>((samples[i] * g) >> 15);
    }
}

void AudioOutput::AdvanceSilentClockLocked() const {
    if (hasDevice_.load() || !playing_.load()) return;
    const auto elapsed = options_.now() - silentStart_;
    const std::int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count();
    if (us <= 0) return;
    const std::int64_t target = silentBase_ + us * kAudioSampleRate / 1000000 * kAudioBytesPerFrame;
    std::int64_t advance = target - bytesPlayed_;
    if (advance <= 0) return;
    // Clear what the imaginary device took, at most one whole ring.
    std::int64_t clear = std::min<std::int64_t>(advance, kAudioRingBytes);
    int pos = playCursor_;
    while (clear > 0) {
        const int chunk = static_cast<int>(std::min<std::int64_t>(clear, kAudioRingBytes - pos));
        std::memset(ring_.data() + pos, 0, chunk);
        pos = (pos + chunk) % kAudioRingBytes;
        clear -= chunk;
    }
    playCursor_ = Mod(playCursor_ + advance);
    bytesPlayed_ = target;
}

void AudioOutput::CursorsLocked(int* play, int* write) const {
    AdvanceSilentClockLocked();
    const int p = playCursor_;
    // The device copies what it takes out of the ring, so nothing behind P
    // is still committed: the write cursor is one sample frame ahead, which
    // keeps the writer from running over sound not yet played. A stopped
    // device reports both cursors at the same place.
    const int w = playing_.load() ? (p + kAudioBytesPerFrame) % kAudioRingBytes : p;
    if (play) *play = p;
    if (write) *write = w;
}

void AudioOutput::Cursors(int* play, int* write) const {
    std::lock_guard lock(ringMutex_);
    CursorsLocked(play, write);
}

int AudioOutput::WriteCursor() const {
    std::lock_guard lock(ringMutex_);
    return writeCursor_;
}

std::int64_t AudioOutput::BytesWritten() const {
    std::lock_guard lock(ringMutex_);
    return bytesWritten_;
}

std::int64_t AudioOutput::BytesPlayed() const {
    std::lock_guard lock(ringMutex_);
    AdvanceSilentClockLocked();
    return bytesPlayed_;
}

void AudioOutput::WriteSamples(const void* data, std::size_t n) {
    WriteSamples(data, n, std::numeric_limits<double>::quiet_NaN());
}

void AudioOutput::WriteSilence() {
    WriteSamples(kSilence, sizeof kSilence);
}

void AudioOutput::WriteSamples(const void* data, std::size_t n, double endSeconds) {
    if (!data || n == 0) return;
    std::lock_guard writer(writerMutex_);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t left = n;
    while (left > 0) {
        const int piece = static_cast<int>(std::min<std::size_t>(left, kAudioRingBytes));
        left -= piece;
        // The stream time at the end of this piece.
        const double end = std::isnan(endSeconds)
                               ? endSeconds
                               : endSeconds - static_cast<double>(left) / kAudioBytesPerSecond;
        WritePiece(bytes, piece, end);
        bytes += piece;
    }
}

void AudioOutput::ContinueAfterUnderrunLocked() {
    if (!playing_.load() || bytesPlayed_ < writeReachedAt_) return;
    // The device ran past everything written and plays silence. Writing on
    // at the old cursor would be heard only once the device went round the
    // whole ring: up to 425 ms late, for the rest of the run. Go on just
    // ahead of the device instead (past the frame it has committed to).
    constexpr int kLead = 2 * kAudioBytesPerFrame;
    writeCursor_ = (playCursor_ + kLead) % kAudioRingBytes;
    writeReachedAt_ = bytesPlayed_ + kLead;
}

void AudioOutput::WritePiece(const std::uint8_t* data, int n, double endSeconds) {
    int s = 0, p = 0, w = 0;
    {
        std::lock_guard lock(ringMutex_);
        CursorsLocked(&p, &w);
        ContinueAfterUnderrunLocked();
        s = writeCursor_;
    }
    if (AudioSegmentCollides(s, n, p, w)) {
        ++collisions_;
        options_.sleep(kAudioCollisionSleepMs);
    }
    bool start = false;
    {
        std::lock_guard lock(ringMutex_);
        AdvanceSilentClockLocked();
        ContinueAfterUnderrunLocked();  // the device may have run dry meanwhile
        s = writeCursor_;
        const int first = std::min(n, kAudioRingBytes - s);
        std::memcpy(ring_.data() + s, data, first);
        if (first < n) std::memcpy(ring_.data(), data + first, n - first);
        writeCursor_ = (s + n) % kAudioRingBytes;
        bytesWritten_ += n;
        writeReachedAt_ += n;
        int distance = Mod(writeCursor_ - playCursor_);
        if (distance == 0) distance = kAudioRingBytes;
        writtenEndPlayed_ = bytesPlayed_ + distance;
        if (!std::isnan(endSeconds)) {
            anchorPlayed_ = writtenEndPlayed_;
            anchorSeconds_ = endSeconds;
        }
        if (!playing_.load()) {
            playing_ = true;
            start = true;
            if (!hasDevice_.load()) {
                silentStart_ = options_.now();
                silentBase_ = bytesPlayed_;
            }
        }
    }
    // Outside ringMutex_: the device lock is held around the callback, which
    // takes ringMutex_.
    if (start && device_ != 0) SDL_PauseAudioDevice(device_, 0);
}

bool AudioOutput::Drain(std::chrono::milliseconds limit, const std::function<bool()>& cancel) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(ringMutex_);
            AdvanceSilentClockLocked();
            if (!playing_.load()) return false;
            // The device's last period must have gone out too.
            const std::int64_t margin = hasDevice_.load() ? periodBytes_ : 0;
            if (bytesPlayed_ >= writtenEndPlayed_ + margin) return true;
        }
        if ((cancel && cancel()) || std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void AudioOutput::StopPlayback() {
    std::lock_guard writer(writerMutex_);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(ringMutex_);
    AdvanceSilentClockLocked();
    playing_ = false;
}

void AudioOutput::Rewind() {
    std::lock_guard writer(writerMutex_);
    if (device_ != 0) SDL_PauseAudioDevice(device_, 1);
    std::lock_guard lock(ringMutex_);
    playing_ = false;
    std::fill(ring_.begin(), ring_.end(), 0);
    playCursor_ = 0;
    writeCursor_ = 0;
    anchorPlayed_ = -1;
    writtenEndPlayed_ = bytesPlayed_;
    writeReachedAt_ = bytesPlayed_;
}

double AudioOutput::PlayedSeconds() const {
    std::lock_guard lock(ringMutex_);
    AdvanceSilentClockLocked();
    if (anchorPlayed_ < 0) return std::numeric_limits<double>::quiet_NaN();
    // What the listener hears lags what the device took by about one period.
    const std::int64_t heard = bytesPlayed_ - (hasDevice_.load() ? periodBytes_ : 0);
    const std::int64_t ahead = std::max<std::int64_t>(0, anchorPlayed_ - heard);
    return anchorSeconds_ - static_cast<double>(ahead) / kAudioBytesPerSecond;
}

std::int64_t AudioOutput::BufferedBytes() const {
    std::lock_guard lock(ringMutex_);
    AdvanceSilentClockLocked();
    if (anchorPlayed_ < 0) return 0;
    return std::max<std::int64_t>(0, anchorPlayed_ - bytesPlayed_);
}

void AudioOutput::SetSoftwareGain(double gain) {
    gSoftwareGain = std::clamp(gain, 0.0, 1.0);
}
double AudioOutput::SoftwareGain() {
    return gSoftwareGain.load();
}
void AudioOutput::SetSoftwareMute(bool muted) {
    gSoftwareMuted = muted;
}
bool AudioOutput::SoftwareMuted() {
    return gSoftwareMuted.load();
}

}  // namespace tvx
