// Keeps the screen from blanking while a video plays, through the session
// bus's org.freedesktop.ScreenSaver service (Inhibit / UnInhibit with a
// cookie). Set(true) asks for the inhibition once; Set(false) and the
// destructor release it (the destructor waits for an Inhibit answer still
// out, at most kCallTimeoutMs, so nothing is left held). Calls are asynchronous, so a desktop
// without the service costs nothing but a failed call; an answer that arrives after the inhibition
// stopped being wanted is released at once.
//
// Threading: UI thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>
#include <optional>

namespace tvx {

class ScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 2000;

    ScreenSaverInhibitor(QDBusConnection bus, QString applicationName, QObject* parent = nullptr);
    ~ScreenSaverInhibitor() override;

    void Set(bool inhibit);
    bool Wanted() const { return wanted_; }
    // The cookie held now (tests).
    std::optional<uint> Cookie() const { return cookie_; }
    // An Inhibit call is waiting for its answer (tests).
    bool Pending() const { return pending_; }

private:
    void Inhibit();
    void Release();

    QDBusConnection bus_;
    QString applicationName_;
    bool wanted_ = false;
    bool pending_ = false;  // an Inhibit call is out
    QDBusPendingCall call_{QDBusPendingCall::fromCompletedCall(QDBusMessage())};
    std::optional<uint> cookie_;
};

}  // namespace tvx
