// A private session bus for one test: a dbus-daemon on a socket in a
// temporary folder, and connections to it by name.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include "support/TestSupport.h"

namespace tvx::test {

class PrivateSessionBus {
public:
    static bool Available() { return !QStandardPaths::findExecutable("dbus-daemon").isEmpty(); }

    // Starts the daemon; false when it did not print its address in time.
    bool Start() {
        daemon_.start("dbus-daemon",
                      {"--config-file=/usr/share/dbus-1/session.conf",
                       "--address=unix:path=" + QString::fromStdString(dir_.File("bus")),
                       "--nofork", "--print-address=1"});
        if (!daemon_.waitForStarted(30000)) return false;
        if (!WaitFor([&] { return daemon_.canReadLine(); }, std::chrono::seconds(60))) return false;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        return !address_.isEmpty();
    }

    ~PrivateSessionBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }

    // A new connection of its own (each one is a separate peer on the bus).
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    const QString& Address() const { return address_; }

private:
    TempDir dir_;
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace tvx::test
