// The two D-Bus interfaces of an MPRIS player, as Qt adaptors over
// MprisService (which owns them through the QObject tree). UI thread only.
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

namespace tvx {

// Forward declaration only: the adaptors reach the service through a pointer.
class MprisService;

// Root interface: the player's identity and whether the desktop may raise or quit it. Raise and
// Quit do nothing when the matching control is empty.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    // Parented to service, which then owns and deletes it; MprisService creates one of each
    // adaptor in its constructor.
    explicit MprisRootAdaptor(MprisService* service);
    bool CanQuit() const;
    bool CanRaise() const;
    // No track list: only the current track is described, through the player's Metadata.
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Tarvox"); }
    QString DesktopEntry() const { return QStringLiteral("tarvox"); }
    QStringList SupportedUriSchemes() const;
    QStringList SupportedMimeTypes() const;

public slots:
    void Raise();
    void Quit();

private:
    // The parent, which outlives this adaptor because the adaptor is its child.
    MprisService* service_;
};

// Player interface: every getter asks the service for a fresh snapshot, and slots check the
// matching capability before calling a control.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    explicit MprisPlayerAdaptor(MprisService* service);
    QString PlaybackStatus() const;
    // Also serves MinimumRate and MaximumRate, so all three read 1.0 and the desktop offers no
    // speed change.
    double Rate() const { return 1.0; }
    void SetRate(double) {}  // one rate only
    QVariantMap Metadata() const;
    double Volume() const;
    void SetVolume(double level);
    qlonglong Position() const;
    bool CanGoNext() const;
    bool CanGoPrevious() const;
    bool CanPlay() const;
    bool CanPause() const;
    bool CanSeek() const;
    // Always true: single actions are gated by the Can* properties instead.
    bool CanControl() const { return true; }

public slots:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offsetUs);
    void SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs);
    void OpenUri(const QString& uri);

signals:
    // Emitted by MprisService::Poll when the position jumps, not by Seek or SetPosition
    // themselves.
    void Seeked(qlonglong positionUs);

private:
    MprisService* service_;
};

}  // namespace tvx
