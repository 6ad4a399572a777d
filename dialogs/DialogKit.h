// The dialog kit: what every dialog of the program shares.
//  - Fonts by pixel size ("Arial" is Liberation Sans; weights on the
//    100..900 scale, so 500 draws regular and 700/800 bold).
//  - Dialog units: sizes are given in the units of the dialog font ("MS
//    Shell Dlg" 8, an 11-pixel sans); one horizontal unit is a quarter of
//    the font's average character width, one vertical unit an eighth of its
//    height. The units give a dialog's size; controls sit in layouts in the
//    order the dialog lists them.
//  - Escape and the close box are Cancel (QDialog::reject).
//  - Results go to the view as numbered messages (platform/Messages.h);
//    payloads are JSON texts written by the JSON writer, UTF-8.
//
// UI thread only.
#pragma once

#include <QDialog>
#include <QFont>
#include <QSize>
#include <QString>
#include <string>

#include "platform/Messages.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace tvx {

// A font of the dialogs ("Arial"), sized in pixels.
QFont DialogFont(int pixelSize, int weight);
// The dialog font the units are measured with.
QFont DialogUnitFont();
// Dialog units to pixels for `font`.
QSize DialogUnitsToPixels(QSize units, const QFont& font = DialogUnitFont());

// A label with the given font.
QLabel* MakeLabel(const QString& text, int pixelSize, int weight, QWidget* parent);
QPushButton* MakeButton(const QString& text, int pixelSize, int weight, QWidget* parent);
// The picture called `name` of the program's images in a label.
QLabel* MakePicture(const char* name, QSize size, QWidget* parent);

// Sizes `dialog` from its units (grown to what its layout needs) and fixes
// that size. Call after the layout is complete.
void FixDialogSize(QDialog& dialog, QSize units);

// Sends a JSON text result synchronously to `view` (lParam: const char*
// to the zero-terminated UTF-8 text, valid during the call).
void SendJsonResult(MessageTarget* view, unsigned msg, const std::string& json);

}  // namespace tvx
