// The media player on a private session bus, seen from a second peer as a
// desktop's media controls see it; and the screen saver inhibition against a
// recording screen saver service on the same bus.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <cmath>
#include <limits>

#include "platform/mpris/MprisService.h"
#include "platform/mpris/ScreenSaverInhibitor.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// The player interface, used to call and read the player and to keep only its PropertiesChanged
// signals.
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

// Collects PropertiesChanged signals of the player.
class ChangeRecorder : public QObject {
    Q_OBJECT
public:
    QList<QVariantMap> changes;
public slots:
    // PropertiesChanged carries the interface name, the changed properties and the names of
    // invalidated ones; only the player's changes are kept.
    void Changed(const QString& interfaceName, const QVariantMap& changed, const QStringList&) {
        if (interfaceName == kPlayer) changes << changed;
    }
    // Records each Seeked position, in microseconds.
    void Seeked(qlonglong position) { seeks << position; }

public:
    QList<qlonglong> seeks;
};

// A screen saver service that hands out cookies and records what it got.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    QStringList calls;
public slots:
    // Records the caller's application name and returns a new cookie; since lastCookie_ starts at
    // 40 and is raised first, the cookies handed out are 41, 42, 43 in turn.
    uint Inhibit(const QString& application, const QString&) {
        calls << "Inhibit " + application;
        return ++lastCookie_;
    }
    void UnInhibit(uint cookie) { calls << QStringLiteral("UnInhibit %1").arg(cookie); }

private:
    uint lastCookie_ = 40;
};

