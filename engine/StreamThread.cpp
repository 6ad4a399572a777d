// The stream thread of a playback run: media tool attempts, result handling,
// reconnection, and the connection watchdog; plus the media tool's hooks.
#include <SDL2/SDL_thread.h>

#include <cstdio>
#include <ctime>

#include "engine/AttemptEnd.h"
#include "engine/DecodingSession.h"
#include "engine/EngineView.h"
#include "engine/PlaybackRun.h"
#include "engine/RecordTarget.h"
#include "engine/VideoEngine.h"
#include "engine/mediatool/MediaTool.h"

namespace tvx {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWatchdogStep{100};
// The sound ring holds about 425 ms; a file's last sound plays out within this.
constexpr std::chrono::milliseconds kSoundPlayOutLimit{1000};
// A file's decoders give out what they hold at its end (a few pictures)
// within this.
constexpr std::chrono::milliseconds kDecoderDrainLimit{3000};

}  // namespace

void VideoEngine::StreamThreadMain(std::shared_ptr<PlaybackRun> run) {
    NotifyFor(run, kNoticeState, kEngineConnecting);
    run->watchdog = std::thread([this, run] { WatchdogMain(run); });

    // How the run ends: quietly (a stop or the user's stop does the rest),
    // normally (Idle, kNoticeState) or failed (kNoticeFailed with the
    // failure; the state stays Stopping until the next Stop).
    enum class End { Quiet, Normal, Failed };
    End end = End::Quiet;
    EngineFailure failure = kFailureOffline;

    for (;;) {
        const int r = RunAttempt(run);
        {
            std::lock_guard lock(run->mutex);
            if (run->stopRequested.load()) break;  // the stopper tears down
            run->selfFinishing = true;
        }
        AttemptFacts facts;
        facts.result = r;
        facts.timedOut = run->timedOut.load();
        facts.userStop = userStopRequested_.load();
        facts.finite = HasFiniteDuration();
        facts.reconnecting = run->reconnecting.load();
        facts.picturePresented = run->framePresented.load();
        facts.reconnectCount = run->reconnectCount.load();
        {
            std::lock_guard lock(run->mutex);
            if (run->tool) {
                facts.openError = run->tool->OpenError();
                facts.nothingRead = run->tool->PacketsQueued() == 0;
            }
        }
        const AttemptEnd decision = DecideAttemptEnd(facts);
        if (decision.outcome == AttemptOutcome::Quiet) break;  // the user's stop follows

        if (decision.outcome == AttemptOutcome::PlayOutThenNormal) {
            // A file played to its end: let its last pictures be shown and the
            // sound already written be heard.
            std::shared_ptr<DecodingSession> session;
            {
                std::lock_guard lock(run->mutex);
                session = run->session;
            }
            if (session) {
                auto keepWaiting = [&run] { return !run->stopRequested.load(); };
                // The last pictures first (they follow the sound's clock),
                // then what is left of the sound.
                session->WaitForDecodersToDrain(kDecoderDrainLimit, keepWaiting);
                session->WaitForSoundToPlayOut(kSoundPlayOutLimit, keepWaiting);
            }
        }
        if (facts.timedOut) std::fprintf(stderr, "[VideoEngine] connection timed out\n");
        TeardownSession(run);
        if (decision.outcome == AttemptOutcome::Failed) {
            run->reconnecting.store(false);
            failure = decision.failure;
            end = End::Failed;
            break;
        }
        if (decision.outcome != AttemptOutcome::Reconnect) {
            end = End::Normal;
            break;
        }
        const bool reconnecting = facts.reconnecting;

        // Reconnect: the first attempt at once, the next ones 3 s apart.
        {
            std::unique_lock lock(run->mutex);
            run->selfFinishing = false;
            if (reconnecting) {
                run->wake.wait_for(lock, kReconnectDelay,
                                   [&run] { return run->stopRequested.load(); });
            }
            if (run->stopRequested.load()) break;
        }
        run->reconnecting.store(true);
        const int count = run->reconnectCount.fetch_add(1) + 1;
        std::fprintf(stderr, "[VideoEngine] reconnecting (%d)\n", count);
        if (view_ && IsCurrent(run, false)) {
            view_->StartStatus(kStatusReconnecting,
                               QString::asprintf("Reconnecting(%d)...", count));
            // The dropped run's recording ends here; the file is kept as far
            // as it was recorded, and the new attempt records to a new name.
            recording_.store(false);
            view_->ClearRecordingMark();
            view_->SetRecordingBaseName(TimeBaseName(std::time(nullptr)));
        }
    }

    switch (end) {
        case End::Quiet:
            break;
        case End::Normal:
            run->reconnecting.store(false);
            if (view_) view_->OnPlaybackStopped();
            SetStateFor(run, kEngineIdle, true);
            NotifyFor(run, kNoticeState, kEngineIdle, true);
            break;
        case End::Failed:
            if (view_) view_->OnPlaybackStopped();
            NotifyFor(run, kNoticeFailed, failure, true);
            break;
    }

    {
        std::lock_guard lock(run->mutex);
        run->streamEnding = true;
    }
    run->wake.notify_all();
    if (run->watchdog.joinable()) run->watchdog.join();
    // The sound device was opened on this thread: free SDL's per-thread data.
    SDL_TLSCleanup();
}

