/*
 * Keeps a slider value within 0..100 and converts between the value and positions on the slider's
 * rectangle. ValueAt maps a point to a value, while KnobRect and Draw map the value back to an x
 * position.
 */
#include "view/Slider.h"

#include <QPainter>
#include <algorithm>

#include "view/ViewAssets.h"
#include "view/ViewLayout.h"

namespace tvx {

void Slider::SetValue(int value) {
    value_ = std::clamp(value, 0, 100);
}

int Slider::ValueAt(QPointF p) const {
    if (rect_.width() <= 0) return 0;
    // The result truncates: with left 100 and width 200, x 151 gives 25.5 and so 25. Points past
    // either end clamp to 0 or 100.
    return std::clamp(static_cast<int>((p.x() - rect_.left()) * 100 / rect_.width()), 0, 100);
}

QRectF Slider::KnobRect() const {
    const double h = rect_.height();
    // The knob centre moves linearly with the value: with left 100 and width 200, value 50 gives x
    // 200.
    const double x = rect_.left() + rect_.width() * value_ / 100.0;
    return QRectF(x - h / 2, rect_.top(), h, h);
}

bool Slider::OnKnob(QPointF p) const {
    return Inside(KnobRect().adjusted(0, -5, 0, 5), p);
}

bool Slider::OnTrack(QPointF p) const {
    return Inside(rect_, p);
}

void Slider::Draw(QPainter& painter, const ViewAssets& assets) const {
    if (rect_.isEmpty()) return;
    const double q = rect_.height() / 4;
    // A slider 16 px tall gets a track 4 px longer at each end.
    const QRectF track = rect_.adjusted(-q, 0, q, 0);
    const QImage trackImage = assets.Image(QStringLiteral("img_video_seek"));
    if (!trackImage.isNull()) painter.drawImage(track, trackImage);
    const double x = rect_.left() + rect_.width() * value_ / 100.0;
    const QImage valueImage = assets.Image(QStringLiteral("img_video_seek_value"));
    if (!valueImage.isNull() && x > track.left())
        painter.drawImage(QRectF(QPointF(track.left(), rect_.top()), QPointF(x, rect_.bottom())),
                          valueImage);
    const QImage knob = assets.Image(knobImage_);
    if (!knob.isNull()) painter.drawImage(KnobRect(), knob);
}

}  // namespace tvx
