// VideoEngine: plays one source at a time (a network stream or a local file).
//
// A playback run starts with Start and ends with Stop, with the end of a file,
// or with a failure. Each run has a stream thread that runs the media tool
// (engine/mediatool) once per attempt: the tool reads the source, feeds the
// audio and video packet queues and stream-copies the source into a recording
// file. The tool's input-opened hook opens the decoders and starts the video
// and audio decoding threads (DecodingSession). A live source that drops after
// a picture was shown is reopened up to 8 times.
//
// Every state change reaches the frame as WM_ENGINE_NOTIFY (wParam, lParam),
// sent synchronously with tvx::SendMessage; the pairs are named below
// (EngineNotice, EngineState, EngineFailure):
//   (0,0) back to Idle        (0,1) Connecting        (0,2) Opening
//   (0,4) Playing             (1,1) the source failed / reconnection gave up
//   (1,2) not found           (1,3) refused            (1,4) unsupported format
//   (1,6) still connecting after the connection time-out, or the open timed out
//   (3,percent) a queue is filling while buffering
//
// Threading contract
//  - Construction, destruction and every operation below: the frame's (UI)
//    thread, which must be the owner thread of `frame`. Stop waits with
//    tvx::WaitUntil, so notifications sent meanwhile are handled.
//  - The stream thread, the decoding threads and the watchdog belong to one
//    run (PlaybackRun) and only touch engine-wide state while their run is
//    the current one and not being stopped. No thread is ever killed: a
//    thread that does not end within the stop's waits is left to finish on
//    its own run's objects and is joined later (at the latest by the
//    destructor).
//  - The flags and numbers read by other threads are std::atomic.
//  - `view` and `presenter` must outlive the engine.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Messages.h"

struct AVFormatContext;

namespace tvx {

class EngineView;
class Presenter;
class MediaToolRun;
class DecodingSession;
struct PlaybackRun;

enum EngineState : int {
    kEngineIdle = 0,
    kEngineConnecting = 1,
    kEngineOpening = 2,
    kEnginePlaying = 4,
    kEngineStopping = 5,
};

// wParam of WM_ENGINE_NOTIFY: what the notice is about.
enum EngineNotice : WPARAM {
    kNoticeState = 0,      // lParam: the EngineState entered (Idle, Connecting, Opening, Playing)
    kNoticeFailed = 1,     // lParam: an EngineFailure; the state stays Stopping until Stop
    kNoticeBuffering = 3,  // lParam: how full the waiting queue is, in percent of its threshold
};

// lParam of a kNoticeFailed notice.
enum EngineFailure : LPARAM {
    kFailureOffline = 1,      // the source failed, or reconnection gave up
    kFailureNotFound = 2,     // no such file, or the server has no such address (404)
    kFailureRefused = 3,      // the connection or the request was refused
    kFailureUnsupported = 4,  // opened, but nothing in it can be read or played
    kFailureTimeout = 6,      // still connecting after the connection time-out
};

// The failure an open error (an AVERROR) stands for; kFailureOffline when it
// says nothing more specific.
EngineFailure FailureForOpenError(int averror);

// Finite duration: more than 0 and at most 10,000,000,000 microseconds
// (2 h 46 min 40 s); anything longer or unknown counts as live.
constexpr std::int64_t kMaxFiniteDurationUs = 10'000'000'000LL;

class VideoEngine {
public:
    static constexpr int kMaxReconnects = 8;
    static constexpr int kDefaultConnectTimeoutSeconds = 120;
    static constexpr std::chrono::milliseconds kReconnectDelay{3000};
    static constexpr std::chrono::milliseconds kThreadWait{1000};
    // How long the destructor waits for the threads of every run together;
    // a thread stuck beyond it (in a call no stop reaches) is left behind.
    static constexpr std::chrono::milliseconds kExitWait{3000};

    VideoEngine(MessageTarget* frame, EngineView* view, Presenter* presenter);
    ~VideoEngine();  // stops the run and joins every thread (at most kExitWait)
    VideoEngine(const VideoEngine&) = delete;
    VideoEngine& operator=(const VideoEngine&) = delete;

    // Starts a playback run of `url`. Returns 4 (doing nothing) when the
    // engine is not Idle, else 0. extra1/extra2 are kept and not used.
    int Start(const std::string& url, const std::string& extra1 = {},
              const std::string& extra2 = {});
    // Ends the current run: stops the media tool, waits for the threads
    // (at most about 2 s for the stream thread and 1 s for each decoding
    // thread), releases decoders and the sound device, then Idle and (0, 0).
    // Returns 0. Returns at once without a notification when there is no run.
    int Stop(int arg = 0);
    void TogglePause();
    // fraction 0.0 .. 1.0 of the duration; only for a finite duration.
    void Seek(float fraction);
    // Inverts the recording switch and passes it to the media tool. When the
    // run has no recording output, the switch stays off and the view is told
    // (EngineView::OnRecordingUnavailable); playback goes on. So it is when
    // a recording ends on its own: a write fails (a full disk: "Recording
    // stopped: no space left on <folder>"), or nothing could be recorded.
    void ToggleRecording();
    void SetConnectTimeout(int seconds) { connectTimeoutSeconds_.store(seconds); }
    int ConnectTimeout() const { return connectTimeoutSeconds_.load(); }

