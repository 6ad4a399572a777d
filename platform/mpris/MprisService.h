// The player on the session bus as an MPRIS 2.2 media player
// ("org.mpris.MediaPlayer2.tarvox" at /org/mpris/MediaPlayer2): desktops show
// it in their media controls and route media keys to it.
//
// State is pulled: the service reads the controls' snapshot every
// kPollMs and emits org.freedesktop.DBus.Properties.PropertiesChanged for
// what changed (and Seeked when the position jumps), so the player needs no
// notification hooks. Position itself is read on request, as the interface
// wants.
//
// Threading: UI thread only (D-Bus calls arrive through its event loop).
// Without a session bus, Start() returns false and nothing else happens.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <memory>

#include "platform/mpris/MediaSession.h"

namespace tvx {

class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr int kPollMs = 250;
    static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tarvox";
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisService(QDBusConnection bus, MediaControls controls, QObject* parent = nullptr);
    ~MprisService() override;

    // Registers the object and takes the bus name; false when the bus is not
    // connected or the name is taken.
    bool Start();
    // Reads the snapshot and signals what changed (the timer does this).
    void Poll();

    // ---- For the adaptors --------------------------------------------------------
    const MediaControls& Controls() const { return controls_; }
    MediaSnapshot Current() const;
    QVariantMap Metadata(const MediaSnapshot& s) const;
    QString TrackId() const;
    static QString StatusText(MediaSnapshot::Status status);

private:
    void EmitChanged(const QString& interfaceName, const QVariantMap& changed);

    QDBusConnection bus_;
    MediaControls controls_;
    QTimer poll_;
    bool started_ = false;
    bool havePrevious_ = false;
    MediaSnapshot previous_;
    qint64 previousPolledAtUs_ = 0;  // monotonic time of the previous poll
    int track_ = 0;                  // changes with the title or address
};

}  // namespace tvx