class MprisTest : public ::testing::Test {
protected:
    // Skips when dbus-daemon is missing; the "desktop" connection plays the media controls' side.
    void SetUp() override {
        if (!test::PrivateSessionBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
        ASSERT_TRUE(bus_.Start());
        desktop_ = std::make_unique<QDBusConnection>(bus_.Connect("desktop"));
        ASSERT_TRUE(desktop_->isConnected());
    }

    // A call from the desktop's side, waited for while the player's side
    // keeps serving (both live on this thread).
    QDBusMessage Call(const QString& interfaceName, const QString& method,
                      const QVariantList& args = {}) {
        // An error reply comes back as the reply message, and Get below turns it into an empty
        // QVariant.
        QDBusMessage call = QDBusMessage::createMethodCall(
            MprisService::kServiceName, MprisService::kObjectPath, interfaceName, method);
        call.setArguments(args);
        QDBusPendingCall pending = desktop_->asyncCall(call);
        EXPECT_TRUE(test::WaitFor([&] { return pending.isFinished(); }));
        return pending.reply();
    }
    QVariant Get(const QString& interfaceName, const QString& property) {
        const QDBusMessage reply =
            Call("org.freedesktop.DBus.Properties", "Get", {interfaceName, property});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        // The reply carries a D-Bus variant, which is unwrapped to the plain value.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }
    QVariantMap Metadata() {
        const QVariant v = Get(kPlayer, "Metadata");
        QVariantMap map;
        // Metadata arrives as a marshalled a{sv} argument, which has to be read out into a map.
        v.value<QDBusArgument>() >> map;
        return map;
    }

    test::PrivateSessionBus bus_;
    std::unique_ptr<QDBusConnection> desktop_;
};

// What the fake player shows and what the desktop asked of it.
struct FakePlayer {
    // The snapshot lambda returns now by value each time it is called, so any change to now shows
    // at the next read or poll.
    MediaSnapshot now;
    QStringList actions;
    // Every lambda captures this, so the FakePlayer must outlive the service it is given to.
    MediaControls Controls() {
        MediaControls c;
        c.snapshot = [this] { return now; };
        c.playPause = [this] {
            actions << "playPause";
            // Toggles between Playing and Paused; from Stopped it goes to Playing.
            now.status = now.status == MediaSnapshot::Status::Playing
                             ? MediaSnapshot::Status::Paused
                             : MediaSnapshot::Status::Playing;
        };
        c.stop = [this] {
            actions << "stop";
            now.status = MediaSnapshot::Status::Stopped;
        };
        c.next = [this] { actions << "next"; };
        c.previous = [this] { actions << "previous"; };
        c.raise = [this] { actions << "raise"; };
        c.quit = [this] { actions << "quit"; };
        c.seekTo = [this](qint64 us) {
            actions << QStringLiteral("seek %1").arg(us);
            now.positionUs = us;
        };
        c.setVolume = [this](double level) {
            actions << QStringLiteral("volume %1").arg(level);
            now.volume = level;
        };
        return c;
    }
};

TEST_F(MprisTest, TheDesktopReadsThePlayerAndPlayPauseSignalsTheChange) {
    FakePlayer player;
    player.now.status = MediaSnapshot::Status::Playing;
    player.now.title = "clip.mp4";
    player.now.url = "file:///tmp/clip.mp4";
    player.now.lengthUs = 20000000;
    player.now.positionUs = 3000000;
    player.now.volume = 0.5;
    // The service uses its own connection to the bus; Start has to succeed before the desktop side
    // can reach it.
    MprisService service(bus_.Connect("player"), player.Controls());
    ASSERT_TRUE(service.Start());

    ChangeRecorder recorder;
    // Subscribes from the desktop side to the player object's PropertiesChanged signal.
    ASSERT_TRUE(desktop_->connect(MprisService::kServiceName, MprisService::kObjectPath,
                                  "org.freedesktop.DBus.Properties", "PropertiesChanged", &recorder,
                                  SLOT(Changed(QString, QVariantMap, QStringList))));

    EXPECT_EQ(Get("org.mpris.MediaPlayer2", "Identity").toString(), "Tarvox");
    EXPECT_EQ(Get("org.mpris.MediaPlayer2", "DesktopEntry").toString(), "tarvox");
    EXPECT_EQ(Get(kPlayer, "PlaybackStatus").toString(), "Playing");
    EXPECT_TRUE(Get(kPlayer, "CanSeek").toBool());
    EXPECT_EQ(Get(kPlayer, "Position").toLongLong(), 3000000);
    const QVariantMap meta = Metadata();
    EXPECT_EQ(meta.value("xesam:title").toString(), "clip.mp4");
    EXPECT_EQ(meta.value("xesam:url").toString(), "file:///tmp/clip.mp4");
    EXPECT_EQ(meta.value("mpris:length").toLongLong(), 20000000);

    Call(kPlayer, "PlayPause");
    EXPECT_EQ(player.actions, QStringList{"playPause"});
    // The reply reflects the new status at once because it is read from the snapshot; the
    // PropertiesChanged signal waited for below comes later, from the poll.
    EXPECT_EQ(Get(kPlayer, "PlaybackStatus").toString(), "Paused");
    ASSERT_TRUE(test::WaitFor([&] {
        for (const QVariantMap& c : recorder.changes)
            if (c.value("PlaybackStatus").toString() == "Paused") return true;
        return false;
    })) << "the poll signals the new status";

    // Pause while paused and Play while playing do nothing.
    Call(kPlayer, "Pause");
    Call(kPlayer, "Play");
    Call(kPlayer, "Play");
    EXPECT_EQ(player.actions, (QStringList{"playPause", "playPause"}));

    // Stop sets the status to Stopped; the Raise call then checks the root interface's method.
    Call(kPlayer, "Stop");
    EXPECT_EQ(Get(kPlayer, "PlaybackStatus").toString(), "Stopped");
    Call("org.mpris.MediaPlayer2", "Raise");
    EXPECT_EQ(player.actions.last(), "raise");
}

TEST_F(MprisTest, SeekingAndStepsFollowTheSourcesRules) {
    FakePlayer player;
    player.now.status = MediaSnapshot::Status::Playing;
    player.now.url = "rtmp://127.0.0.1/live/a";
    MprisService service(bus_.Connect("player"), player.Controls());
    ASSERT_TRUE(service.Start());

    // A live source: no length, no seeking, steps only with a list.
    EXPECT_FALSE(Get(kPlayer, "CanSeek").toBool());
    EXPECT_FALSE(Metadata().contains("mpris:length"));
    Call(kPlayer, "Seek", {QVariant::fromValue(qlonglong(5000000))});
    Call(kPlayer, "Next");
    EXPECT_TRUE(player.actions.isEmpty()) << player.actions.join(", ").toStdString();
    player.now.canGoNext = player.now.canGoPrevious = true;
    // Once both flags are true, Next and Previous reach the player.
    Call(kPlayer, "Next");
    Call(kPlayer, "Previous");
    EXPECT_EQ(player.actions, (QStringList{"next", "previous"}));

    // A finite file: relative and absolute seeks, clamped at the start; a
    // stale track id is ignored.
    player.actions.clear();
    player.now.url = "file:///tmp/clip.mp4";
    player.now.lengthUs = 20000000;
    player.now.positionUs = 3000000;
    // Poll takes the new file snapshot into the service, so the seeks below see the length and the
    // current track id.
    service.Poll();
    // Relative seek: 3000000 + 5000000 = 8000000; seekTo moves positionUs there, so the next seek
    // gives 8000000 − 60000000, clamped to 0.
    Call(kPlayer, "Seek", {QVariant::fromValue(qlonglong(5000000))});
    Call(kPlayer, "Seek", {QVariant::fromValue(qlonglong(-60000000))});
    const QString track = Metadata().value("mpris:trackid").value<QDBusObjectPath>().path();
    // SetPosition with the current track id seeks to 12000000; the next call's track id does not
    // match, so it is ignored.
    Call(kPlayer, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath(track)), QVariant::fromValue(qlonglong(12000000))});
    Call(kPlayer, "SetPosition",
         {QVariant::fromValue(QDBusObjectPath("/org/tarvox/track/999")),
          QVariant::fromValue(qlonglong(1000000))});
    EXPECT_EQ(player.actions, (QStringList{"seek 8000000", "seek 0", "seek 12000000"}));

