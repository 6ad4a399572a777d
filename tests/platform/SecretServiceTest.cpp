// The secret store against a real Secret Service: a private session bus and
// an unlocked gnome-keyring in a temporary home.
#include <gtest/gtest.h>

#include <QDir>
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
        keyring_.start("gnome-keyring-daemon",
                       {"--foreground", "--unlock", "--components=secrets"});
        ASSERT_TRUE(keyring_.waitForStarted(30000));
        keyring_.write("test-password");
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

}  // namespace
}  // namespace tvx
