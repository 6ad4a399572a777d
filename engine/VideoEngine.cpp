#include "engine/VideoEngine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/DecodingSession.h"
#include "engine/EngineView.h"
#include "engine/PlaybackRun.h"
#include "engine/RecordTarget.h"
#include "engine/mediatool/MediaTool.h"

namespace tvx {
namespace {

// Steps of the UI thread's waits for the stream thread.
constexpr int kWaitStepMs = 10;

// What the person is told when a recording ended on its own (see
// MediaToolHooks::onRecordingStopped).
QString RecordingStoppedText(int error, const std::string& file) {
    const QString path = QString::fromStdString(file);
    if (error == AVERROR_EOF)
        return QStringLiteral("Nothing was recorded: playback ended before the next key frame");
    if (error == AVERROR(ENOSPC) || error == AVERROR(EDQUOT)) {
        const QString folder =
            QString::fromStdString(std::filesystem::path(file).parent_path().string());
        return QStringLiteral("Recording stopped: no space left on %1").arg(folder);
    }
    return QStringLiteral("Recording stopped: cannot write %1 (%2)")
        .arg(path, QString::fromStdString(AvErrorText(error)));
}

int LogLevelFromEnvironment() {
    // Errors of the media library (and the media tool's own) reach the log;
    // TARVOX_AV_LOG names another level (e.g. 32 for everything, -8 for none).
    if (const char* level = std::getenv("TARVOX_AV_LOG")) return std::atoi(level);
    return AV_LOG_ERROR;
}

}  // namespace

bool PlaybackRun::JoinIfDone() {
    if (streamThread.joinable() && streamDone.load()) streamThread.join();
    std::lock_guard lock(mutex);
    for (auto it = lateSessions.begin(); it != lateSessions.end();) {
        if ((*it)->JoinIfDone())
            it = lateSessions.erase(it);
        else
            ++it;
    }
    if (session && session->Stopping()) {
        if (session->JoinIfDone()) session.reset();
    }
    return !streamThread.joinable() && lateSessions.empty() && !session;
}

VideoEngine::VideoEngine(MessageTarget* frame, EngineView* view, Presenter* presenter)
    : frame_(frame), view_(view), presenter_(presenter) {
    av_log_set_level(LogLevelFromEnvironment());
    av_log_set_flags(AV_LOG_SKIP_REPEATED);  // a damaged stream repeats itself
    avformat_network_init();
}

VideoEngine::~VideoEngine() {
    destroying_.store(true);  // no notifications to a frame that is going away
    Stop();
    ReapRetired(true);
    avformat_network_deinit();
}

int VideoEngine::Start(const std::string& url, const std::string& extra1,
                       const std::string& extra2) {
    ReapRetired(false);
    if (state_.load() != kEngineIdle) return 4;
    if (CurrentRun()) {
        // The previous run ended on its own; its stream thread may still be
        // on its way out.
        Stop();
        if (state_.load() != kEngineIdle) return 4;
    }
    userStopRequested_.store(false);
    recording_.store(false);
    paused_.store(false);
    sourceUrl_ = url;
    extra1_ = extra1;
    extra2_ = extra2;

    auto run = std::make_shared<PlaybackRun>();
    run->url = url;
    {
        std::lock_guard lock(runMutex_);
        // A run that ended on its own while a stop waited for it, and whose
        // end started this one (the stop cannot retire it from inside its own
        // wait): its threads are on their way out; they are joined later.
        if (current_) retired_.push_back(std::move(current_));
        current_ = run;
    }
    // Not Idle from here on, so that a second Start returns 4 at once.
    state_.store(kEngineConnecting);
    run->streamThread = std::thread([this, run] {
        StreamThreadMain(run);
        run->streamDone.store(true);
    });
    return 0;
}

int VideoEngine::Stop(int) {
    ReapRetired(false);
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    if (stopInProgress_ || !run) return 0;

    if (state_.load() == kEngineIdle) {
        // The run already ended (and notified); only its threads are left.
        run->stopRequested.store(true);
        RetireCurrent();
        return 0;
    }

    stopInProgress_ = true;
    std::shared_ptr<MediaToolRun> tool;
    {
        std::lock_guard lock(run->mutex);
        run->stopRequested.store(true);
        tool = run->tool;
    }
    run->wake.notify_all();
    if (tool) tool->RequestStop();

    auto streamDone = [&run] { return run->streamDone.load(); };
    const int steps = static_cast<int>(kThreadWait.count() / kWaitStepMs);
    bool done = WaitUntil(streamDone, kWaitStepMs, steps);
    if (!done) {
        // Make sure a recording gets its trailer even if the reader stays
        // blocked, then give the thread one more second.
        if (tool) tool->FinishOutput();
        done = WaitUntil(streamDone, kWaitStepMs, steps);
        if (!done)
            std::fprintf(stderr,
                         "[VideoEngine] the stream thread did not end in time; it finishes on "
                         "its own\n");
    }

    if (IsCurrent(run, true) && state_.load() != kEngineIdle) {
        TeardownSession(run);
        if (view_) view_->SetRepaintNeeded();
        if (userStopRequested_.load() && view_) view_->OnPlaybackStopped();
        RetireCurrent();
        stopInProgress_ = false;
        state_.store(kEngineIdle);
        Notify(kNoticeState, kEngineIdle);
        return 0;
    }
    // The run ended on its own meanwhile (and a new one may have started
    // from its notification).
    if (IsCurrent(run, true)) RetireCurrent();
    stopInProgress_ = false;
    return 0;
}

void VideoEngine::TogglePause() {
    paused_.store(!paused_.load());
}

void VideoEngine::Seek(float fraction) {
    if (!HasFiniteDuration()) return;
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    if (!run) return;
    std::shared_ptr<MediaToolRun> tool;
    std::shared_ptr<DecodingSession> session;
    {
        std::lock_guard lock(run->mutex);
        tool = run->tool;
        session = run->session;
    }
    if (!tool || !session) return;
    // The start offset is kept in seconds; the target is in microseconds. A
    // seek before the first packet was decoded fixes the offset at the
    // source's start, so that positions after the jump stay absolute.
    const double offset = session->EnsureStartOffset();
    const float target =
        static_cast<float>(session->DurationUs()) * fraction + static_cast<float>(offset * 1e6);
    tool->RequestSeek(target);
}

void VideoEngine::ToggleRecording() {
    const bool on = !recording_.load();
    recording_.store(on);
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    if (!run) return;
    std::shared_ptr<MediaToolRun> tool;
    {
        std::lock_guard lock(run->mutex);
        tool = run->tool;
    }
    if (tool && !tool->SetRecording(on) && on && tool->RecordingProblem() != OutputProblem::None)
        ReportRecordingUnavailable(*tool);
}

void VideoEngine::ReportRecordingUnavailable(const MediaToolRun& tool) {
    recording_.store(false);
    if (!view_) return;
    QString text;
    if (tool.RecordingProblem() == OutputProblem::WriteFailed) {
        text = RecordingStoppedText(tool.RecordingWriteError(), tool.RecordingPath());
    } else if (tool.RecordingProblem() == OutputProblem::CannotCreate) {
        text = QStringLiteral("The record folder \"%1\" cannot be written")
                   .arg(QString::fromStdString(view_->RecordDirectory()));
    } else {
        text = QStringLiteral("This stream cannot be recorded as %1")
                   .arg(QString::fromStdString(RecordTargetFor(view_->RecordFormat()).extension));
    }
    std::fprintf(stderr, "[VideoEngine] %s\n", text.toUtf8().constData());
    view_->OnRecordingUnavailable(text);
}

void VideoEngine::OnRecordingStopped(const std::shared_ptr<PlaybackRun>& run, int error,
                                     const std::string& file) {
    if (!IsCurrent(run, false)) return;
    recording_.store(false);
    const QString text = RecordingStoppedText(error, file);
    std::fprintf(stderr, "[VideoEngine] %s\n", text.toUtf8().constData());
    if (!view_) return;
    view_->ClearRecordingMark();
    view_->OnRecordingUnavailable(text);
}

std::string VideoEngine::CurrentOutputPath() const {
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    if (!run) return {};
    std::shared_ptr<MediaToolRun> tool;
    {
        std::lock_guard lock(run->mutex);
        tool = run->tool;
    }
    return tool ? tool->OutputPath() : std::string();
}

double VideoEngine::CurrentPosition() const {
    if (state_.load() != kEnginePlaying) return 0.0;
    std::shared_ptr<DecodingSession> session = CurrentSession();
    // Nothing decoded yet: the position is the start.
    if (!session || session->StartOffset() == -1.0) return 0.0;
    return session->Position();
}

bool VideoEngine::HasFiniteDuration() const {
    if (state_.load() != kEnginePlaying) return false;
    std::shared_ptr<DecodingSession> session = CurrentSession();
    return session && session->HasFiniteDuration();
}

std::int64_t VideoEngine::Duration() const {
    if (!HasFiniteDuration()) return 0;
    std::shared_ptr<DecodingSession> session = CurrentSession();
    return session ? session->DurationUs() / 1000000 : 0;
}

int VideoEngine::ReconnectCount() const {
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    return run ? run->reconnectCount.load() : 0;
}

void VideoEngine::TeardownSession(const std::shared_ptr<PlaybackRun>& run) {
    if (IsCurrent(run, true)) state_.store(kEngineStopping);
    if (view_) view_->SetRepaintNeeded();
    std::shared_ptr<DecodingSession> session;
    {
        std::lock_guard lock(run->mutex);
        session = std::move(run->session);
    }
    if (session && !session->Shutdown(kThreadWait)) {
        std::lock_guard lock(run->mutex);
        run->lateSessions.push_back(std::move(session));
    }
    // The input belongs to the media tool run; dropping it closes the input
    // once nothing else uses it.
    {
        std::lock_guard lock(run->mutex);
        run->tool.reset();
    }
    if (IsCurrent(run, true)) hwAccelActive_.store(false);
}

bool VideoEngine::IsCurrent(const std::shared_ptr<PlaybackRun>& run, bool final) const {
    std::lock_guard lock(runMutex_);
    return current_ == run && (final || !run->stopRequested.load());
}

void VideoEngine::SetStateFor(const std::shared_ptr<PlaybackRun>& run, int state, bool final) {
    if (IsCurrent(run, final)) state_.store(state);
}

void VideoEngine::NotifyFor(const std::shared_ptr<PlaybackRun>& run, WPARAM w, LPARAM l,
                            bool final) {
    if (IsCurrent(run, final)) Notify(w, l);
}

void VideoEngine::Notify(WPARAM w, LPARAM l) {
    if (destroying_.load()) return;
    SendMessage(frame_, WM_ENGINE_NOTIFY, w, l);
}

std::shared_ptr<PlaybackRun> VideoEngine::CurrentRun() const {
    std::lock_guard lock(runMutex_);
    return current_;
}

std::shared_ptr<DecodingSession> VideoEngine::CurrentSession() const {
    std::shared_ptr<PlaybackRun> run = CurrentRun();
    if (!run) return nullptr;
    std::lock_guard lock(run->mutex);
    return run->session;
}

void VideoEngine::RetireCurrent() {
    std::shared_ptr<PlaybackRun> run;
    {
        std::lock_guard lock(runMutex_);
        run = std::move(current_);
    }
    if (!run) return;
    if (!run->JoinIfDone()) {
        std::lock_guard lock(runMutex_);
        retired_.push_back(std::move(run));
    }
}

void VideoEngine::ReapRetired(bool waitAll) {
    std::vector<std::shared_ptr<PlaybackRun>> runs;
    {
        std::lock_guard lock(runMutex_);
        runs.swap(retired_);
        if (waitAll && current_) runs.push_back(std::move(current_));
    }
    const auto deadline = std::chrono::steady_clock::now() + kExitWait;
    std::vector<std::shared_ptr<PlaybackRun>> left;
    for (auto& run : runs) {
        if (waitAll) {
            std::shared_ptr<MediaToolRun> tool;
            std::shared_ptr<DecodingSession> session;
            {
                std::lock_guard lock(run->mutex);
                run->stopRequested.store(true);
                tool = run->tool;
                session = run->session;
            }
            run->wake.notify_all();
            if (tool) tool->RequestStop();
            if (session) session->Shutdown(std::chrono::milliseconds(0));
            while (!run->JoinIfDone() && std::chrono::steady_clock::now() < deadline)
                WaitUntil([&run] { return run->streamDone.load(); }, 10, 10);
            if (!run->JoinIfDone()) AbandonRun(std::move(run));
        } else if (!run->JoinIfDone()) {
            left.push_back(std::move(run));
        }
    }
    if (!left.empty()) {
        std::lock_guard lock(runMutex_);
        for (auto& run : left) retired_.push_back(std::move(run));
    }
}

void VideoEngine::AbandonRun(std::shared_ptr<PlaybackRun> run) {
    // A thread stuck in a call that no stop reaches (a blocking system call
    // in a library) must not keep the program from ending. The run is kept
    // for the rest of the process, so that nothing the thread may still
    // touch is freed under it; its stop request is set, so it leaves without
    // touching the engine if it ever returns.
    static auto* abandoned = new std::vector<std::shared_ptr<PlaybackRun>>;
    static std::mutex abandonedMutex;
    std::fprintf(stderr,
                 "[VideoEngine] a playback thread did not end within %lld ms; the program ends "
                 "without it\n",
                 static_cast<long long>(kExitWait.count()));
    std::lock_guard lock(abandonedMutex);
    abandoned->push_back(std::move(run));
}

}  // namespace tvx
