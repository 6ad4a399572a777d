// Desktop notifications on a private session bus: what the notification
// server receives, that a new one replaces the last, and that a bus without
// a server (or no bus) takes nothing and blocks nothing.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QVariantMap>

#include "platform/mpris/DesktopNotifier.h"
#include "support/SessionBus.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Registered on the private bus under the notification interface; each Notify call it receives is
// recorded in calls.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString app;
        uint replaces;
        QString summary;
        QString body;
    };
    std::vector<Call> calls;

public slots:
    // Takes the eight arguments of the standard Notify method and records app, replaces id,
    // summary and body. It returns 100 plus the call count, so the first id is 101 and the second
    // 102.
    uint Notify(const QString& app, uint replaces, const QString&, const QString& summary,
                const QString& body, const QStringList&, const QVariantMap&, int) {
        calls.push_back({app, replaces, summary, body});
        return static_cast<uint>(100 + calls.size());
    }
};

TEST(DesktopNotifier, TheServerGetsEscapedTextsAndEachNewOneReplacesTheLast) {
    if (!test::PrivateSessionBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Start());
    FakeNotifications server;
    // The server and the notifier use separate connections to the same private bus, as two
    // processes would.
    QDBusConnection serverBus = bus.Connect("server");
    ASSERT_TRUE(serverBus.registerObject(QString::fromLatin1(DesktopNotifier::kPath), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QString::fromLatin1(DesktopNotifier::kService)));

    DesktopNotifier notifier(bus.Connect("player"));
    EXPECT_TRUE(notifier.Notify(QStringLiteral("Ben"), QStringLiteral("<b>hi</b> & bye")));
    // LastId changes only when the server's reply arrives; WaitFor keeps serving events until
    // then.
    ASSERT_TRUE(test::WaitFor([&] { return notifier.LastId() == 101; }));
    ASSERT_EQ(server.calls.size(), 1u);
    EXPECT_EQ(server.calls[0].app, "Tarvox");
    // The first notification replaces nothing (id 0); the app name is always "Tarvox", whatever
    // the summary says.
    EXPECT_EQ(server.calls[0].replaces, 0u);
    EXPECT_EQ(server.calls[0].summary, "Ben");
    // The body is escaped: <, > and & become entities, so the server shows markup as plain text.
    EXPECT_EQ(server.calls[0].body, "&lt;b&gt;hi&lt;/b&gt; &amp; bye");

    notifier.Notify(QStringLiteral("Ben"), QStringLiteral("again"));
    ASSERT_TRUE(test::WaitFor([&] { return server.calls.size() == 2; }));
    // The second notification asks to replace id 101, the id the server returned for the first.
    EXPECT_EQ(server.calls[1].replaces, 101u);
}

// No notification service is registered on this bus, so the call goes out, no reply arrives and
// LastId stays 0.
TEST(DesktopNotifier, WithoutAServerOrABusNothingHappens) {
    if (!test::PrivateSessionBus::Available()) GTEST_SKIP() << "dbus-daemon is not installed";
    test::PrivateSessionBus bus;
    ASSERT_TRUE(bus.Start());
    {
        DesktopNotifier notifier(bus.Connect("player"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_TRUE(notifier.Notify(QStringLiteral("Ben"), QStringLiteral("hi")));
        EXPECT_LT(clock.elapsed(), 5000) << "the call does not wait for an answer";
        EXPECT_EQ(notifier.LastId(), 0u);
    }
    // A connection name that was never opened gives an unconnected QDBusConnection, so Notify
    // returns false at once.
    DesktopNotifier offline(QDBusConnection(QStringLiteral("tarvox-no-such-connection")));
    EXPECT_FALSE(offline.Notify(QStringLiteral("Ben"), QStringLiteral("hi")));
}

}  // namespace
}  // namespace tvx

#include "DesktopNotifierTest.moc"
