/*
 * Drives the engine from the view by means of messages. Play, Stop, TogglePause and Seek send
 * messages to the request target, which HandleMessage turns into engine calls. A play while the
 * engine runs is kept in pendingPlay_ and starts from OnEngineNotify when the engine reports Idle.
 * Engine notices drive the status texts, the seek bar, the title and the failure box, and
 * WaitForIdle lets callers block until the engine is idle.
 */
#include "view/playback/PlaybackSession.h"

#include <QTimer>

#include "engine/VideoEngine.h"
#include "platform/MessageBox.h"
#include "platform/Timers.h"
#include "view/playback/FailureText.h"
#include "view/playback/ViewPlayback.h"

namespace tvx {

PlaybackSession::PlaybackSession(SessionView& view, ViewPlayback& playback, QWidget* boxParent,
                                 MessageTarget* requests)
    : view_(view), playback_(playback), boxParent_(boxParent), requests_(requests) {}

PlaybackSession::~PlaybackSession() = default;

void PlaybackSession::AttachEngine(VideoEngine* engine) {
    engine_ = engine;
    playback_.AttachEngine(engine);
    // A pending play belongs to the previous engine and must not start on a newly attached one or
    // on none.
    pendingPlay_.reset();
}

// ---- Requests ------------------------------------------------------------------------

void PlaybackSession::Play(const QString& address) {
    // SendMessage is synchronous, so the pointer to the caller's string stays valid while OnPlay
    // copies it.
    SendMessage(requests_ ? requests_ : this, WM_FRAME_PLAY, 0, PointerParam(&address));
}

void PlaybackSession::Stop(bool dropPending) {
    SendMessage(requests_ ? requests_ : this, WM_FRAME_STOP, 0, dropPending ? 1 : 0);
}

void PlaybackSession::TogglePause() {
    SendMessage(requests_ ? requests_ : this, WM_FRAME_PAUSE, 0, 0);
}

void PlaybackSession::Seek(float fraction) {
    SendMessage(requests_ ? requests_ : this, WM_FRAME_SEEK, 0, PointerParam(&fraction));
}

bool PlaybackSession::WaitForIdle(WaitBudget budget) const {
    VideoEngine* engine = engine_;
    if (!engine || engine->State() == kEngineIdle) return true;
    // Polls at most steps times every stepMs: kOpenWait gives up after about 20 x 50 = 1000 ms,
    // kStopWait after 110 x 10 = 1100 ms.
    return WaitUntil([engine] { return engine->State() == kEngineIdle; }, budget.stepMs,
                     budget.steps);
}

bool PlaybackSession::StopAndWait(bool dropPending, WaitBudget budget) {
    Stop(dropPending);
    return WaitForIdle(budget);
}

void PlaybackSession::StopByUser() {
    // The engine is told before the stop that the person asked for it.
    if (engine_) engine_->SetUserStopRequested(true);
    StopAndWait(false, kStopWait);
}

void PlaybackSession::ToggleRecording() {
    playback_.ToggleRecording([this] { StopByUser(); });
}

void PlaybackSession::Close() {
    if (engine_ && engine_->State() != kEngineIdle) {
        // Called directly rather than through a message.
        engine_->Stop();
        WaitForIdle(kStopWait);
    }
}

// ---- Messages --------------------------------------------------------------------------

LRESULT PlaybackSession::HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    // With no engine attached every message is accepted and does nothing, including a play
    // request, which is not kept.
    if (!engine_) return 0;
    switch (msg) {
        case WM_ENGINE_NOTIFY:
            OnEngineNotify(static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case WM_FRAME_PLAY:
            if (lParam) OnPlay(*ParamPointer<QString>(lParam));
            return 0;
        case WM_FRAME_STOP:
            OnStop(lParam);
            return 0;
        case WM_FRAME_PAUSE:
            engine_->TogglePause();
            return 0;
        case WM_FRAME_SEEK:
            if (lParam) engine_->Seek(*ParamPointer<float>(lParam));
            return 0;
        case WM_FRAME_IGNORED_1042:
        case WM_FRAME_IGNORED_1043:
            return 0;
        default:
            return 0;
    }
}

void PlaybackSession::OnPlay(const QString& address) {
    // Stored as a pending play before anything else, so a busy engine can start it later. A second
    // request before Idle overwrites the first.
    pendingPlay_ = address.toStdString();  // replaces an earlier request
    view_.ResetForNewRun();
    ShowPlayingNameInTitle();
    if (engine_->State() != kEngineIdle) {
        // The pending request starts when the engine reports Idle.
        engine_->Stop();
        view_.ShowSeekBar(false);
        return;
    }
    view_.ShowPauseImage();
    StartPendingPlay();
}

void PlaybackSession::ShowPlayingNameInTitle() {
    // A bare link leaves the program's name alone.
    const QString name = view_.PlayingName();
    // For example the name "News" gives "Tarvox - News".
    SetTitle(name.isEmpty() ? QStringLiteral("Tarvox") : QStringLiteral("Tarvox - %1").arg(name));
}

void PlaybackSession::SetTitle(const QString& title) {
    if (titleHook_) titleHook_(title);
}

void PlaybackSession::StartPendingPlay() {
    if (!pendingPlay_) return;
    const std::string address = *pendingPlay_;
    // Cleared before Start, so a failed start is not retried at the next Idle. started_ is set
    // only when Start returns 0.
    pendingPlay_.reset();
    if (engine_->Start(address) == 0) started_ = true;
}

void PlaybackSession::OnStop(LPARAM lParam) {
    // Only lParam 1 drops the pending play. Otherwise a play queued behind this stop still starts
    // at Idle.
    if (lParam == 1) pendingPlay_.reset();
    view_.ReportPlaybackState("STOPPING");
    view_.ClearStreamCode();
    engine_->Stop();
}

void PlaybackSession::OnEngineNotify(int what, int value) {
    // The notice says Idle but the engine is already running again, so resetting the controls
    // would wipe out the look of the new run.
    if (what == kNoticeState && value == kEngineIdle && engine_->State() != kEngineIdle) {
        // The end of a run that a new one has already replaced (a play that
        // came between the engine's Idle and this notice): the new run's
        // look stays; only the recordings list may have a new file.
        view_.RefreshRecordingsList();
        return;
    }
    // Every state notice updates the active mark before the more specific handling below.
    if (what == kNoticeState) view_.SetEngineActive(value != kEngineIdle);
    if (what == kNoticeState && value == kEngineIdle) {
        // The run is over: a recording still marked ended with it (a file
        // played to its end), so its clock stops; the kept file is listed.
        if (view_.IsRecordingMarked()) view_.ClearRecordingMark();
        view_.RefreshRecordingsList();
        if (pendingPlay_) {
            view_.ClearPausedOrStopped();
            view_.ShowPauseImage();
            if (engine_->HasFiniteDuration()) view_.ShowSeekBar(true);
            StartPendingPlay();
            // The picture is released after the start, so the old run's last picture is kept up
            // until the new run begins.
            view_.ReleasePicture();
        } else {
            SetTitle(QStringLiteral("Tarvox"));
            view_.ShowRunEnded();
        }
        return;
    }
    if (what == kNoticeState && value == kEngineConnecting) {
        view_.StopStatus(kStatusSearchingForStream);
        view_.StartStatus(kStatusConnecting);
        return;
    }
    if (what == kNoticeState && value == kEngineOpening) {
        view_.StartStatus(kStatusGettingInfo);
        if (engine_->HasFiniteDuration()) view_.ShowSeekBar(true);
        return;
    }
    if (what == kNoticeState && value == kEnginePlaying) {
        view_.StopStatus(kStatusGettingInfo);
        view_.SetFirstPicturePending();
        return;
    }
    if (what == kNoticeFailed) {
        view_.ShowRunEnded();
        ShowOfflineBox(value);
        return;
    }
    if (what == kNoticeBuffering) {
        view_.StopStatus(kStatusConnecting);
        // The percent sign goes in as an argument so that it is not read as a format directive.
        // For example, 42 gives "Buffering 42%...".
        view_.StartStatus(kStatusBusy, QString::asprintf("Buffering %d%s...", value, "%"));
    }
}

void PlaybackSession::ShowOfflineBox(int failure) {
    // Shown from the event loop rather than inside the notification, so the
    // engine thread that reported the failure is not held while the box is
    // open.
    if (offlineBoxQueued_) return;
    offlineBoxQueued_ = true;
    // With guard_ as the context, destroying the session also destroys guard_, and Qt then cancels
    // the pending single shot, so it never runs on a dead session.
    QTimer::singleShot(0, &guard_, [this, failure] {
        offlineBoxQueued_ = false;
        ShowMessageBox(boxParent_, FailureText(failure), QStringLiteral("Error"), MbIcon::Error);
    });
}

}  // namespace tvx
