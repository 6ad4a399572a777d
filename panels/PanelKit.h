// PanelKit: the two helpers every side-panel page and the window's chrome
// share: the half-open hit test and the list font. Pure functions; any
// thread (QFont itself is used by the one painter on the UI thread).
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>

namespace tvx {

// Half-open containment (left <= x < right, top <= y < bottom).
bool Inside(const QRectF& rect, QPointF point);

// "Arial" (Liberation Sans) by pixel size.
QFont ListFont(int pixels);

}  // namespace tvx
