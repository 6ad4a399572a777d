/*
 * Holds at most one inhibition cookie. Set() records what is wanted, and Inhibit() sends one
 * asynchronous call when none is out and no cookie is held. Its answer stores the cookie, and
 * Release() hands the cookie back.
 */
#include "platform/mpris/ScreenSaverInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace tvx {
namespace {

constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

}  // namespace

ScreenSaverInhibitor::ScreenSaverInhibitor(QDBusConnection bus, QString applicationName,
                                           QObject* parent)
    : QObject(parent), bus_(std::move(bus)), applicationName_(std::move(applicationName)) {}

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    wanted_ = false;
    // The answer is read straight from the pending call. A cookie granted at the last moment is
    // then released below instead of being left held.
    if (pending_) {
        call_.waitForFinished();
        const QDBusPendingReply<uint> reply = call_;
        if (!reply.isError()) cookie_ = reply.value();
    }
    Release();
}

void ScreenSaverInhibitor::Set(bool inhibit) {
    if (inhibit == wanted_) return;
    wanted_ = inhibit;
    if (wanted_)
        Inhibit();
    else
        Release();
}

void ScreenSaverInhibitor::Inhibit() {
    // A call already out or a cookie already held means the request is on its way or granted, so
    // no second Inhibit is sent.
    if (pending_ || cookie_ || !bus_.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    call << applicationName_ << QStringLiteral("Playing video");
    pending_ = true;
    call_ = bus_.asyncCall(call, kCallTimeoutMs);
    auto* watcher = new QDBusPendingCallWatcher(call_, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        pending_ = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) return;  // no screen saver service: nothing to hold
        cookie_ = reply.value();
        if (!wanted_) Release();  // playback stopped meanwhile
    });
}

void ScreenSaverInhibitor::Release() {
    if (!cookie_) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    call << *cookie_;
    // Cleared before the call goes out, so a later Set(true) asks for a new cookie. NoBlock sends
    // without waiting for an answer.
    cookie_.reset();
    bus_.call(call, QDBus::NoBlock);
}

}  // namespace tvx