int VideoEngine::RunAttempt(const std::shared_ptr<PlaybackRun>& run) {
    videoEnabled_.store(!(view_ && view_->VideoDisabled()));
    hwAccelRequested_.store(view_ && view_->HardwareRequested());
    paused_.store(false);

    const RecordTarget target = RecordTargetFor(view_ ? view_->RecordFormat() : std::string());
    const std::string directory = view_ ? view_->RecordDirectory() : std::string();
    const std::string baseName = view_ && !view_->RecordingBaseName().empty()
                                     ? view_->RecordingBaseName()
                                     : TimeBaseName(std::time(nullptr));
    const std::string path = RecordFilePath(directory, baseName, target.extension);

    std::weak_ptr<PlaybackRun> weakRun = run;
    MediaToolHooks hooks;
    hooks.onBufferingStarted = [this, weakRun] {
        if (auto r = weakRun.lock()) OnBufferingStarted(r);
    };
    hooks.onBufferingProgress = [this, weakRun](int percent, bool isAudio) {
        if (auto r = weakRun.lock()) OnBufferingProgress(r, percent, isAudio);
    };
    hooks.onInputOpened = [this, weakRun](AVFormatContext* input) {
        auto r = weakRun.lock();
        if (!r) return;
        std::shared_ptr<MediaToolRun> tool;
        {
            std::lock_guard lock(r->mutex);
            tool = r->tool;
        }
        if (tool) OnInputOpened(r, tool, input);
    };
    hooks.onRecordingStopped = [this, weakRun](int error, const std::string& file) {
        if (auto r = weakRun.lock()) OnRecordingStopped(r, error, file);
    };
    auto tool = std::make_shared<MediaToolRun>(std::move(hooks));
    tool->SetStallTimeout(std::chrono::milliseconds(stallTimeout_.load()));
    if (directory.empty()) {
        std::fprintf(stderr, "[VideoEngine] no record directory: playing without recording\n");
        tool->DisableOutput();
    } else if (target.container != kContainerMatroska) {
        // Matroska holds what the other containers refuse (PCM sound, MP3
        // at 8 kHz, ...): a recording of such a stream goes there instead.
        const RecordTarget fallback = RecordTargetFor(".mkv");
        RecordingOutput::Config config;
        config.path = RecordFilePath(directory, baseName, fallback.extension);
        config.format = fallback.muxer;
        config.overwrite = true;
        config.audioFilters = {"aac_adtstoasc"};
        tool->SetFallbackOutput(std::move(config));
    }
    {
        std::lock_guard lock(run->mutex);
        if (run->stopRequested.load() || run->timedOut.load()) return 0;
        run->tool = tool;
    }
    run->attemptStarted.store(SteadyClock::now().time_since_epoch().count());
    return tool->Run(MediaToolArguments(target.container, run->url, path), videoEnabled_.load());
}

void VideoEngine::WatchdogMain(std::shared_ptr<PlaybackRun> run) {
    for (;;) {
        {
            std::unique_lock lock(run->mutex);
            run->wake.wait_for(lock, kWatchdogStep,
                               [&run] { return run->streamEnding || run->stopRequested.load(); });
            if (run->streamEnding || run->stopRequested.load()) return;
        }
        const int seconds = connectTimeoutSeconds_.load();
        const int state = state_.load();
        if (seconds <= 0 || (state != kEngineConnecting && state != kEngineOpening)) continue;
        const auto started =
            SteadyClock::time_point(SteadyClock::duration(run->attemptStarted.load()));
        if (run->attemptStarted.load() == 0 ||
            SteadyClock::now() - started < std::chrono::seconds(seconds))
            continue;
        if (!IsCurrent(run, false)) return;

        std::shared_ptr<MediaToolRun> tool;
        {
            std::lock_guard lock(run->mutex);
            run->timedOut.store(true);
            tool = run->tool;
        }
        std::fprintf(stderr, "[VideoEngine] still connecting after %d s: giving up\n", seconds);
        if (tool) tool->RequestStop();
        return;
    }
}

