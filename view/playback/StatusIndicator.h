// StatusIndicator: the small animated box in the middle of the window that
// says what the player is busy with ("Connecting...", "Buffering 40%...",
// "Stopping..."). Activity numbers are tvx::StatusActivity.
//
// The owner (the view) keeps the animation timer (id kTimerId, 100 ms): it
// starts it when Start() returns true, calls Tick() on each tick and stops it
// when Tick() returns false, then repaints Rect().
//
// Threading: UI thread only (the view queues the engine's calls here).
// Paint draws from the state and never changes it.
#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <array>

class QPainter;

namespace tvx {

class StatusIndicator {
public:
    static constexpr int kTimerId = 1065;
    static constexpr int kTimerPeriodMs = 100;
    static constexpr int kWidth = 200;
    static constexpr int kHeight = 60;
    static constexpr int kSteps = 9;  // animation steps 0..8

    // Starts an activity; an empty text shows the activity's own text
    // (busy-without-text keeps the current one). Returns true when the
    // animation timer should start (nothing was active before).
    bool Start(int activity, const QString& text = {});
    // Stops one activity; kStatusAll stops every one, including reconnecting
    // (which nothing else stops).
    void Stop(int activity);
    // Animation tick: advances the step while busy. Returns false when the
    // indicator is idle (stop the timer; the step is reset).
    bool Tick();

    bool IsBusy() const { return busy_; }
    bool IsActive(int activity) const;
    const QString& Text() const { return text_; }
    int Step() const { return step_; }

    // The 200 x 60 box centred on `centre` (the frame's centre).
    void SetCentre(QPoint centre) { centre_ = centre; }
    QRect Rect() const;

    // Draws the box while busy; nothing otherwise.
    void Paint(QPainter& painter) const;

    // The text an activity shows when it starts (empty for busy-without-text).
    static QString StartText(int activity);

private:
    static constexpr int kActivities = 9;
    std::array<bool, kActivities> active_{};
    bool busy_ = false;
    bool timerWanted_ = false;
    QString text_ = QStringLiteral("Loading...");
    int step_ = 0;
    QPoint centre_;
};

}  // namespace tvx
