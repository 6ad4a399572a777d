// RecordingClock: the "HH:MM:SS" clock with the blinking red dot shown while
// recording. The clock state is the view's recording mark: 0 not recording,
// 1 or 2 while recording (it flips each second; the dot shows in state 1).
// The owner keeps timer kTimerId (1000 ms): Start() starts it, each tick calls
// Tick(), which returns false once nothing is recorded (stop the timer).
//
// Threading: Start, Tick, Seconds and Paint on the UI thread; Mark() and
// Clear() from any thread (the engine asks and clears the mark; atomic).
// Paint draws from the state and never changes it; the view calls it in
// every paint while recording, picture or not (audio-only, paused).
#pragma once

#include <QRect>
#include <QString>
#include <atomic>
#include <cstdint>

class QPainter;

namespace tvx {

class RecordingClock {
public:
    static constexpr int kTimerId = 1067;
    static constexpr int kTimerPeriodMs = 1000;
    // Opacity of the black backing under the dot and the time.
    static constexpr int kBackingAlpha = 160;

    // Recording begins: seconds back to 0, mark 1.
    void Start() {
        seconds_ = 0;
        mark_.store(1);
    }
    // One second more while recording; false when not recording.
    bool Tick();
    void Clear() { mark_.store(0); }

    int Mark() const { return mark_.load(); }
    bool IsRecording() const { return mark_.load() != 0; }
    std::int64_t Seconds() const { return seconds_; }
    QString Text() const { return Text(seconds_); }

    // "HH:MM:SS", each field two digits at least (100 h shows "100:00:00").
    static QString Text(std::int64_t seconds);

    // The time in `rect` (15 px, left-aligned, vertically centred, white);
    // in state 1 a red dot of radius 7 centred 15 px left of the rectangle.
    void Paint(QPainter& painter, const QRect& rect) const;

private:
    std::atomic<int> mark_{0};
    std::int64_t seconds_ = 0;
};

}  // namespace tvx
