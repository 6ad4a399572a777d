#include "view/playback/RecordingClock.h"

#include <QFont>
#include <QPainter>

namespace tvx {

bool RecordingClock::Tick() {
    int mark = mark_.load();
    if (mark == 0) return false;
    ++seconds_;
    // Flip 1 <-> 2 unless the mark was cleared meanwhile.
    mark_.compare_exchange_strong(mark, mark == 1 ? 2 : 1);
    return true;
}

QString RecordingClock::Text(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    const auto two = [](std::int64_t v) { return QString::number(v).rightJustified(2, u'0'); };
    return two(seconds / 3600) + u':' + two(seconds % 3600 / 60) + u':' + two(seconds % 60);
}

void RecordingClock::Paint(QPainter& painter, const QRect& rect) const {
    const int mark = mark_.load();
    if (mark == 0 || rect.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark backing under the dot and the time, so that both read over a
    // light picture; it stays inside the area repainted for the clock (25 px
    // left of `rect`, for the dot).
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, kBackingAlpha));
    painter.drawRoundedRect(QRectF(rect).adjusted(-25, 0, 0, 0), 4, 4);
    if (mark == 1) {
        painter.setBrush(QColor(0xFF, 0, 0));
        painter.drawEllipse(QPointF(rect.left() - 15, rect.top() + rect.height() / 2.0), 7, 7);
    }
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, Text(seconds_));
    painter.restore();
}

}  // namespace tvx
