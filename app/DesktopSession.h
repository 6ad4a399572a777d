// The frame as the desktop's media player: MPRIS on the session bus (status,
// title, length, volume; play/pause, stop, next/previous, seek from the
// desktop's media controls and media keys) and no screen blanking while a
// video plays. Without a session bus it does nothing.
//
// Threading: UI thread only. The frame must outlive the session.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <memory>

#include "platform/mpris/MediaSession.h"

class CMainFrame;

namespace tvx {

class MprisService;
class ScreenSaverInhibitor;

// Playback as the desktop sees it, read from the frame's engine and view.
MediaSnapshot SnapshotOf(const CMainFrame& frame);
// The desktop's controls, carried out with the control bar's rules.
MediaControls ControlsOf(CMainFrame& frame);

class DesktopSession : public QObject {
    Q_OBJECT
public:
    static constexpr int kInhibitCheckMs = 500;

    // `bus`: where the player appears (the session bus unless a test gives
    // its own).
    explicit DesktopSession(CMainFrame& frame, QDBusConnection bus = QDBusConnection::sessionBus(),
                            QObject* parent = nullptr);
    ~DesktopSession() override;

    bool MprisRunning() const { return mprisRunning_; }
    // Checks whether a video plays and holds or releases the inhibition
    // (the timer does this).
    void UpdateInhibition();
    const ScreenSaverInhibitor& Inhibitor() const { return *inhibitor_; }

private:
    CMainFrame& frame_;
    std::unique_ptr<MprisService> mpris_;
    std::unique_ptr<ScreenSaverInhibitor> inhibitor_;
    QTimer inhibitCheck_;
    bool mprisRunning_ = false;
};

}  // namespace tvx
