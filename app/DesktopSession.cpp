/*
 * Bridges the main frame to the desktop. SnapshotOf reads the engine and view into a
 * MediaSnapshot, and ControlsOf wraps frame and view commands in callbacks for the MPRIS service.
 * DesktopSession owns that service and a screen-saver inhibitor. A timer re-reads the snapshot
 * every kInhibitCheckMs and asks for inhibition only while the status is Playing with video drawn.
 * The callbacks hold a raw frame pointer, so they may run only while the frame lives.
 */
#include "app/DesktopSession.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"
#include "platform/mpris/MprisService.h"
#include "platform/mpris/ScreenSaverInhibitor.h"
#include "view/ChildView.h"
#include "view/chrome/ButtonSet.h"
#include "view/input/CommandTable.h"
#include "view/playback/OpenPaths.h"
#include "view/playback/PlaybackSlider.h"
#include "view/playback/ViewPlayback.h"

namespace tvx {

MediaSnapshot SnapshotOf(const CMainFrame& frame) {
    MediaSnapshot s;
    const VideoEngine* engine = frame.Engine();
    CChildView* view = frame.View();
    if (!engine || !view) return s;
    const int state = engine->State();
    // Idle and Stopping count as Stopped; every other engine state is Playing or Paused, chosen by
    // the pause flag.
    if (state == kEngineIdle || state == kEngineStopping)
        s.status = MediaSnapshot::Status::Stopped;
    else
        s.status =
            engine->IsPaused() ? MediaSnapshot::Status::Paused : MediaSnapshot::Status::Playing;
    const OpenPaths& opens = view->Opens();
    // A stopped snapshot keeps its default url, title, length and flags; only the volume below is
    // filled in.
    if (s.status != MediaSnapshot::Status::Stopped) {
        s.url = QString::fromStdString(opens.SourceAddress());
        // For a local file the title is its name, and the source address is resolved against the
        // working folder and turned into a file URL.
        if (!opens.LocalFileTitle().isEmpty()) {
            s.title = opens.LocalFileTitle();
            s.url = QUrl::fromLocalFile(QFileInfo(s.url).absoluteFilePath()).toString();
        } else if (const int i = opens.CurrentIndex();
                   i >= 0 && i < static_cast<int>(opens.Channels().size())) {
            const Channel& channel = opens.Channels()[static_cast<std::size_t>(i)];
            s.title = channel.Name;
            // A stream whose owner hides its address shows none here either.
            if (channel.ShowURL == QLatin1String("0")) s.url.clear();
        }
        if (engine->HasFiniteDuration()) {
            s.lengthUs = engine->Duration() * 1000000;
            // The position is rounded to whole microseconds, so 12.5 s becomes 12500000.
            s.positionUs = std::llround(engine->CurrentPosition() * 1e6);
        }
        // Pictures are being drawn (the view is not idle) of a source with video.
        s.video = !engine->IsAudioOnly() && engine->IsVideoEnabled() && !view->State().idle.load();
        // A hidden seek bar marks a live stream. Only then, with at least two channels, may the
        // desktop step next or previous.
        const bool live = !view->State().seekBarShown.load();
        s.canGoNext = s.canGoPrevious = live && opens.Channels().size() >= 2;
    }
    // The control bar's volume is divided by 100, so 75 becomes 0.75.
    s.volume = view->Playback().Volume().Value() / 100.0;
    return s;
}

MediaControls ControlsOf(CMainFrame& frame) {
    MediaControls c;
    CMainFrame* f = &frame;
    c.snapshot = [f] { return SnapshotOf(*f); };
    // Play/pause and stop go through the control bar's button handling rather than the engine, so
    // the same rules apply as for a click.
    c.playPause = [f] { f->View()->Commands().ButtonClick(button::kPlayPause); };
    c.stop = [f] { f->View()->Commands().ButtonClick(button::kStop); };
    c.next = [f] { f->View()->Opens().Step(+1); };
    c.previous = [f] { f->View()->Opens().Step(-1); };
    c.raise = [f] {
        if (f->isMinimized()) f->showNormal();
        f->raise();
        f->activateWindow();
    };
    c.quit = [f] { f->ExitCommand(); };
    c.seekTo = [f](qint64 positionUs) {
        const VideoEngine* engine = f->Engine();
        // Sources without a finite, positive duration ignore seeks.
        if (!engine || !engine->HasFiniteDuration() || engine->Duration() <= 0) return;
        // Microseconds become a fraction of the duration: 30000000 µs of a 120 s file is 0.25.
        // Positions past the end clamp to 1.
        float fraction = static_cast<float>(static_cast<double>(positionUs) / 1e6 /
                                            static_cast<double>(engine->Duration()));
        fraction = std::clamp(fraction, 0.0f, 1.0f);
        f->View()->Session().Seek(fraction);
    };
    c.setVolume = [f](double level) {
        CChildView* view = f->View();
        // Level 0.5 becomes 50. Both the slider value and the playing volume are set, then the
        // view repaints.
        const int value = static_cast<int>(std::lround(level * 100.0));
        view->Playback().Volume().SetValue(value);
        view->SetVolume(value, true);
        view->RequestRedraw();
    };
    c.openUri = [f](const QString& uri) { f->View()->Opens().OpenDropped(uri); };
    return c;
}

DesktopSession::DesktopSession(CMainFrame& frame, QDBusConnection bus, QObject* parent)
    : QObject(parent), frame_(frame) {
    mpris_ = std::make_unique<MprisService>(bus, ControlsOf(frame));
    // The result of Start is kept for MprisRunning; a failed start still leaves the service object
    // in place.
    mprisRunning_ = mpris_->Start();
    inhibitor_ = std::make_unique<ScreenSaverInhibitor>(bus, QStringLiteral("Tarvox"));
    inhibitCheck_.setInterval(kInhibitCheckMs);
    connect(&inhibitCheck_, &QTimer::timeout, this, &DesktopSession::UpdateInhibition);
    // Without a connected bus the timer never starts, so the inhibitor is never asked to hold
    // anything.
    if (bus.isConnected()) inhibitCheck_.start();
}

DesktopSession::~DesktopSession() = default;  // the inhibitor releases its cookie

void DesktopSession::UpdateInhibition() {
    const MediaSnapshot s = SnapshotOf(frame_);
    // Set receives the wanted state on every tick, whether or not it changed since the last one.
    inhibitor_->Set(s.status == MediaSnapshot::Status::Playing && s.video);
}

}  // namespace tvx
