// DesktopNotifier: a desktop notification (org.freedesktop.Notifications on
// the session bus) for a message that arrived while the window was not
// active. The call is sent without waiting for an answer: with no
// notification server on the bus nothing happens and nothing blocks.
//
// UI thread (the thread that owns the bus connection).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <memory>

namespace tvx {

class DesktopNotifier {
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";

    // `bus`: the session bus by default; tests pass a private one.
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus())
        : bus_(std::move(bus)) {}

    // Shows `summary` and `body` as application "Tarvox"; a new notification
    // replaces the one this notifier showed last. False when there is no
    // bus connection (nothing was sent).
    bool Notify(const QString& summary, const QString& body);
    // The server's id of the last notification once it answered (0: none).
    uint LastId() const { return *lastId_; }

private:
    QDBusConnection bus_;
    // Parent of the watchers of answers still to come: they go with the
    // notifier (an answer that never comes leaves nothing behind).
    std::unique_ptr<QObject> calls_ = std::make_unique<QObject>();
    // The server's id of the last notification (0: none); shared with the
    // pending answer, which may come after this notifier is gone.
    std::shared_ptr<uint> lastId_ = std::make_shared<uint>(0);
};

}  // namespace tvx
