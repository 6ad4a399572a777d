/*
 * Shared builders for every dialog: fonts by pixel size and weight, conversion of dialog units to
 * pixels measured on the unit font, labels, buttons, pictures and a final sizing step. A dialog
 * builds its controls with these helpers and lays them out, then calls FixDialogSize, which reads
 * the finished layout's minimum size. Results leave through SendJsonResult as a pointer into the
 * caller's string.
 */
#include "dialogs/DialogKit.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "assets/Assets.h"

namespace tvx {

QFont DialogFont(int pixelSize, int weight) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixelSize);
    // The weight is cast straight to QFont::Weight with no mapping, so callers pass values on that
    // enum's scale.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

QFont DialogUnitFont() {
    return DialogFont(11, 400);  // 8 points at 96 dots per inch
}

QSize DialogUnitsToPixels(QSize units, const QFont& font) {
    const QFontMetrics metrics(font);
    const QString sample = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The average width of the 52 letters, rounded.
    const int baseX = (metrics.horizontalAdvance(sample) / 26 + 1) / 2;
    const int baseY = metrics.height();
    // Both terms round to the nearest pixel. Example: 52 letters 312 px wide gives baseX (12+1)/2
    // = 6 and, with height 13, 4 units → (24+2)/4 = 6 px and 8 units → (104+4)/8 = 13 px.
    return QSize((units.width() * baseX + 2) / 4, (units.height() * baseY + 4) / 8);
}

QLabel* MakeLabel(const QString& text, int pixelSize, int weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(DialogFont(pixelSize, weight));
    return label;
}

QPushButton* MakeButton(const QString& text, int pixelSize, int weight, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(DialogFont(pixelSize, weight));
    // Without auto-default, a focused button does not take over Return; only a button given
    // setDefault(true) answers it.
    button->setAutoDefault(false);
    return button;
}

QLabel* MakePicture(const char* name, QSize size, QWidget* parent) {
    // Built once on first use and shared by every later picture.
    static const Assets assets;
    auto* label = new QLabel(parent);
    const QImage image = assets.Image(QString::fromLatin1(name));
    // A missing image leaves an empty label that still takes the requested size, so layouts do not
    // shift.
    if (!image.isNull())
        label->setPixmap(
            QPixmap::fromImage(image).scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    label->setFixedSize(size);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

void FixDialogSize(QDialog& dialog, QSize units) {
    QSize size = DialogUnitsToPixels(units);
    if (QLayout* layout = dialog.layout()) {
        // Activating first makes minimumSize reflect widgets added since the last layout pass.
        layout->activate();
        size = size.expandedTo(layout->minimumSize());
        // Wrapped labels need more height at the width they get.
        if (layout->hasHeightForWidth())
            size.setHeight(std::max(size.height(), layout->totalHeightForWidth(size.width())));
    }
    dialog.setFixedSize(size);
}

void SendJsonResult(MessageTarget* view, unsigned msg, const std::string& json) {
    // The pointer lives only while `json` is unchanged, so the message must be handled before this
    // returns.
    SendMessage(view, msg, 0, PointerParam(json.c_str()));
}

}  // namespace tvx
