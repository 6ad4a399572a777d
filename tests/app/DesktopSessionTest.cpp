// The frame as the desktop's media player, on a private session bus: what a
// desktop reads while a file plays, its play/pause reaching the engine, and
// the screen saver held for video only.
#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QFileInfo>
#include <filesystem>

#include "app/DesktopSession.h"
#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/SettingsStore.h"
#include "platform/mpris/ScreenSaverInhibitor.h"
#include "support/MediaFixtures.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/playback/OpenPaths.h"

namespace tvx {
namespace {

using std::chrono::seconds;

// Stands in for the desktop's screen saver on the private bus and records each Inhibit and
// UnInhibit call in order; the tests compare this list.
class SaverRecorder : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    uint Inhibit(const QString&, const QString&) {
        calls << "Inhibit";
        return 7;
    }
    void UnInhibit(uint) { calls << "UnInhibit"; }
};

class DesktopSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::PrivateSessionBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
        // The last argument 0 keeps any value already set in the environment. Otherwise sound goes
        // to the disk driver, which writes to /dev/null, so no sound device is needed.
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        ASSERT_TRUE(bus_.Start());
        // The screen saver, the player and the desktop each get their own bus connection, so their
        // calls travel over the bus as they would between separate programs.
        saverBus_ = std::make_unique<QDBusConnection>(bus_.Connect("saver"));
        ASSERT_TRUE(saverBus_->registerObject("/org/freedesktop/ScreenSaver", &saver_,
                                              QDBusConnection::ExportAllSlots));
        // The screen saver service is registered before the frame and the session are built.
        ASSERT_TRUE(saverBus_->registerService("org.freedesktop.ScreenSaver"));
        store_ = SettingsStore::OpenSettingsKey(dir_.File("s.ini"));
        frame_ = std::make_unique<CMainFrame>(*store_);
        frame_->show();  // pictures are drawn only into a visible window
        // The session is given the frame by reference, which is why TearDown destroys the session
        // before the frame.
        session_ = std::make_unique<DesktopSession>(*frame_, bus_.Connect("player"));
        ASSERT_TRUE(session_->MprisRunning());
        desktop_ = std::make_unique<QDBusConnection>(bus_.Connect("desktop"));
    }
    void TearDown() override {
        session_.reset();
        frame_.reset();
    }

    // Reads one player property as a desktop would, through the standard Properties.Get call; the
    // value arrives wrapped in a QDBusVariant. A failed call has no arguments and gives an invalid
    // QVariant.
    QVariant Get(const QString& property) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.tarvox", "/org/mpris/MediaPlayer2",
            "org.freedesktop.DBus.Properties", "Get");
        call << QStringLiteral("org.mpris.MediaPlayer2.Player") << property;
        QDBusPendingCall pending = desktop_->asyncCall(call);
        EXPECT_TRUE(test::WaitFor([&] { return pending.isFinished(); }));
        const QList<QVariant> args = pending.reply().arguments();
        return args.isEmpty() ? QVariant() : args.first().value<QDBusVariant>().variant();
    }
    // Waits only for the call to finish; the reply itself is not checked.
    void Call(const QString& method) {
        QDBusPendingCall pending = desktop_->asyncCall(QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.tarvox", "/org/mpris/MediaPlayer2",
            "org.mpris.MediaPlayer2.Player", method));
        EXPECT_TRUE(test::WaitFor([&] { return pending.isFinished(); }));
    }
    bool WaitStatus(const QString& status) {
        // Status changes reach the bus asynchronously, so this polls for up to 30 s.
        return test::WaitFor([&] { return Get("PlaybackStatus").toString() == status; },
                             seconds(30));
    }
    VideoEngine& Engine() { return *frame_->Engine(); }

    test::TempDir dir_;
    test::PrivateSessionBus bus_;
    SaverRecorder saver_;
    std::unique_ptr<QDBusConnection> saverBus_;
    std::unique_ptr<QDBusConnection> desktop_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<DesktopSession> session_;
};

TEST_F(DesktopSessionTest, APlayingFileIsShownAndPausedFromTheDesktopWithTheScreenKeptAwake) {
    const std::string clip = test::MediaFile(test::Media::LiveSource);  // 20 s
    ASSERT_FALSE(clip.empty());
    // Before anything plays, the player reports Stopped.
    EXPECT_EQ(Get("PlaybackStatus").toString(), "Stopped");
    frame_->View()->Opens().PlayLocalFile(QString::fromStdString(clip));
    ASSERT_TRUE(WaitStatus("Playing"));
    // Waits until the duration and a picture are known, so the snapshot below is complete.
    ASSERT_TRUE(test::WaitFor(
        [&] { return Engine().HasFiniteDuration() && SnapshotOf(*frame_).video; }, seconds(30)));
    const MediaSnapshot s = SnapshotOf(*frame_);
    EXPECT_EQ(s.title, QFileInfo(QString::fromStdString(clip)).fileName());
    EXPECT_EQ(s.url.left(8), "file:///");
    // The length is in microseconds, so 20 s gives 20000000.
    EXPECT_EQ(s.lengthUs, 20000000);

    // While video plays, the screen saver gets exactly one Inhibit.
    ASSERT_TRUE(test::WaitFor([&] { return saver_.calls == QStringList{"Inhibit"}; }, seconds(10)));

    Call("PlayPause");
    // The test expects the pause to have taken effect by the time the call returns.
    EXPECT_TRUE(Engine().IsPaused());
    ASSERT_TRUE(WaitStatus("Paused"));
    // Pausing releases the screen, so the list must be exactly Inhibit then UnInhibit.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return saver_.calls == (QStringList{"Inhibit", "UnInhibit"});
        },
        seconds(10)));

    Call("PlayPause");
    EXPECT_FALSE(Engine().IsPaused());
    // Resuming adds a third call to the list.
    ASSERT_TRUE(test::WaitFor([&] { return saver_.calls.size() == 3; }, seconds(10)));

    // Leaving the program releases the screen.
    session_.reset();
    ASSERT_TRUE(test::WaitFor([&] { return saver_.calls.size() == 4; }, seconds(10)));
    EXPECT_EQ(saver_.calls.last(), "UnInhibit");
}

TEST_F(DesktopSessionTest, SoundWithoutPictureNeverHoldsTheScreen) {
    const std::string tone = test::MediaFile(test::Media::Mp3);
    ASSERT_FALSE(tone.empty());
    frame_->View()->Opens().PlayLocalFile(QString::fromStdString(tone));
    ASSERT_TRUE(WaitStatus("Playing"));
    // The sound has played a while, with the session's checks running.
    ASSERT_TRUE(test::WaitFor(
        [&] { return Engine().IsAudioOnly() && Engine().CurrentPosition() > 1.5; }, seconds(30)));
    // One more check, forced here, makes the outcome independent of when the session's own checks
    // fire.
    session_->UpdateInhibition();
    EXPECT_FALSE(session_->Inhibitor().Wanted());
    // No call at all reached the screen saver, not even an Inhibit that was later undone.
    EXPECT_TRUE(saver_.calls.isEmpty());
    EXPECT_FALSE(SnapshotOf(*frame_).video);
}

}  // namespace
}  // namespace tvx

#include "DesktopSessionTest.moc"
