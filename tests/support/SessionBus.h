// A private session bus for one test: a dbus-daemon on a socket in a
// temporary folder, and connections to it by name. The daemon is started
// with fork (test::Process), not QProcess: the thread sanitizer does not see
// QProcess's clone() and reports false races after it.
#pragma once

#include <QDBusConnection>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx::test {

class PrivateSessionBus {
public:
    static bool Available() { return !QStandardPaths::findExecutable("dbus-daemon").isEmpty(); }

    // Starts the daemon; false when it did not print its address in time.
    bool Start() {
        // The address is a line of the daemon's output (warnings may come too).
        const std::string log = dir_.File("daemon.log");
        if (!daemon_.Start(
                {"dbus-daemon", "--config-file=/usr/share/dbus-1/session.conf",
                 "--address=unix:path=" + dir_.File("bus"), "--nofork", "--print-address=1"},
                log))
            return false;
        const bool printed = WaitFor(
            [&] {
                QFile file(QString::fromStdString(log));
                if (!file.open(QIODevice::ReadOnly)) return false;
                for (const QByteArray& line : file.readAll().split('\n')) {
                    if (line.startsWith("unix:")) {
                        address_ = QString::fromUtf8(line).trimmed();
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(60));
        return printed;
    }

    ~PrivateSessionBus() {
        for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
        daemon_.Stop();
    }

    // A new connection of its own (each one is a separate peer on the bus).
    QDBusConnection Connect(const QString& name) {
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }
    const QString& Address() const { return address_; }

private:
    TempDir dir_;
    Process daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace tvx::test
