// Slider: the seek bar and the volume slider of the control bar. A value
// 0..100 along a track, and a knob (a square as tall as the slider, centred
// on the value's position) whose hit area reaches 5 px above and below it.
// Knob state: 0 normal, 1 hovered, 2 held.
//
// UI thread only. Draw reads only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace tvx {

class ViewAssets;

class Slider {
public:
    explicit Slider(QString knobImage) : knobImage_(std::move(knobImage)) {}

    void SetRect(const QRectF& rect) { rect_ = rect; }
    const QRectF& Rect() const { return rect_; }

    int Value() const { return value_; }
    void SetValue(int value);
    // The value under the pointer: (x - left) x 100 / width, clamped.
    int ValueAt(QPointF p) const;

    QRectF KnobRect() const;
    bool OnKnob(QPointF p) const;
    bool OnTrack(QPointF p) const;

    int KnobState() const { return knobState_; }
    void SetKnobState(int state) { knobState_ = state; }
    bool Held() const { return knobState_ == 2; }

    // Track (extended by a quarter of its height at both ends), the filled
    // part up to the value, then the knob.
    void Draw(QPainter& painter, const ViewAssets& assets) const;

private:
    QString knobImage_;
    QRectF rect_;
    int value_ = 0;
    int knobState_ = 0;
};

// The two sliders of the control bar.
struct Sliders {
    Slider seek{QStringLiteral("img_video_knoll")};
    Slider volume{QStringLiteral("img_volume_knoll")};
};

}  // namespace tvx
