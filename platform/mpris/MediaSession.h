// What the desktop sees of playback and what it may do with it, independent
// of D-Bus: a snapshot the desktop side reads on the UI thread, and the
// controls it calls there. The program fills both from its frame and view.
#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace tvx {

struct MediaSnapshot {
    enum class Status { Stopped, Playing, Paused };
    Status status = Status::Stopped;
    QString title;        // the stream's or the file's name
    QString url;          // the address playing
    QString artUrl;       // a file:// picture of the stream, or empty
    qint64 lengthUs = 0;  // 0 for sources without a finite duration
    qint64 positionUs = 0;
    double volume = 1.0;  // 0.0 .. 1.0, the volume slider's level
    bool video = false;   // a picture is being shown (not audio-only)
    bool canGoNext = false;
    bool canGoPrevious = false;

    bool Finite() const { return lengthUs > 0; }
};

// Every member may be empty (that action is then not offered). All are called
// on the UI thread.
struct MediaControls {
    std::function<MediaSnapshot()> snapshot;
    std::function<void()> playPause;
    std::function<void()> stop;
    std::function<void()> next;
    std::function<void()> previous;
    std::function<void()> raise;
    std::function<void()> quit;
    std::function<void(qint64 positionUs)> seekTo;  // finite sources only
    std::function<void(double level)> setVolume;
    std::function<void(const QString& uri)> openUri;
};

}  // namespace tvx
