/*
 * Holds the two helpers the side-panel pages share. Inside is a half-open hit test, so a point on
 * an edge shared by neighbouring rows falls in only one of them. ListFont gives a font at a pixel
 * size with fallback families.
 */
#include "panels/PanelKit.h"

#include <QStringList>

namespace tvx {

bool Inside(const QRectF& rect, QPointF p) {
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() &&
           p.y() < rect.bottom();
}

QFont ListFont(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    return font;
}

}  // namespace tvx