void VideoEngine::OnInputOpened(const std::shared_ptr<PlaybackRun>& run,
                                const std::shared_ptr<MediaToolRun>& tool, AVFormatContext* input) {
    if (userStopRequested_.load() || run->stopRequested.load()) {
        // Nobody will decode this run: let the reader run free until it stops.
        tool->IgnoreQueue(QueueKind::Audio);
        tool->IgnoreQueue(QueueKind::Video);
        return;
    }
    paused_.store(false);
    SetStateFor(run, kEngineOpening);
    NotifyFor(run, kNoticeState, kEngineOpening);

    SessionContext context;
    context.presenter = presenter_;
    context.view = view_;
    context.paused = &paused_;
    context.bufferingPercent = &bufferingPercent_;
    PlaybackRun* rawRun = run.get();  // the run outlives its sessions' threads
    context.onPicturePresented = [rawRun] {
        rawRun->framePresented.store(true);
        rawRun->reconnectCount.store(0);
    };
    // The tool only takes the recording switch once it runs; a switch made
    // between (0, 4) and the first packet is applied then.
    std::weak_ptr<MediaToolRun> weakTool = tool;
    std::weak_ptr<PlaybackRun> weakRun = run;
    context.onToolRunning = [this, weakTool, weakRun] {
        auto t = weakTool.lock();
        auto r = weakRun.lock();
        // Said only when the run has no output that can record (as the
        // switch itself does): an output still being set up, or the
        // fallback container, records from the start on its own.
        if (t && r && IsCurrent(r, false) && recording_.load() && !t->IsRecording() &&
            !t->SetRecording(true) && t->RecordingProblem() != OutputProblem::None)
            ReportRecordingUnavailable(*t);
    };
    auto session = std::make_shared<DecodingSession>(tool, std::move(context));
    const DecodingSession::OpenResult opened =
        session->Open(input, videoEnabled_.load(), hwAccelRequested_.load());

    if (opened.hwFailed) {
        hwAccelRequested_.store(false);
        if (view_) view_->SetHardwareOptionMark(false);
    }
    hwAccelActive_.store(opened.hwActive);
    audioOnly_.store(opened.audioOnly);
    if (opened.audioOnly && view_) view_->LayoutForAudio();
    if (view_) {
        view_->SetStreamInfo(session->VideoWidth(), session->VideoHeight(),
                             session->VideoBitRate() / 1000, session->AudioBitRate() / 1000,
                             session->VideoCodecName(), session->AudioCodecName(), opened.hwActive);
    }

    {
        std::lock_guard lock(run->mutex);
        if (!run->stopRequested.load()) run->session = session;
    }
    if (!IsCurrent(run, false)) {
        session->Shutdown(std::chrono::milliseconds(0));
        return;
    }
    session->StartThreads();
    SetStateFor(run, kEnginePlaying);
    NotifyFor(run, kNoticeState, kEnginePlaying);
    // A recording switched on by now (e.g. by the frame while it handled
    // (0, 4)) starts with the tool's first packet. This runs on the stream
    // thread inside the tool's Run, before it starts reading.
    if (recording_.load() && IsCurrent(run, false)) tool->SetRecordingAtStart(true);
}

void VideoEngine::OnBufferingStarted(const std::shared_ptr<PlaybackRun>& run) {
    if (!IsCurrent(run, false)) return;
    bufferingStatusCount_.store(3);
    reportingQueue_.store(0);
    std::shared_ptr<DecodingSession> session;
    {
        std::lock_guard lock(run->mutex);
        session = run->session;
    }
    if (session) session->WriteSilence();
    if (view_) {
        view_->StartStatus(kStatusBusy, QStringLiteral("Buffering 0%..."));
        view_->ReportPlaybackState("BUFFERING");
        view_->SetRepaintNeeded();
        if (HasFiniteDuration()) view_->ShowSeekBar(true);
    }
}

void VideoEngine::OnBufferingProgress(const std::shared_ptr<PlaybackRun>& run, int percent,
                                      bool isAudio) {
    if (!IsCurrent(run, false)) return;
    bufferingStatusCount_.store(3);
    const int me = isAudio ? 1 : 2;
    int none = 0;
    reportingQueue_.compare_exchange_strong(none, me);
    const bool audioOnly = audioOnly_.load() || !videoEnabled_.load();
    if (isAudio) {
        std::shared_ptr<DecodingSession> session;
        {
            std::lock_guard lock(run->mutex);
            session = run->session;
        }
        if (session) session->WriteSilence();
        if (audioOnly) bufferingPercent_.store(percent);
    }
    if (reportingQueue_.load() == me && !audioOnly) {
        if (view_) view_->SetRepaintNeeded();
        NotifyFor(run, kNoticeBuffering, percent);
    }
}

}  // namespace tvx
