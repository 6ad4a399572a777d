/*
 * Draws the audio-only disc image rotated about an anchor point, with the file name centred above
 * it. The name's box is sized from the font's metrics, so it fits the text exactly. Painting reads
 * the angle and name but never changes them.
 */
#include "view/playback/AudioDisc.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

namespace tvx {
namespace {

QFont NameFont() {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    return font;
}

}  // namespace

QString AudioDisc::ShownName(const QString& name) {
    // A 35-character name keeps its first 27 and gains "...", giving 30 characters; a 30-character
    // name is shown whole.
    if (name.size() <= kNameMax) return name;
    return name.left(kNameKeep) + QStringLiteral("...");
}

QRectF AudioDisc::Square(QPointF anchor) {
    // Anchor (400, 300) gives the square (270, 170, 260, 260).
    return QRectF(anchor.x() - kSize / 2.0, anchor.y() - kSize / 2.0, kSize, kSize);
}

QRectF AudioDisc::NameRect(QPointF anchor) const {
    if (name_.isEmpty()) return {};
    const QFontMetricsF metrics(NameFont());
    const qreal w = metrics.horizontalAdvance(name_) + 2;
    const qreal h = metrics.height();
    // With that anchor the square's top is y 170, so the name box ends at y 160 and rises by the
    // font height.
    const qreal bottom = Square(anchor).top() - 10;
    return QRectF(anchor.x() - w / 2, bottom - h, w, h);
}

void AudioDisc::Paint(QPainter& painter, QPointF anchor, const QImage& disc) const {
    painter.save();
    if (!disc.isNull()) {
        // The inner save and restore keep the rotation and render hints to the disc alone, so the
        // name is drawn upright.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Translating to the anchor, rotating, then translating back turns the image about the
        // anchor rather than about the painter's origin.
        painter.translate(anchor);
        painter.rotate(angle_);
        painter.translate(-anchor);
        painter.drawImage(Square(anchor), disc);
        painter.restore();
    }
    if (!name_.isEmpty()) {
        painter.setFont(NameFont());
        painter.setPen(Qt::white);
        painter.drawText(NameRect(anchor), Qt::AlignCenter, name_);
    }
    painter.restore();
}

}  // namespace tvx
