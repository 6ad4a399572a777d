/*
 * Answers the desktop's MPRIS property reads and method calls by taking a fresh snapshot from
 * MprisService::Current() and calling the matching MediaControls function through service_.
 * Nothing is cached here. Each method checks the same capability its property reports before
 * acting, so a call the player does not offer has no effect.
 */
#include "platform/mpris/MprisAdaptors.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/mpris/MprisService.h"

namespace tvx {

// ---- org.mpris.MediaPlayer2 ------------------------------------------------------

MprisRootAdaptor::MprisRootAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

// True exactly when a quit control was supplied; Quit() repeats the check before calling it.
bool MprisRootAdaptor::CanQuit() const {
    return static_cast<bool>(service_->Controls().quit);
}

bool MprisRootAdaptor::CanRaise() const {
    return static_cast<bool>(service_->Controls().raise);
}

QStringList MprisRootAdaptor::SupportedUriSchemes() const {
    return {"file", "http", "https", "rtmp", "rtmps", "rtmpe", "rtsp", "mms", "mmsh", "live"};
}

QStringList MprisRootAdaptor::SupportedMimeTypes() const {
    return {"video/mp4",
            "video/x-matroska",
            "video/x-flv",
            "video/mp2t",
            "video/webm",
            "audio/mpeg",
            "audio/x-wav",
            "audio/aac",
            "application/vnd.apple.mpegurl",
            "application/x-mpegurl"};
}

void MprisRootAdaptor::Raise() {
    if (service_->Controls().raise) service_->Controls().raise();
}

void MprisRootAdaptor::Quit() {
    if (service_->Controls().quit) service_->Controls().quit();
}

// ---- org.mpris.MediaPlayer2.Player -------------------------------------------------

MprisPlayerAdaptor::MprisPlayerAdaptor(MprisService* service)
    : QDBusAbstractAdaptor(service), service_(service) {}

QString MprisPlayerAdaptor::PlaybackStatus() const {
    return MprisService::StatusText(service_->Current().status);
}

QVariantMap MprisPlayerAdaptor::Metadata() const {
    return service_->Metadata(service_->Current());
}

double MprisPlayerAdaptor::Volume() const {
    return service_->Current().volume;
}

void MprisPlayerAdaptor::SetVolume(double level) {
    // NaN is no level at all: refused (std::clamp would pass it on).
    if (std::isnan(level)) return;
    // Out-of-range levels are pulled in, not refused: 1.7 becomes 1.0 and -0.2 becomes 0.0.
    if (service_->Controls().setVolume) service_->Controls().setVolume(std::clamp(level, 0.0, 1.0));
}

qlonglong MprisPlayerAdaptor::Position() const {
    return service_->Current().positionUs;
}

bool MprisPlayerAdaptor::CanGoNext() const {
    return service_->Current().canGoNext;
}

bool MprisPlayerAdaptor::CanGoPrevious() const {
    return service_->Current().canGoPrevious;
}

// Play and pause are offered only while something is playing or paused. A stopped player reports
// neither, and PlayPause, Play and Pause then do nothing.
bool MprisPlayerAdaptor::CanPlay() const {
    return service_->Current().status != MediaSnapshot::Status::Stopped;
}

bool MprisPlayerAdaptor::CanPause() const {
    return CanPlay();
}

// Needs both a finite length and a seekTo control, which lets Seek and SetPosition call seekTo
// without checking it again.
bool MprisPlayerAdaptor::CanSeek() const {
    return service_->Current().Finite() && service_->Controls().seekTo;
}

void MprisPlayerAdaptor::Next() {
    if (CanGoNext() && service_->Controls().next) service_->Controls().next();
}

void MprisPlayerAdaptor::Previous() {
    if (CanGoPrevious() && service_->Controls().previous) service_->Controls().previous();
}

// Pause and Play go through the toggle, so each acts only from the opposite state: Pause while
// Paused or Stopped does nothing.
void MprisPlayerAdaptor::Pause() {
    if (service_->Current().status == MediaSnapshot::Status::Playing) PlayPause();
}

void MprisPlayerAdaptor::Play() {
    if (service_->Current().status == MediaSnapshot::Status::Paused) PlayPause();
}

void MprisPlayerAdaptor::PlayPause() {
    if (CanPlay() && service_->Controls().playPause) service_->Controls().playPause();
}

void MprisPlayerAdaptor::Stop() {
    if (service_->Controls().stop) service_->Controls().stop();
}

// Example: at 10 s of a 60 s file, an offset of -15 s gives -5 s and seeks to 0. An offset of +55
// s gives 65 s, which calls Next(), and that does nothing unless CanGoNext.
void MprisPlayerAdaptor::Seek(qlonglong offsetUs) {
    const MediaSnapshot s = service_->Current();
    if (!CanSeek()) return;
    // Past the end counts as Next; before the start as the start. The sum
    // saturates: any client on the bus may send any offset.
    qlonglong target = 0;
    if (__builtin_add_overflow(s.positionUs, offsetUs, &target))
        target = offsetUs > 0 ? std::numeric_limits<qlonglong>::max()
                              : std::numeric_limits<qlonglong>::min();
    if (target >= s.lengthUs) {
        Next();
        return;
    }
    service_->Controls().seekTo(std::max<qlonglong>(0, target));
}

// Ignored unless trackId is the current track's id, so a request aimed at a track that Poll has
// since moved past does nothing. Positions outside 0..length are ignored, not clamped.
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath& trackId, qlonglong positionUs) {
    const MediaSnapshot s = service_->Current();
    if (!CanSeek() || trackId.path() != service_->TrackId()) return;
    if (positionUs < 0 || positionUs > s.lengthUs) return;
    service_->Controls().seekTo(positionUs);
}

void MprisPlayerAdaptor::OpenUri(const QString& uri) {
    if (service_->Controls().openUri) service_->Controls().openUri(uri);
}

}  // namespace tvx