    // Seconds from the start of the source; 0 unless Playing.
    double CurrentPosition() const;
    bool HasFiniteDuration() const;
    // Whole seconds when Playing, else 0.
    std::int64_t Duration() const;

    int State() const { return state_.load(); }
    bool IsPaused() const { return paused_.load(); }
    bool IsRecording() const { return recording_.load(); }
    bool IsAudioOnly() const { return audioOnly_.load(); }
    void SetAudioOnly(bool on) { audioOnly_.store(on); }
    bool IsVideoEnabled() const { return videoEnabled_.load(); }
    bool HwAccelActive() const { return hwAccelActive_.load(); }
    bool HwAccelRequested() const { return hwAccelRequested_.load(); }
    void SetUserStopRequested(bool on) { userStopRequested_.store(on); }
    bool UserStopRequested() const { return userStopRequested_.load(); }
    int BufferingPercent() const { return bufferingPercent_.load(); }
    // Counted down by the view's painting thread for audio-only sources.
    std::atomic<int>& BufferingStatusCount() { return bufferingStatusCount_; }
    int ReconnectCount() const;
    const std::string& SourceUrl() const { return sourceUrl_; }
    // The recording file the current run writes (whether or not recording is
    // on); empty when there is none. A file in this state is "in use".
    std::string CurrentOutputPath() const;

    // No packet for this long ends a tool run as a drop (default 10 s).
    void SetStallTimeout(std::chrono::milliseconds t) { stallTimeout_.store(t.count()); }

private:
    // Stream thread of one run.
    void StreamThreadMain(std::shared_ptr<PlaybackRun> run);
    // One media tool run; returns its result.
    int RunAttempt(const std::shared_ptr<PlaybackRun>& run);
    void WatchdogMain(std::shared_ptr<PlaybackRun> run);
    // Tool hooks (run on the stream thread / a waiting decoding thread).
    void OnInputOpened(const std::shared_ptr<PlaybackRun>& run,
                       const std::shared_ptr<MediaToolRun>& tool, AVFormatContext* input);
    void OnBufferingStarted(const std::shared_ptr<PlaybackRun>& run);
    void OnBufferingProgress(const std::shared_ptr<PlaybackRun>& run, int percent, bool isAudio);
    // The tool's recording ended on its own (a write failed, or nothing was
    // recorded): switch off, clear the view's mark, tell the person.
    void OnRecordingStopped(const std::shared_ptr<PlaybackRun>& run, int error,
                            const std::string& file);

    // Teardown steps 1..5 for the run's current session (idempotent).
    void TeardownSession(const std::shared_ptr<PlaybackRun>& run);
    // State and notifications on behalf of a run: ignored unless `run` is the
    // current run and (unless `final`) not being stopped.
    bool IsCurrent(const std::shared_ptr<PlaybackRun>& run, bool final) const;
    void SetStateFor(const std::shared_ptr<PlaybackRun>& run, int state, bool final = false);
    void NotifyFor(const std::shared_ptr<PlaybackRun>& run, WPARAM w, LPARAM l, bool final = false);
    // Recording was asked for and `tool` has no output: switch off, tell the view.
    void ReportRecordingUnavailable(const MediaToolRun& tool);
    void Notify(WPARAM w, LPARAM l);

    std::shared_ptr<PlaybackRun> CurrentRun() const;
    std::shared_ptr<DecodingSession> CurrentSession() const;
    // Moves the current run out (joined at once when its thread is done,
    // else later by ReapRetired or the destructor).
    void RetireCurrent();
    void ReapRetired(bool waitAll);
    // Keeps a run whose threads did not end in time for the rest of the
    // process (the destructor's last resort).
    static void AbandonRun(std::shared_ptr<PlaybackRun> run);

    MessageTarget* const frame_;
    EngineView* const view_;
    Presenter* const presenter_;

    std::atomic<int> state_{kEngineIdle};
    std::atomic<bool> paused_{false};
    std::atomic<bool> recording_{false};
    std::atomic<bool> userStopRequested_{false};
    std::atomic<bool> hwAccelRequested_{false};
    std::atomic<bool> hwAccelActive_{false};
    std::atomic<bool> videoEnabled_{true};
    std::atomic<bool> audioOnly_{false};
    std::atomic<int> bufferingPercent_{0};
    std::atomic<int> bufferingStatusCount_{0};
    std::atomic<int> reportingQueue_{0};  // 0 none, 1 audio, 2 video
    std::atomic<int> connectTimeoutSeconds_{kDefaultConnectTimeoutSeconds};
    std::atomic<long long> stallTimeout_{10000};  // milliseconds

    // UI thread only.
    std::string sourceUrl_, extra1_, extra2_;
    bool stopInProgress_ = false;
    // Set by the destructor; read by every thread that notifies.
    std::atomic<bool> destroying_{false};

    mutable std::mutex runMutex_;  // guards current_ and retired_
    std::shared_ptr<PlaybackRun> current_;
    std::vector<std::shared_ptr<PlaybackRun>> retired_;
};

}  // namespace tvx
