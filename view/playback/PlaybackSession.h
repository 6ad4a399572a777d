// PlaybackSession: the one owner of playback control. It holds the engine
// pointer, the pending play and the "offline" box, receives the engine's
// notifications (1025) and turns the view's requests into engine operations:
// Play, Stop, TogglePause, Seek and ToggleRecording, and the one wait for the
// engine to become Idle (WaitForIdle).
//
// Messages (HandleMessage; the engine sends 1025, the typed calls send the
// others to the request target, which is the session itself unless another
// one was given at creation):
//   1025 WM_ENGINE_NOTIFY (wParam, lParam): status texts, seek bar,
//        first-picture mark, recordings list refresh, the pending play on
//        (0, 0), the "offline" box on (1, 1) and (1, 6)
//   1037 WM_FRAME_PLAY   lParam: const QString* address (valid during the send)
//   1040 WM_FRAME_STOP   lParam 1 drops the pending play request
//   1046 WM_FRAME_PAUSE  toggles pause
//   1048 WM_FRAME_SEEK   lParam: const float* fraction 0.0 .. 1.0
//   1042, 1043           accepted and ignored
// A play request while the engine is busy stops it and is kept as the
// pending play (at most one; a later request replaces it); it starts when
// the engine reports Idle. Without an engine (view-only tests, benchmarks)
// the requests are ignored.
//
// Threading: UI thread only. The engine's notifications arrive synchronously
// from its threads; no handler here waits for an engine thread (the engine's
// own Stop waits while handling those sends). WaitForIdle keeps serving those
// sends while it waits.
//
// Ownership: the view owns the session; the frame creates the engine after
// the view, attaches it here and destroys it before the view goes.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "engine/EngineView.h"
#include "platform/Messages.h"

class QWidget;

namespace tvx {

class VideoEngine;
class ViewPlayback;

// What the session asks of the view beyond the engine's EngineView (UI
// thread only).
class SessionView : public EngineView {
public:
    // The engine reported Idle while nothing is recorded: re-read the record
    // directory into the recordings list.
    virtual void RefreshRecordingsList() = 0;
    // A play request: screen mode back to Fit Screen with its button image,
    // the info panel refilled at the next first picture, position and
    // duration 0, elapsed-time text "00:00".
    virtual void ResetForNewRun() = 0;
    // The play button shows the pause image (a run starts).
    virtual void ShowPauseImage() = 0;
    // Clears the paused-or-stopped mark before a pending play starts.
    virtual void ClearPausedOrStopped() = 0;
    // Releases the picture bitmap so that the next run makes a new one.
    virtual void ReleasePicture() = 0;
    // Clears the stream code of the playing catalogue entry.
    virtual void ClearStreamCode() = 0;
    // Whether the engine runs (not Idle).
    virtual void SetEngineActive(bool active) = 0;
    // The name of what was asked to play: the catalogue name, else a local
    // file's name; empty for a bare link.
    virtual QString PlayingName() const = 0;
    // A run ended without the user's stop (a file played to its end, a
    // failed source): the controls come back with Play (ShowRunEnded).
    virtual void ShowRunEnded() = 0;
};

class PlaybackSession : public MessageTarget {
public:
    // How long a wait for Idle polls: every stepMs, at most `steps` times.
    struct WaitBudget {
        int stepMs;
        int steps;
    };
    // The link and catalogue open paths: 20 x 50 ms.
    static constexpr WaitBudget kOpenWait{50, 20};
    // A stop (button, record button, local files, close): 110 x 10 ms.
    static constexpr WaitBudget kStopWait{10, 110};

    // `view`, `playback` and `boxParent` must outlive the session; `requests`
    // (may be null: the session itself) receives the typed calls' messages.
    PlaybackSession(SessionView& view, ViewPlayback& playback, QWidget* boxParent,
                    MessageTarget* requests);
    ~PlaybackSession() override;

    // The frame's engine (null detaches it before the engine goes).
    void AttachEngine(VideoEngine* engine);
    VideoEngine* Engine() const { return engine_; }
    // The window title follows what plays ("Tarvox - <name>", "Tarvox").
    void SetTitleHook(std::function<void(const QString&)> hook) { titleHook_ = std::move(hook); }

    // ---- Requests --------------------------------------------------------------------
    void Play(const QString& address);
    // Stops the run; `dropPending` also drops a pending play request.
    void Stop(bool dropPending);
    void TogglePause();
    // Seeks to `fraction` (0.0 .. 1.0) of the duration.
    void Seek(float fraction);
    // True once the engine is Idle (at once without an engine or when Idle
    // already), false when `budget` ran out first.
    bool WaitForIdle(WaitBudget budget) const;
    // Stop, then WaitForIdle.
    bool StopAndWait(bool dropPending, WaitBudget budget);
    // The person stopped the run (stop button, record button, end of the
    // seek bar): the engine is told so, stopped and waited for.
    void StopByUser();
    // The record button: starts the recording (clock from 0) or ends it,
    // which also ends playback and keeps the file.
    void ToggleRecording();
    // The frame closes: a running engine is stopped and waited for.
    void Close();

    // The address waiting for the engine to become Idle, if any.
    const std::optional<std::string>& PendingPlay() const { return pendingPlay_; }
    bool Started() const { return started_; }

    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnPlay(const QString& address);
    void OnStop(LPARAM lParam);
    void OnEngineNotify(int what, int value);
    void ShowPlayingNameInTitle();
    void SetTitle(const QString& title);
    void StartPendingPlay();
    void ShowOfflineBox(int failure);

    SessionView& view_;
    ViewPlayback& playback_;
    QWidget* const boxParent_;
    MessageTarget* const requests_;
    VideoEngine* engine_ = nullptr;
    std::function<void(const QString&)> titleHook_;
    std::optional<std::string> pendingPlay_;
    bool started_ = false;
    bool offlineBoxQueued_ = false;
    QObject guard_;  // context of posted work: nothing posted outlives the session
};

}  // namespace tvx
