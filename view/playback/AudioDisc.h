// AudioDisc: the rotating disc shown for audio-only sources, with the local
// file's name above it. The owner's 30 ms audio tick (kTimerId, see
// CChildView) does the state work and calls Tick(), which turns the disc by
// 3 degrees; painting only draws the current angle.
//
// Threading: UI thread only. Paint draws from the state, never changes it.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

namespace tvx {

class AudioDisc {
public:
    static constexpr int kTimerId = 1069;  // the view's audio-only tick
    static constexpr int kTimerPeriodMs = 30;
    static constexpr int kDegreesPerTick = 3;
    static constexpr int kSize = 260;  // the disc's square, px
    static constexpr int kNameMax = 30;
    static constexpr int kNameKeep = 27;

    void Tick() { angle_ = (angle_ + kDegreesPerTick) % 360; }
    int Angle() const { return angle_; }
    void SetAngle(int degrees) { angle_ = ((degrees % 360) + 360) % 360; }

    // The local file's name shown over the disc (empty: none).
    void SetFileName(const QString& name) { name_ = ShownName(name); }
    const QString& FileName() const { return name_; }
    // Names over 30 characters keep their first 27 and end in "...".
    static QString ShownName(const QString& name);

    // The 260 x 260 square around `anchor`.
    static QRectF Square(QPointF anchor);
    // The name's box: as wide and tall as its text, centred on the anchor's
    // x, its bottom 10 px above the square.
    QRectF NameRect(QPointF anchor) const;

    // The disc image rotated by the angle about `anchor`, then the name.
    void Paint(QPainter& painter, QPointF anchor, const QImage& disc) const;

private:
    int angle_ = 0;
    QString name_;
};

}  // namespace tvx
