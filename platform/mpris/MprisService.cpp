/*
 * Publishes the player on the session bus and keeps desktop clients in step by polling. The
 * constructor attaches both adaptors and wires the timer to Poll. Start() exports them, takes the
 * bus name and records a baseline snapshot. After that, each tick compares the new snapshot with
 * the previous one and sends a single PropertiesChanged for the differences, plus Seeked when the
 * position leaves its expected course. track_ grows when the title or URL changes, which gives the
 * track a new id.
 */
#include "platform/mpris/MprisService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QElapsedTimer>
#include <QStringList>
#include <QUrl>
#include <cstdlib>

#include "platform/mpris/MprisAdaptors.h"

namespace tvx {
namespace {

constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// A position this far from where steady playback would be is a seek.
constexpr qint64 kSeekToleranceUs = 1500000;

// Microseconds since the first call. The timer starts once, on first use, so only differences
// between two readings mean anything.
qint64 MonotonicUs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

}  // namespace

MprisService::MprisService(QDBusConnection bus, MediaControls controls, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), controls_(std::move(controls)) {
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &MprisService::Poll);
}

// Only a started service holds the name and the object; before Start() there is nothing to undo.
MprisService::~MprisService() {
    if (!started_) return;
    bus_.unregisterService(kServiceName);
    bus_.unregisterObject(kObjectPath);
}

bool MprisService::Start() {
    if (started_) return true;
    if (!bus_.isConnected()) return false;
    if (!bus_.registerObject(kObjectPath, this, QDBusConnection::ExportAdaptors)) return false;
    // When the name is taken, the object registration is undone, so a failed Start() leaves the
    // bus as it found it and can be called again.
    if (!bus_.registerService(kServiceName)) {
        bus_.unregisterObject(kObjectPath);
        return false;
    }
    started_ = true;
    // The baseline keeps the first tick from reporting every property as changed.
    previous_ = Current();
    havePrevious_ = true;
    previousPolledAtUs_ = MonotonicUs();
    poll_.start();
    return true;
}

MediaSnapshot MprisService::Current() const {
    return controls_.snapshot ? controls_.snapshot() : MediaSnapshot{};
}

// Values outside the three named ones also fall out of the switch and read as Stopped.
QString MprisService::StatusText(MediaSnapshot::Status status) {
    switch (status) {
        case MediaSnapshot::Status::Playing:
            return QStringLiteral("Playing");
        case MediaSnapshot::Status::Paused:
            return QStringLiteral("Paused");
        case MediaSnapshot::Status::Stopped:
            break;
    }
    return QStringLiteral("Stopped");
}

QString MprisService::TrackId() const {
    return QStringLiteral("/org/tarvox/track/%1").arg(track_);
}

QVariantMap MprisService::Metadata(const MediaSnapshot& s) const {
    QVariantMap m;
    // With nothing loaded, MPRIS's NoTrack path alone tells clients there is no track.
    if (s.status == MediaSnapshot::Status::Stopped && s.url.isEmpty()) {
        m.insert("mpris:trackid",
                 QVariant::fromValue(QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack")));
        return m;
    }
    m.insert("mpris:trackid", QVariant::fromValue(QDBusObjectPath(TrackId())));
    if (!s.title.isEmpty()) m.insert("xesam:title", s.title);
    if (!s.url.isEmpty()) m.insert("xesam:url", s.url);
    if (!s.artUrl.isEmpty()) m.insert("mpris:artUrl", s.artUrl);
    if (s.Finite()) m.insert("mpris:length", s.lengthUs);
    return m;
}

void MprisService::Poll() {
    if (!started_) return;
    const MediaSnapshot now = Current();
    const qint64 atUs = MonotonicUs();
    const MediaSnapshot before = previous_;
    // Bumped before Metadata(now) below, so the metadata sent for a new title or URL already
    // carries the new track id.
    if (now.title != before.title || now.url != before.url) ++track_;

    QVariantMap changed;
    if (now.status != before.status) {
        changed.insert("PlaybackStatus", StatusText(now.status));
        changed.insert("CanPlay", now.status != MediaSnapshot::Status::Stopped);
        changed.insert("CanPause", now.status != MediaSnapshot::Status::Stopped);
    }
    if (now.title != before.title || now.url != before.url || now.artUrl != before.artUrl ||
        now.lengthUs != before.lengthUs || now.status != before.status)
        changed.insert("Metadata", Metadata(now));
    if (now.volume != before.volume) changed.insert("Volume", now.volume);
    if (now.canGoNext != before.canGoNext) changed.insert("CanGoNext", now.canGoNext);
    if (now.canGoPrevious != before.canGoPrevious)
        changed.insert("CanGoPrevious", now.canGoPrevious);
    if (now.Finite() != before.Finite()) changed.insert("CanSeek", now.Finite());
    if (!changed.isEmpty()) EmitChanged(kPlayerInterface, changed);

    // Seeked: the position left the course steady playback would give.
    if (now.Finite() && before.Finite() && now.url == before.url) {
        qint64 expected = before.positionUs;
        // Example: at 10,000,000 microseconds while Playing, a poll 250 ms later expects
        // 10,250,000. A reading of 20,000,000 differs by 9,750,000, more than 1,500,000, and
        // counts as a seek. A paused player is expected to stay put.
        if (before.status == MediaSnapshot::Status::Playing) expected += atUs - previousPolledAtUs_;
        if (std::llabs(now.positionUs - expected) > kSeekToleranceUs)
            if (auto* player = findChild<MprisPlayerAdaptor*>())
                emit player->Seeked(now.positionUs);
    }
    previous_ = now;
    previousPolledAtUs_ = atUs;
}

void MprisService::EmitChanged(const QString& interfaceName, const QVariantMap& changed) {
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, "org.freedesktop.DBus.Properties",
                                                     "PropertiesChanged");
    // The arguments follow PropertiesChanged's signature: the interface, the changed values, then
    // an empty list of invalidated names.
    signal << interfaceName << changed << QStringList();
    bus_.send(signal);
}

}  // namespace tvx