    // Offsets at the ends of the range saturate instead of wrapping: far
    // forward is past the end (Next, which this file does not have), far back
    // is the start.
    player.actions.clear();
    player.now.canGoNext = false;
    // From 12000000, the largest offset goes past the end: with no next item nothing happens, and
    // with one it becomes Next; the smallest offset clamps to 0.
    Call(kPlayer, "Seek", {QVariant::fromValue(std::numeric_limits<qlonglong>::max())});
    EXPECT_TRUE(player.actions.isEmpty()) << player.actions.join(", ").toStdString();
    player.now.canGoNext = true;
    Call(kPlayer, "Seek", {QVariant::fromValue(std::numeric_limits<qlonglong>::max())});
    Call(kPlayer, "Seek", {QVariant::fromValue(std::numeric_limits<qlonglong>::min())});
    EXPECT_EQ(player.actions, (QStringList{"next", "seek 0"}));

    // The volume is written through the properties interface, clamped; a
    // value that is no number is refused.
    player.actions.clear();
    // 1.7 is clamped to 1; NaN is refused; −infinity is clamped to 0, giving exactly two volume
    // actions.
    Call("org.freedesktop.DBus.Properties", "Set",
         {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(1.7))});
    EXPECT_EQ(player.actions.last(), "volume 1");
    Call("org.freedesktop.DBus.Properties", "Set",
         {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(std::nan("")))});
    Call("org.freedesktop.DBus.Properties", "Set",
         {kPlayer, "Volume", QVariant::fromValue(QDBusVariant(-HUGE_VAL))});
    EXPECT_EQ(player.actions, (QStringList{"volume 1", "volume 0"}));
}

