// The colours of the program's own windows besides the drawn main view:
// dialogs, message boxes, pop-up menus and the folder chooser take the
// palette of the window's current colour theme (blue or dark) instead of the
// desktop's stock light grey. The view's theme code says which theme is on
// (SetWindowLook); RunModal, ShowMessageBox and ShowPopupMenu apply it to
// each window just before it shows.
//
// UI thread only.
#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

namespace tvx {

enum class WindowLook { Blue, Dark };

// The solid colours a look paints with.
struct LookColors {
    QColor window;     // dialog and menu backgrounds
    QColor base;       // inside edits, lists and sliders' grooves
    QColor text;       // labels and typed text
    QColor button;     // push buttons
    QColor highlight;  // selection, the menu entry under the pointer
    QColor disabledText;
};

LookColors ColorsOf(WindowLook look);
QPalette PaletteOf(WindowLook look);

void SetWindowLook(WindowLook look);
WindowLook CurrentWindowLook();

// Gives `window` (a dialog, box or menu) and its children the current look.
void ApplyWindowLook(QWidget& window);

}  // namespace tvx
