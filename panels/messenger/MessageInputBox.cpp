/*
 * Lays out and paints the message field. The TextBox core holds the text and caret state, and
 * Measure recomputes `textHeight_` through TextHeightFor. The owner gives SetRect a section that
 * is that height plus kSectionExtra. Field, TextRect, ClearIcon and CaretRect all derive from
 * `rect_` and `textHeight_`, so they follow the latest SetRect and Measure calls, and Paint only
 * reads them.
 */
#include "panels/messenger/MessageInputBox.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "assets/ViewAssets.h"
#include "panels/PanelKit.h"

namespace tvx {

namespace {

QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

QFont InputFont() {
    return ListFont(13);
}

QTextOption InputOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    // Words wrap at boundaries and a word too long for a line breaks anywhere. Measuring and
    // painting share this option, so the measured height matches the drawn text.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

const QColor kHint{255, 255, 255, 153};
const QColor kSelectionFill{0x00, 0x78, 0xD7};

}  // namespace

MessageInputBox::MessageInputBox() : box_(kLimit, kPasteLimit) {
    // The empty field is measured for a 300 px section, before any SetRect.
    textHeight_ = TextHeightFor(QString(), 300);
}

void MessageInputBox::SetRect(const QRectF& section) {
    rect_ = section;
}

QRectF MessageInputBox::Field() const {
    // The field is inset 10 px on the top, left and bottom and leaves 70 px free on the right.
    return Ltrb(rect_.left() + 10, rect_.top() + 10, rect_.right() - 70, rect_.bottom() - 10);
}

QRectF MessageInputBox::TextRect() const {
    const QRectF field = Field();
    // The text block is centred on the field's middle line, rounded down and moved 2 px lower.
    const double middle = std::floor(field.center().y()) + 2;
    const double top = middle - textHeight_ / 2.0;
    // The 122 px taken from the width is the same margin TextHeightFor subtracts, so the drawn
    // wrap matches the measured one.
    return QRectF(rect_.left() + 20, top, rect_.width() - 122, textHeight_);
}

QRectF MessageInputBox::ClearIcon() const {
    const double m = std::floor(Field().center().y());
    return Ltrb(rect_.right() - 92, m - 6, rect_.right() - 80, m + 6);
}

// The icon only reacts while there is text, with a hit area grown by 4 px on every side.
bool MessageInputBox::OnClearIcon(QPointF p) const {
    return !box_.Text().isEmpty() && Inside(ClearIcon().adjusted(-4, -4, 4, 4), p);
}

int MessageInputBox::TextHeightFor(const QString& text, double width) {
    // The trailing '|' makes the measured height include the caret drawn while editing. It also
    // makes empty text measure one line instead of zero.
    QTextLayout layout(text + QLatin1Char('|'), InputFont());
    layout.setTextOption(InputOption());
    layout.beginLayout();
    double height = 0;
    // At least 1 px, so a very narrow section still lays out: a 300 px section gives 178 px lines.
    const double lineWidth = std::max(1.0, width - 122);
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(lineWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // The height is capped at 800 px, then rounded up, so 49.5 px becomes 50.
    return static_cast<int>(std::ceil(std::min(height, 800.0)));
}

bool MessageInputBox::Measure(double width) {
    const int before = textHeight_;
    textHeight_ = TextHeightFor(box_.Text(), width);
    return textHeight_ != before;
}

QRectF MessageInputBox::CaretRect() const {
    // The end of the last line (input method windows open there).
    const QRectF text = TextRect();
    const double lineHeight = QFontMetricsF(InputFont()).height();
    // A 1 px wide, one-line-high strip at the text's left edge along the bottom line of the text
    // rectangle.
    return QRectF(text.left(), text.bottom() - lineHeight, 1, lineHeight);
}

void MessageInputBox::Paint(QPainter& p, const ViewAssets& assets) const {
    if (rect_.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const QRectF& r, const QString& name) {
        const QImage image = assets.Image(name);
        if (!image.isNull() && r.height() > 0) p.drawImage(r, image);
    };
    const double l = rect_.left(), t = rect_.top(), r = rect_.right(), b = rect_.bottom();
    draw(Ltrb(l, t, r, t + 2), QStringLiteral("img_message_box_bg_border"));
    draw(Ltrb(l, t + 2, r, b), QStringLiteral("img_message_box_bg"));
    draw(Ltrb(l + 10, t + 10, r - 70, t + 15), assets.MessageBoxImage(QStringLiteral("top")));
    draw(Ltrb(l + 10, t + 15, r - 70, b - 15), assets.MessageBoxImage());
    draw(Ltrb(l + 10, b - 15, r - 70, b - 10), assets.MessageBoxImage(QStringLiteral("bottom")));

    const QRectF text = TextRect();
    const QString& value = box_.Text();
    p.setFont(InputFont());
    p.setPen(colors::kWhite);
    const QTextOption option = InputOption();
    // Idle and empty shows the grey hint. When the caret is shown, a '|' is appended and the
    // selection fill is drawn if all the text is selected. Any other state draws the plain text.
    switch (box_.CaretState()) {
        case TextBox::kIdle:
            if (value.isEmpty()) {
                p.setPen(kHint);
                p.drawText(text, QStringLiteral("Write here..."), option);
            } else {
                p.drawText(text, value, option);
            }
            break;
        case TextBox::kCaretShown:
            if (box_.AllSelected()) p.fillRect(text.adjusted(-2, 0, 2, 0), kSelectionFill);
            p.drawText(text, value + QLatin1Char('|'), option);
            break;
        default:
            p.drawText(text, value, option);
            break;
    }
    // Drawn on the same condition under which OnClearIcon accepts clicks.
    if (!value.isEmpty()) draw(ClearIcon(), QStringLiteral("search_clear"));
    p.restore();
}

}  // namespace tvx
