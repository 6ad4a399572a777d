/*
 * Converts between a 0..100 value and x positions on the slider's rectangle, derives the knob, hit
 * and label rectangles from that rectangle, and paints the track, labels, value fill and knob in
 * that order. No geometry is stored apart from rect_, so SetRect has to run before ValueAt,
 * KnobRect, HitsKnob or Paint give useful results.
 */
#include "view/playback/PlaybackSlider.h"

#include <QFont>
#include <QPainter>
#include <algorithm>

namespace tvx {

void PlaybackSlider::SetValue(int value) {
    value_ = std::clamp(value, 0, 100);
}

int PlaybackSlider::ValueAt(int x) const {
    if (rect_.width() <= 0) return 0;
    // Integer division truncates, and points left or right of the rectangle clamp: with left 10
    // and width 200, x 110 gives 100 * 100 / 200 = 50, and x 0 gives -5, which becomes 0.
    return std::clamp((x - rect_.left()) * 100 / rect_.width(), 0, 100);
}

int PlaybackSlider::ValueX() const {
    // This is the inverse of ValueAt up to truncation: with left 10, width 200 and value 50 it
    // gives 110.
    return rect_.left() + rect_.width() * value_ / 100;
}

QRect PlaybackSlider::KnobRect() const {
    const int side = rect_.height();
    // With height 20 and ValueX 110, the knob spans x 100..119 and the full height of the slider.
    return QRect(ValueX() - side / 2, rect_.top(), side, side);
}

bool PlaybackSlider::HitsKnob(QPoint point) const {
    return KnobRect().adjusted(0, -5, 0, 5).contains(point);
}

void PlaybackSlider::SetTimes(std::int64_t positionSeconds, std::int64_t durationSeconds) {
    times_.SetDuration(durationSeconds);
    times_.SetPosition(positionSeconds);
}

QRect PlaybackSlider::ElapsedRect() const {
    return QRect(rect_.left(), rect_.bottom() - 6, 80, 14);
}

QRect PlaybackSlider::DurationRect() const {
    // QRect::right() is left + width - 1, so starting at right() - 79 puts this 80 px label's
    // right edge exactly on the slider's right edge.
    return QRect(rect_.right() - 79, rect_.bottom() - 6, 80, 14);
}

std::optional<int> PlaybackSlider::SeekValue(double positionSeconds, std::int64_t durationSeconds) {
    if (durationSeconds <= 0) return std::nullopt;
    // The cast truncates: position 30.5 s of 120 s gives 25.41, which becomes 25. A position past
    // the duration clamps to 100.
    const double v = positionSeconds * 100.0 / static_cast<double>(durationSeconds);
    return std::clamp(static_cast<int>(v), 0, 100);
}

void PlaybackSlider::Paint(QPainter& painter, const SliderImages& images) const {
    if (rect_.isEmpty()) return;
    const qreal quarter = rect_.height() / 4.0;
    // Height 20 gives quarter 5, so the track image spans 5 px past each end. ValueAt and ValueX
    // still use the unextended rect_.
    const QRectF track = QRectF(rect_).adjusted(-quarter, 0, quarter, 0);
    if (!images.track.isNull()) painter.drawImage(track, images.track);
    if (kind_ == Kind::Seek) {
        painter.save();
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(10);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(ElapsedRect(), Qt::AlignLeft | Qt::AlignVCenter, ElapsedText());
        painter.drawText(DurationRect(), Qt::AlignRight | Qt::AlignVCenter, DurationText());
        painter.restore();
    }
    const qreal valueX = ValueX();
    if (!images.value.isNull() && valueX > track.left()) {
        // The value image is cut, not squeezed, to the value's position.
        const QRectF target(track.left(), track.top(), valueX - track.left(), track.height());
        // Example with left 10, width 200, height 20 and value 50: the track is 210 wide from x 5
        // and the target is 105 wide. A 420 px image gives sx 2, so the source is the image's left
        // 210 px.
        const qreal sx = images.value.width() / track.width();
        const QRectF source(0, 0, target.width() * sx, images.value.height());
        painter.drawImage(target, images.value, source);
    }
    if (!images.knob.isNull()) {
        // Any state other than 0 or 1 draws the knob once.
        const int draws = knobState_ == 0 ? 3 : knobState_ == 1 ? 2 : 1;
        for (int i = 0; i < draws; ++i) painter.drawImage(QRectF(KnobRect()), images.knob);
    }
}

}  // namespace tvx
