#include "platform/mpris/DesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tvx {

bool DesktopNotifier::Notify(const QString& summary, const QString& body) {
    if (!bus_.isConnected()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("Notify"));
    // Not started on demand: a desktop without a running server shows nothing.
    call.setAutoStartService(false);
    // Texts are markup for some servers: plain text goes out escaped.
    call << QStringLiteral("Tarvox") << *lastId_ << QStringLiteral("tarvox")
         << summary.toHtmlEscaped() << body.toHtmlEscaped() << QStringList() << QVariantMap()
         << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), calls_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [lastId = lastId_, watcher] {
                         QDBusPendingReply<uint> reply = *watcher;
                         if (reply.isValid()) *lastId = reply.value();
                         watcher->deleteLater();
                     });
    return true;
}

}  // namespace tvx
