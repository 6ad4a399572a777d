// CMainFrame: the one top-level window, titled "Tarvox" ("Tarvox - <name>"
// while a catalogue entry or a local file plays), frameless, at least
// 460 x 384 pixels, placed from the stored placement. It holds the main view
// as a child that fills it, owns the playback engine, receives the engine's
// notifications and the hand-off of a second start, and turns the view's
// playback requests into engine operations.
//
// Messages (HandleMessage; the view sends them, the engine sends 1025):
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
// the engine reports Idle.
//
// Threading: UI thread only. The engine's notifications arrive synchronously
// from its threads; no handler here waits for an engine thread (the engine's
// own Stop waits while handling those sends).
//
// The view is the main view (view/ChildView): it draws the whole window,
// implements the engine's EngineView and Presenter, and asks the frame for
// window operations through FrameOps, which the frame implements.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Messages.h"
#include "view/FrameOps.h"

namespace tvx {
class SettingsStore;
class VideoEngine;
}  // namespace tvx
class CChildView;

class CMainFrame : public QWidget, public tvx::MessageTarget, public tvx::FrameOps {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 460;
    static constexpr int kMinHeight = 384;

    // `settings` must outlive the frame. Creates the view and the engine and
    // hands the stored preferences to them.
    explicit CMainFrame(tvx::SettingsStore& settings, QWidget* parent = nullptr);
    // Stops and destroys the engine before the view goes.
    ~CMainFrame() override;

    // Places the window from the stored placement and shows it (maximised
    // when "fullScreen" is 1, on top when "AlwaysOnTop" is 1); then opens the
    // start link, if any, from the event loop.
    void PlaceAndShow();

    // Links that need the service ("live:", "decryptUrl=") go here, from a
    // hand-off or the command line: the service work opens them once its
    // configuration answered. Without a hook they are not opened.
    void SetOpenLinkHook(std::function<void(const QString& link)> hook);
    // Non-empty sign-in tokens of "qnb://" hand-offs go here.
    void SetFacebookSignInHook(std::function<void(const std::string& token)> hook);

    // The second-start hand-off (the copy-data message): blocks of exactly
    // 16,000 bytes are read; "qnb://" texts carry a sign-in token (from the
    // 13th character up to, not including, the last 5); links needing the
    // service go to the open-link hook; files and direct addresses open at
    // once (from the event loop).
    void HandleCopyData(const QByteArray& block);

    // The start link of the command line, kept until the view opens it.
    void SetStartLink(const QString& link) { startLink_ = link; }
    const QString& StartLink() const { return startLink_; }
    // Opens the start link as a hand-off does: files and direct addresses at
    // once, service links through the open-link hook ("qnb://" is ignored).
    void OpenStartLink();
    // True for links only the service can resolve.
    static bool NeedsService(const QString& link);

    // The Exit command: stores the placement and closes the window.
    void ExitCommand();

    tvx::VideoEngine* Engine() const { return engine_.get(); }
    CChildView* View() const { return view_; }
    // The address waiting for the engine to become Idle, if any.
    const std::optional<std::string>& PendingPlay() const { return pendingPlay_; }
    bool Started() const { return started_; }

    tvx::LRESULT HandleMessage(unsigned msg, tvx::WPARAM wParam, tvx::LPARAM lParam) override;

    // ---- tvx::FrameOps ----------------------------------------------------------
    void Minimize() override;
    void Maximize() override;
    void Restore() override;
    bool IsMaximized() const override { return isMaximized(); }
    // Through the window system (false without one, e.g. offscreen).
    bool StartMove(QPoint globalPos) override;
    bool StartResize(Qt::Edges edges, QPoint globalPos) override;
    // Through the window handle once shown (changing the flag of a visible
    // widget would hide it).
    void SetAlwaysOnTop(bool on) override;
    void Exit() override { ExitCommand(); }
    QRect Geometry() const override { return geometry(); }
    void SetGeometry(const QRect& rect) override { setGeometry(rect); }
    QSize MinimumSize() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void StorePlacement();
    void ApplyPreferences();
    void OnPlay(const QString& address);
    void OnStop(tvx::LPARAM lParam);
    void OnEngineNotify(int what, int value);
    // Sets the title from the name of what the view asked to play.
    void ShowPlayingNameInTitle();
    void StartPendingPlay();
    void ShowOfflineBox(int failure);

    void OpenHandedLink(const QString& link);

    tvx::SettingsStore& settings_;

    std::function<void(const QString&)> openLinkHook_;
    std::function<void(const std::string&)> facebookSignInHook_;
    QString startLink_;

    CChildView* view_ = nullptr;                // child widget, owned by Qt
    std::unique_ptr<tvx::VideoEngine> engine_;  // created after the view, destroyed before it
    std::optional<std::string> pendingPlay_;
    bool started_ = false;
    bool offlineBoxQueued_ = false;
};
