// PlaybackSlider: the seek bar and the volume slider of the control bar as
// the playback side keeps and draws them. A value 0..100 along a track; a knob (a square as tall as
// the slider, centred on the value's position, its hit area 5 px taller above and below) with a
// state 0 normal, 1 hovered, 2 held. The seek bar also shows two time labels
// (elapsed on the left, duration on the right, formatted by PositionText).
//
// Threading: UI thread only. Paint draws from the state, never changes it.
#pragma once

#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <optional>

#include "platform/text/TextFormat.h"

class QPainter;

namespace tvx {

// The images a slider draws (from the theme's assets).
struct SliderImages {
    QImage track;  // "img_video_seek"
    QImage value;  // "img_video_seek_value"
    QImage knob;   // "img_video_knoll" or "img_volume_knoll"
};

class PlaybackSlider {
public:
    enum class Kind { Seek, Volume };
    explicit PlaybackSlider(Kind kind) : kind_(kind) {}

    Kind kind() const { return kind_; }
    void SetRect(const QRect& track) { rect_ = track; }
    const QRect& Rect() const { return rect_; }
    void SetRect(const QRectF& track) { rect_ = track.toRect(); }

    int Value() const { return value_; }
    void SetValue(int value);  // clamped to 0..100
    // The value under x: (x - left) * 100 / width, clamped to 0..100.
    int ValueAt(int x) const;

    int KnobState() const { return knobState_; }
    void SetKnobState(int state) { knobState_ = state; }
    bool IsHeld() const { return knobState_ == 2; }
    QRect KnobRect() const;
    bool HitsKnob(QPoint point) const;

    // The input router's view: points in view coordinates.
    int ValueAt(QPointF p) const { return ValueAt(static_cast<int>(p.x())); }
    bool OnKnob(QPointF p) const { return HitsKnob(p.toPoint()); }
    bool OnTrack(QPointF p) const { return rect_.contains(p.toPoint()); }
    bool Held() const { return IsHeld(); }

    // Seek bar labels: position and duration in whole seconds (values above
    // 36,000 s leave the texts unchanged).
    void SetTimes(std::int64_t positionSeconds, std::int64_t durationSeconds);
    const QString& ElapsedText() const { return times_.Position(); }
    const QString& DurationText() const { return times_.DurationText(); }
    // The elapsed and duration labels' rectangles (under the track line).
    QRect ElapsedRect() const;
    QRect DurationRect() const;

    // The seek bar's value for a position: position x 100 / duration; none
    // for a duration under one whole second (no seek bar then: the value
    // would divide by zero).
    static std::optional<int> SeekValue(double positionSeconds, std::int64_t durationSeconds);
    // Whether a source shows the seek bar: finite and at least one second.
    static bool ShowsSeekBar(bool finite, std::int64_t durationSeconds) {
        return finite && durationSeconds > 0;
    }

    // Track over the rectangle extended by a quarter of its height at both
    // ends, the labels (seek bar), the value part up to the value's
    // position, then the knob (drawn 3, 2 or 1 times in state 0, 1, 2).
    void Paint(QPainter& painter, const SliderImages& images) const;

private:
    int ValueX() const;

    Kind kind_;
    QRect rect_;
    int value_ = 0;
    int knobState_ = 0;
    PositionText times_;
};

}  // namespace tvx
