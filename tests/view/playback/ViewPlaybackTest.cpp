// The main view in the frame with the engine and generated media: the
// picture in the three screen modes, the status indicator while connecting,
// the run generation, the audio disc, the recording clock, the seek bar and
// the snapshot mark.
#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <filesystem>
#include <thread>

#include "DiscProbe.h"
#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/ViewFixture.h"

namespace tvx {
namespace {

using std::chrono::seconds;
using test::Near;

const QColor kSolid((test::kSolidColourRgb >> 16) & 0xff, (test::kSolidColourRgb >> 8) & 0xff,
                    test::kSolidColourRgb & 0xff);

void Click(QWidget* w, QPointF p) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &event);
    }
}

// The frame, shown at 1280 x 720, with recordings in a temporary folder.
struct PlayingFrame {
    PlayingFrame() {
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        std::filesystem::create_directories(dir.File("recordings"));
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        store->WriteText(settings::kPreference,
                         "{\"output_dir\":\"" + dir.File("recordings") +
                             "\",\"record_format\":\".mp4\",\"timeout\":120}");
        frame = std::make_unique<CMainFrame>(*store);
        frame->resize(1280, 720);
        frame->show();
    }
    ~PlayingFrame() { frame.reset(); }
    CChildView* view() const { return frame->View(); }
    ViewPlayback& playback() const { return frame->View()->Playback(); }
    void Play(const std::string& address) {
        const QString wide = QString::fromStdString(address);
        SendMessage(&frame->View()->Session(), WM_FRAME_PLAY, 0, reinterpret_cast<LPARAM>(&wide));
    }
    QImage Grab() const { return view()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Waits until the picture of the moment covers `expected`, then grabs.
    QImage GrabWithPicture(const QRect& expected) {
        // A picture converted for the new target has arrived (not only the
        // last one rescaled on the UI thread, which a picture converted just
        // before the change may still replace until its own rescale runs).
        EXPECT_TRUE(test::WaitFor(
            [&] {
                return playback().Surface().PictureRect() == expected &&
                       playback().Surface().ConvertedRect() == expected;
            },
            seconds(20)))
            << "picture at " << playback().Surface().PictureRect().x() << ","
            << playback().Surface().PictureRect().y() << " "
            << playback().Surface().PictureRect().width() << "x"
            << playback().Surface().PictureRect().height();
        return Grab();
    }

    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
};

TEST(ViewPlayback, OneColourClipInFitWideAndCoverModes) {
    PlayingFrame f;
    const QRect content = f.view()->Layout().contentArea.toRect();
    ASSERT_EQ(content, QRect(1, 61, 1278, 658));
    f.Play(test::MediaFile(test::Media::SolidColour));
    ASSERT_TRUE(test::WaitFor([&] { return f.view()->PictureCount() > 5; }, seconds(30)));
    EXPECT_EQ(f.playback().Mode(), ScreenMode::Fit);
    // After the first picture of a file the snapshot request is gone (no
    // coded-size copies of later pictures).
    EXPECT_FALSE(f.view()->SnapshotRequested());
    // A finite file of 20 s: the control bar comes up with its seek bar.
    ASSERT_TRUE(test::WaitFor([&] { return f.view()->State().seekBarShown.load(); }));
    EXPECT_TRUE(f.view()->State().controlBarVisible);
    EXPECT_EQ(f.view()->Layout().controlBar.height(), 80);
    EXPECT_EQ(f.view()->Layout().bar.seekBar.toRect(), QRect(460, 685, 360, 20));

    // Fit: 4:3 in the 1278 x 658 content area, black bars left and right.
    QImage shot = f.GrabWithPicture(QRect(201, 61, 878, 658));
    EXPECT_TRUE(Near(shot.pixel(900, 300), kSolid, 6));
    EXPECT_TRUE(Near(shot.pixel(640, 100), kSolid, 6));  // full height under the tabs bar line
    EXPECT_TRUE(Near(shot.pixel(1150, 300), Qt::black, 0));
    EXPECT_TRUE(Near(shot.pixel(1260, 600), Qt::black, 0));

    // The screen-mode button: Fit -> Wide, with its notice.
    const QPointF modeButton = f.view()->Layout().bar.screenMode.center();
    ASSERT_TRUE(f.view()->State().controlBarVisible);
    Click(f.view(), modeButton);
    EXPECT_EQ(f.playback().Mode(), ScreenMode::Wide);
    EXPECT_TRUE(f.view()->State().toastVisible);
    EXPECT_EQ(f.view()->State().toastText, "Wide Screen");
    EXPECT_TRUE(f.view()->Timers().IsRunning(kToastTimer));
    // Wide: the 4:3 clip stretched to 16:9 (1170 x 658), the bars narrow.
    shot = f.GrabWithPicture(QRect(55, 61, 1170, 658));
    EXPECT_TRUE(Near(shot.pixel(1150, 300), kSolid, 6));
    EXPECT_TRUE(Near(shot.pixel(1260, 300), Qt::black, 0));

    // Wide -> Full Screen (cover): the picture fills the content area.
    Click(f.view(), modeButton);
    EXPECT_EQ(f.playback().Mode(), ScreenMode::Cover);
    EXPECT_EQ(f.view()->State().toastText, "Full Screen");
    shot = f.GrabWithPicture(QRect(1, -89, 1278, 958));
    EXPECT_TRUE(Near(shot.pixel(1260, 600), kSolid, 6));
    EXPECT_TRUE(Near(shot.pixel(1150, 300), kSolid, 6));

    // The toast goes with its timer.
    f.view()->OnTimer(kToastTimer);
    EXPECT_FALSE(f.view()->State().toastVisible);
    EXPECT_FALSE(f.view()->Timers().IsRunning(kToastTimer));

    // Paused: the picture stays, and a mode change rescales the kept one.
    SendMessage(&f.frame->View()->Session(), WM_FRAME_PAUSE, 0, 0);
    f.view()->SetPausedOrStopped(true);
    Click(f.view(), modeButton);  // -> Fit
    EXPECT_EQ(f.playback().Surface().PictureRect(), QRect(201, 61, 878, 658));
    // (A picture that was on its way when the pause came is scaled again
    // too: wait for the fit picture on screen.)
    EXPECT_TRUE(test::WaitFor([&] {
        const QImage paused = f.Grab();
        return Near(paused.pixel(900, 300), kSolid, 6) &&
               Near(paused.pixel(1150, 300), Qt::black, 0);
    }));
    // The recording clock shows over a paused picture too.
    f.playback().StartRecordingClock();
    shot = f.Grab();
    const QRect clock = f.view()->Layout().recordingClock.toRect();
    EXPECT_TRUE(Near(shot.pixel(clock.left() - 15, clock.center().y()), QColor(255, 0, 0), 0));
    f.playback().StopRecordingClock();

    // Minimised or hidden: pictures are paced, not drawn.
    f.frame->hide();
    EXPECT_TRUE(f.playback().Surface().IsOccluded());
    f.frame->show();
    EXPECT_FALSE(f.playback().Surface().IsOccluded());
}

TEST(ViewPlayback, TheIndicatorSaysConnectingAndALateStopOfTheOldRunDoesNotClearIt) {
    // A peer that takes the connection and never answers: the run stays in
    // Connecting.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    const std::string address =
        "http://127.0.0.1:" + std::to_string(silent.serverPort()) + "/live.flv";
    PlayingFrame f;
    f.Play(address);
    ASSERT_TRUE(test::WaitFor([&] { return f.playback().Indicator().IsBusy(); }, seconds(10)));
    EXPECT_EQ(f.playback().Indicator().Text(), "Connecting...");
    EXPECT_TRUE(f.playback().IsTimerRunning(StatusIndicator::kTimerId));
    const QRect box = f.playback().Indicator().Rect();
    EXPECT_EQ(box, f.view()->Layout().statusIndicator.toRect());
    EXPECT_EQ(box, QRect(540, 330, 200, 60));
    // Inside the box, away from its text and dots: the background under the
    // box's 70 % black, darker than the same point without it.
    const QImage with = f.Grab();
    EXPECT_LE(
        qRed(with.pixel(544, 334)) + qGreen(with.pixel(544, 334)) + qBlue(with.pixel(544, 334)),
        3 * 80);

    // The old run's "playback stopped", queued from an engine thread before
    // the next play request, arrives after that request's "Connecting...":
    // it is dropped.
    std::thread late([&] { f.view()->OnPlaybackStopped(); });
    late.join();  // queued, not run yet
    f.Play(address);
    QCoreApplication::processEvents();
    ASSERT_TRUE(test::WaitFor([&] { return f.frame->Engine()->State() == kEngineConnecting; },
                              seconds(10)));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.playback().Indicator().IsBusy());
    EXPECT_EQ(f.playback().Indicator().Text(), "Connecting...");

    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 1, 0);
    ASSERT_TRUE(test::WaitFor([&] { return f.frame->Engine()->State() == kEngineIdle; }));
}

