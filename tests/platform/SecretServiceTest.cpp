// The secret store against a real Secret Service: a private session bus and
// a gnome-keyring in a temporary home, unlocked, or never unlocked (no
// keyring a secret could go into without a prompt). One test per process
// (as CTest runs them): GLib ends a process with SIGTERM when its session bus
// connection closes, and the secret store's connection outlives the fixture.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty() ||
            QStandardPaths::findExecutable("dbus-daemon").isEmpty())
            GTEST_SKIP() << "gnome-keyring-daemon or dbus-daemon is not installed";
        const QString home = QString::fromStdString(dir_.File("home"));
        ASSERT_TRUE(QDir().mkpath(home));
        env_ = QProcessEnvironment::systemEnvironment();
        env_.insert("HOME", home);
        env_.insert("XDG_DATA_HOME", home + "/.local/share");
        env_.insert("XDG_CONFIG_HOME", home + "/.config");
        env_.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.path()));

        bus_.setProcessEnvironment(env_);
        bus_.start("dbus-daemon",
                   {"--config-file=/usr/share/dbus-1/session.conf",
                    "--address=unix:path=" + QString::fromStdString(dir_.File("bus")), "--nofork",
                    "--print-address=1"});
        ASSERT_TRUE(bus_.waitForStarted(30000));
        ASSERT_TRUE(test::WaitFor([&] { return bus_.canReadLine(); }, std::chrono::seconds(60)));
        address_ = QString::fromUtf8(bus_.readLine()).trimmed();
        env_.insert("DBUS_SESSION_BUS_ADDRESS", address_);

        keyring_.setProcessEnvironment(env_);
        QStringList args = {"--foreground", "--components=secrets"};
        if (unlock_) args << "--unlock";
        keyring_.start("gnome-keyring-daemon", args);
        ASSERT_TRUE(keyring_.waitForStarted(30000));
        if (unlock_) keyring_.write("test-password");
        keyring_.closeWriteChannel();
        ASSERT_TRUE(test::WaitFor([&] { return SecretsNameOwned(); }, std::chrono::seconds(60)));

        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                                 "DBUS_SESSION_BUS_ADDRESS"}) {
            saved_.emplace_back(name, qgetenv(name));
            qputenv(name, env_.value(name).toUtf8());
        }
    }

    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value.isNull())
                qunsetenv(name.c_str());
            else
                qputenv(name.c_str(), value);
        }
        for (QProcess* p : {&keyring_, &bus_}) {
            if (p->state() == QProcess::NotRunning) continue;
            p->terminate();
            if (!p->waitForFinished(10000)) p->kill();
            p->waitForFinished(10000);
        }
    }

    bool SecretsNameOwned() {
        QProcess query;
        query.setProcessEnvironment(env_);
        query.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                  "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                  "string:org.freedesktop.secrets"});
        return query.waitForFinished(10000) && query.readAllStandardOutput().contains("true");
    }

    bool unlock_ = true;
    test::TempDir dir_;
    QProcessEnvironment env_;
    QProcess bus_;
    QProcess keyring_;
    QString address_;
    std::vector<std::pair<std::string, QByteArray>> saved_;
};

TEST_F(SecretServiceTest, PassLivesInTheSecretStoreAndTheSettingsValueStaysEmpty) {
    auto settings = SettingsStore::OpenSettingsKey(dir_.File("cfg/Tarvox.ini"));
    // A value left in the settings file by an earlier run without a secret store.
    settings->WriteText("pass", "0123456789abcdef0123456789abcdef");

    auto secrets = SecretStore::Open(*settings, true, 20000);
    ASSERT_EQ(secrets->Kind(), SecretStore::Backend::SecretService);
    // Reading moves it into the secret store.
    EXPECT_EQ(secrets->Read("pass"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(settings->ReadText("pass"), "");
    EXPECT_EQ(secrets->Read("pass"), "0123456789abcdef0123456789abcdef");

    secrets->Write("pass", "5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_EQ(settings->ReadText("pass"), "");
    // A fresh store (the next start) finds it.
    auto next = SecretStore::Open(*settings, true, 20000);
    EXPECT_EQ(next->Read("pass"), "5f4dcc3b5aa765d61d8327deb882cf99");

    // Sign Out removes it.
    next->Write("pass", "");
    EXPECT_EQ(next->Read("pass"), "");
    EXPECT_EQ(settings->ReadText("pass"), "");
}

class LockedSecretServiceTest : public SecretServiceTest {
protected:
    LockedSecretServiceTest() { unlock_ = false; }
};

// A running keyring with nothing unlocked would answer a secret with a
// prompt: the settings file is used, at start-up and at sign-in, without
// waiting for the job time-out.
TEST_F(LockedSecretServiceTest, TheSettingsFileIsUsedAndNothingWaitsForAPrompt) {
    auto settings = SettingsStore::OpenSettingsKey(dir_.File("cfg/Tarvox.ini"));
    settings->WriteText("pass", "0123456789abcdef0123456789abcdef");
    QElapsedTimer took;
    took.start();
    // A job time-out far above the D-Bus questions' own limit.
    auto secrets = SecretStore::Open(*settings, true, 60000);
    EXPECT_EQ(secrets->Kind(), SecretStore::Backend::SettingsFile);
    EXPECT_EQ(secrets->Read("pass"), "0123456789abcdef0123456789abcdef");
    secrets->Write("pass", "5f4dcc3b5aa765d61d8327deb882cf99");  // a sign-in
    EXPECT_EQ(settings->ReadText("pass"), "5f4dcc3b5aa765d61d8327deb882cf99");
    EXPECT_LT(took.elapsed(), 30000) << "waited on the keyring";
}

// The same keyring service without a session bus to reach it.
TEST(SecretStoreWithoutBus, FallsBackToTheSettingsFile) {
    test::TempDir dir;
    const QByteArray saved = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QByteArray::fromStdString(dir.File("none")));
    auto settings = SettingsStore::OpenSettingsKey(dir.File("cfg/Tarvox.ini"));
    auto secrets = SecretStore::Open(*settings, true, 60000);
    if (saved.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", saved);
    EXPECT_EQ(secrets->Kind(), SecretStore::Backend::SettingsFile);
}

}  // namespace
}  // namespace tvx
