/*
 * Reads and sets the default sink's volume and mute through libpulse. It falls back to
 * AudioOutput's software gain and mute when no server answers or TARVOX_NO_SOUND_SERVER is set.
 * Each sink operation opens its own PulseSession, which connects, runs the mainloop until the
 * request completes and disconnects when destroyed, all within one 1.5 s deadline. Open and
 * SetSystemVolume hold mutex_. They cache the level, the mute flag and whether a server was
 * reached in atomics.
 */
#include "engine/audio/SystemVolume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "engine/audio/AudioOutput.h"

namespace tvx {

namespace {

constexpr auto kServerTimeout = std::chrono::milliseconds(1500);
constexpr const char* kDefaultSink = "@DEFAULT_SINK@";

// One short-lived connection to the sound server, driven synchronously with
// a deadline so that a server that hangs never blocks the caller for long.
class PulseSession {
public:
    // The deadline starts at construction and covers connecting and every request of the session
    // together, not each step separately.
    PulseSession() : deadline_(std::chrono::steady_clock::now() + kServerTimeout) {}
    ~PulseSession() {
        if (ctx_) {
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
        }
        if (loop_) pa_mainloop_free(loop_);
    }
    PulseSession(const PulseSession&) = delete;
    PulseSession& operator=(const PulseSession&) = delete;

    bool Connect() {
        loop_ = pa_mainloop_new();
        if (!loop_) return false;
        pa_proplist* props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tarvox");
        ctx_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Tarvox", props);
        pa_proplist_free(props);
        if (!ctx_) return false;
        // With NOAUTOSPAWN, a missing server is reported as a failure instead of being started.
        // The loop then steps until the context is ready, fails, or the deadline passes.
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(ctx_);
            if (state == PA_CONTEXT_READY) return true;
            if (!PA_CONTEXT_IS_GOOD(state)) return false;
            if (!Step()) return false;
        }
    }

    // Runs the loop until the operation is done; false on time-out.
    bool Wait(pa_operation* op) {
        if (!op) return false;
        bool ok = true;
        while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
            // A failed context or an expired deadline cancels the request, so its callback no
            // longer writes into the caller's stack objects.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)) || !Step()) {
                pa_operation_cancel(op);
                ok = false;
                break;
            }
        }
        pa_operation_unref(op);
        return ok;
    }

    pa_context* context() const { return ctx_; }

private:
    bool Step() {
        // Each poll waits for the smaller of 50 ms and what is left of the deadline, counted in
        // microseconds. With 30 ms left it waits 30,000 µs; with 1 s left it waits 50,000 µs.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
                              deadline_ - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) return false;
        if (pa_mainloop_prepare(loop_, static_cast<int>(std::min<long long>(left, 50000))) < 0 ||
            pa_mainloop_poll(loop_) < 0 || pa_mainloop_dispatch(loop_) < 0) {
            return false;
        }
        return true;
    }

    std::chrono::steady_clock::time_point deadline_;
    pa_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
};

struct SinkQuery {
    bool found = false;
    double volume = 1.0;
    bool muted = false;
    pa_cvolume cvolume{};
};

void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* user) {
    // The callback runs once for the sink and once more with eol set, and only the real entry is
    // recorded. The volume is the channel average relative to PA_VOLUME_NORM, so a sink at 100%
    // reads 1.0 and a boosted sink reads more.
    if (eol != 0 || !info) return;
    auto* q = static_cast<SinkQuery*>(user);
    q->found = true;
    q->cvolume = info->volume;
    q->volume = static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
    q->muted = info->mute != 0;
}

void OnSuccess(pa_context*, int success, void* user) {
    *static_cast<int*>(user) = success;
}

bool ServerDisabled() {
    // Any non-empty value whose first character is not '0' switches the server off.
    const char* v = std::getenv("TARVOX_NO_SOUND_SERVER");
    return v && *v && *v != '0';
}