TEST(ViewPlayback, AudioOnlyFileTurnsTheDiscThreeDegreesPerTickUnderItsName) {
    PlayingFrame f;
    f.Play(test::MediaFile(test::Media::Mp3));
    ASSERT_TRUE(test::WaitFor([&] { return f.playback().IsAudioOnly(); }, seconds(30)));
    ASSERT_TRUE(test::WaitFor([&] { return f.view()->State().audioOnly.load(); }));
    EXPECT_TRUE(f.playback().IsTimerRunning(AudioDisc::kTimerId));
    EXPECT_EQ(f.playback().Disc().FileName(), "tone.mp3");
    // The first-picture tasks ran from the audio tick: the status is cleared.
    ASSERT_TRUE(test::WaitFor([&] { return !f.playback().Indicator().IsBusy(); }, seconds(10)));

    const QPointF anchor = f.view()->Layout().videoAnchor;
    for (int n : {4, 11}) {
        const int before = f.playback().Disc().Angle();
        const QImage a = f.Grab();
        for (int i = 0; i < n; ++i) f.playback().OnTimer(AudioDisc::kTimerId);  // injected ticks
        EXPECT_EQ(f.playback().Disc().Angle(), (before + 3 * n) % 360);
        const QImage b = f.Grab();
        EXPECT_LE(std::abs(test::MeasuredRotation(a, b, anchor) - 3 * n), 1) << n << " ticks";
    }

    // The recording clock shows over the disc (no picture at all).
    f.playback().StartRecordingClock();
    EXPECT_TRUE(f.playback().IsTimerRunning(RecordingClock::kTimerId));
    const QRect clock = f.view()->Layout().recordingClock.toRect();
    EXPECT_TRUE(Near(f.Grab().pixel(clock.left() - 15, clock.center().y()), QColor(255, 0, 0), 0));
    f.playback().OnTimer(RecordingClock::kTimerId);  // state 2: the dot blinks off
    EXPECT_EQ(f.playback().Clock().Text(), "00:00:01");
    EXPECT_FALSE(Near(f.Grab().pixel(clock.left() - 15, clock.center().y()), QColor(255, 0, 0), 0));
    f.playback().StopRecordingClock();
}

TEST(ViewPlayback, ASourceUnderOneSecondShowsNoSeekBar) {
    test::ViewFixture f;
    CChildView& v = *f.view;
    v.ShowSeekBar(true);
    v.SetDurationInfo(0, true);  // finite, but under a whole second
    EXPECT_FALSE(v.State().seekBarShown.load());
    EXPECT_TRUE(v.Layout().bar.seekBar.isEmpty());
    EXPECT_EQ(v.Layout().controlBar.height(), 60);
    v.SetDurationInfo(1, true);
    EXPECT_TRUE(v.State().seekBarShown.load());
    EXPECT_EQ(v.Layout().controlBar.height(), 80);
    EXPECT_FALSE(v.Layout().bar.seekBar.isEmpty());
}

}  // namespace
}  // namespace tvx