TEST_F(MprisTest, ASeekFromThePlayerItselfIsSignalled) {
    FakePlayer player;
    player.now.status = MediaSnapshot::Status::Paused;
    player.now.url = "file:///tmp/clip.mp4";
    player.now.lengthUs = 20000000;
    MprisService service(bus_.Connect("player"), player.Controls());
    ASSERT_TRUE(service.Start());
    ChangeRecorder recorder;
    ASSERT_TRUE(desktop_->connect(MprisService::kServiceName, MprisService::kObjectPath, kPlayer,
                                  "Seeked", &recorder, SLOT(Seeked(qlonglong))));
    // A position change that the player makes itself, seen at the next poll, is sent as Seeked
    // with the new position.
    player.now.positionUs = 10000000;  // the seek bar moved while paused
    service.Poll();
    ASSERT_TRUE(test::WaitFor([&] { return !recorder.seeks.isEmpty(); }));
    EXPECT_EQ(recorder.seeks.first(), 10000000);
}

// The fake saver lives on its own connection and answers the inhibitor through the private bus.
TEST_F(MprisTest, TheScreenSaverIsHeldWhileWantedAndReleasedAfterwards) {
    FakeScreenSaver saver;
    QDBusConnection saverBus = bus_.Connect("saver");
    ASSERT_TRUE(saverBus.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(saverBus.registerService("org.freedesktop.ScreenSaver"));
    {
        ScreenSaverInhibitor inhibitor(bus_.Connect("inhibitor"), "Tarvox");
        // A second Set(true) while one is held or pending sends no further Inhibit.
        inhibitor.Set(true);
        inhibitor.Set(true);  // once only
        ASSERT_TRUE(test::WaitFor([&] { return inhibitor.Cookie().has_value(); }));
        EXPECT_EQ(saver.calls, QStringList{"Inhibit Tarvox"});
        // Releasing sends UnInhibit with the cookie received, 41.
        inhibitor.Set(false);
        ASSERT_TRUE(test::WaitFor([&] { return saver.calls.size() == 2; }));
        EXPECT_EQ(saver.calls.last(), "UnInhibit 41");

        // Unwanted before the answer came: released as soon as it comes.
        inhibitor.Set(true);
        inhibitor.Set(false);
        ASSERT_TRUE(test::WaitFor([&] { return saver.calls.size() == 4; }));
        EXPECT_EQ(saver.calls.last(), "UnInhibit 42");

        // This one is still held (cookie 43) when the inhibitor is destroyed at the end of the
        // scope; the destructor releases it, making six calls.
        inhibitor.Set(true);
        ASSERT_TRUE(test::WaitFor([&] { return inhibitor.Cookie().has_value(); }));
    }
    // The end of the program releases what it holds.
    ASSERT_TRUE(test::WaitFor([&] { return saver.calls.size() == 6; }));
    EXPECT_EQ(saver.calls.last(), "UnInhibit 43");
}

TEST_F(MprisTest, WithoutAScreenSaverServiceNothingIsHeldAndALaterOneIsAsked) {
    // No screen saver service is on the bus yet, so the Inhibit call fails, nothing is pending
    // afterwards and no cookie is held.
    ScreenSaverInhibitor inhibitor(bus_.Connect("inhibitor"), "Tarvox");
    inhibitor.Set(true);
    ASSERT_TRUE(test::WaitFor([&] { return !inhibitor.Pending(); }));
    EXPECT_FALSE(inhibitor.Cookie().has_value());

    // A screen saver that comes later is asked at the next video.
    FakeScreenSaver saver;
    QDBusConnection saverBus = bus_.Connect("saver");
    ASSERT_TRUE(saverBus.registerObject("/org/freedesktop/ScreenSaver", &saver,
                                        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(saverBus.registerService("org.freedesktop.ScreenSaver"));
    // A Set(false) then Set(true) makes the inhibitor ask again, and this time the service that
    // was registered in the meantime answers.
    inhibitor.Set(false);
    inhibitor.Set(true);
    ASSERT_TRUE(test::WaitFor([&] { return inhibitor.Cookie().has_value(); }));
    EXPECT_EQ(saver.calls, QStringList{"Inhibit Tarvox"});
}

}  // namespace
}  // namespace tvx

#include "MprisTest.moc"
