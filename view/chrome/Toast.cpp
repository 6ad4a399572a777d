/*
 * Paints the toast while it is visible as a half-transparent black box with its text centred in
 * white, saving and restoring the painter around the change.
 */
#include "view/chrome/Toast.h"

#include <QFont>
#include <QPainter>

namespace tvx {

void Toast::Paint(QPainter& painter, const QRect& rect) const {
    if (!visible_ || rect.isEmpty()) return;
    painter.save();
    painter.fillRect(rect, QColor(0, 0, 0, 128));
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(18);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignCenter, text_);
    painter.restore();
}

}  // namespace tvx