bool QuerySink(PulseSession& session, SinkQuery* q) {
    // True only when the request completed and the callback saw the default sink.
    return session.Wait(
               pa_context_get_sink_info_by_name(session.context(), kDefaultSink, OnSinkInfo, q)) &&
           q->found;
}

}  // namespace

SystemVolume& SystemVolume::Instance() {
    static SystemVolume instance;
    return instance;
}

bool SystemVolume::ReadSink(SinkState* state) {
    if (ServerDisabled()) return false;
    PulseSession session;
    SinkQuery q;
    if (!session.Connect() || !QuerySink(session, &q)) return false;
    // The level is clamped to 0..1, so a boosted sink reports 1.0.
    state->volume = std::clamp(q.volume, 0.0, 1.0);
    state->muted = q.muted;
    return true;
}

bool SystemVolume::WriteSinkVolume(double volume) {
    if (ServerDisabled()) return false;
    PulseSession session;
    SinkQuery q;
    if (!session.Connect() || !QuerySink(session, &q)) return false;
    // Starts from the sink's current channel volume, so the channel map is kept, and sets every
    // channel to the same value; for example, 0.5 gives half of PA_VOLUME_NORM on each. A reply
    // with 0 channels falls back to 2.
    pa_cvolume cv = q.cvolume;
    const auto v = static_cast<pa_volume_t>(std::clamp(volume, 0.0, 1.0) * PA_VOLUME_NORM);
    pa_cvolume_set(&cv, cv.channels > 0 ? cv.channels : 2, v);
    int success = 0;
    return session.Wait(pa_context_set_sink_volume_by_name(session.context(), kDefaultSink, &cv,
                                                           OnSuccess, &success)) &&
           success;
}

bool SystemVolume::WriteSinkMute(bool muted) {
    if (ServerDisabled()) return false;
    PulseSession session;
    if (!session.Connect()) return false;
    int success = 0;
    return session.Wait(pa_context_set_sink_mute_by_name(session.context(), kDefaultSink,
                                                         muted ? 1 : 0, OnSuccess, &success)) &&
           success;
}

bool SystemVolume::Open() {
    std::lock_guard lock(mutex_);
    SinkState s;
    if (ReadSink(&s)) {
        server_ = true;
    } else {
        server_ = false;
        s.volume = AudioOutput::SoftwareGain();
        s.muted = AudioOutput::SoftwareMuted();
    }
    volume_ = s.volume;
    muted_ = s.muted;
    return server_.load();
}

void SystemVolume::SetSystemVolume(double value) {
    std::lock_guard lock(mutex_);
    // A negative value mutes the sink. When that fails, the software output is muted instead, and
    // server_ records which one acted.
    if (value < 0.0) {
        server_ = WriteSinkMute(true);
        if (!server_) AudioOutput::SetSoftwareMute(true);
        return;
    }
    SinkState s;
    // The sink is read again on each call, so a level or mute changed in the desktop mixer is
    // seen; without a server, the software gain stands in.
    server_ = ReadSink(&s);
    if (!server_) {
        s.volume = AudioOutput::SoftwareGain();
        s.muted = AudioOutput::SoftwareMuted();
    }
    volume_ = s.volume;
    muted_ = s.muted;
    // While muted, this call only unmutes and value is not applied.
    if (s.muted) {
        // Unmuting keeps the level the output had.
        if (!server_ || !WriteSinkMute(false)) AudioOutput::SetSoftwareMute(false);
        muted_ = false;
        return;
    }
    const double v = std::clamp(value, 0.0, 1.0);
    // A failed sink write falls back to the software gain. volume_ records the requested value in
    // both cases.
    if (!server_ || !WriteSinkVolume(v)) AudioOutput::SetSoftwareGain(v);
    volume_ = v;
}

void SystemVolume::ToggleMute() {
    // Decides from the cached flag rather than a fresh read. The flag is then set here whatever
    // the sink reported.
    if (muted_.load()) {
        SetSystemVolume(volume_.load());
        muted_ = false;
    } else {
        SetSystemVolume(-1.0);
        muted_ = true;
    }
}

}  // namespace tvx
