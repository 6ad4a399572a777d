/*
 * Lays out and paints the row above the channel list: a header splitting its rectangle into three
 * equal tabs, and a search box whose own text goes with each tab. SetRect must run first on each
 * part, since hit tests and painting derive every rectangle from the stored rect_, and an empty
 * rect paints nothing. ChannelSearchBox keeps one edit box for the current tab and the other tabs'
 * texts in texts_; SwitchTab trades them. Painting the box follows the edit box's caret state: the
 * hint when idle and empty, a caret and selection highlight when shown, plain text otherwise.
 */
#include "panels/channels/ChannelSearchRow.h"

#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "assets/ViewAssets.h"
#include "panels/PanelKit.h"

namespace tvx {

namespace {

QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

const QColor kSelectionFill{0x00, 0x78, 0xD7};

}  // namespace

// ---- Tab header ------------------------------------------------------------------

void ChannelTabHeader::SetRect(const QRectF& rect) {
    rect_ = rect;
    const double w = rect.width() / 3;
    // Each tab is a third of the width: in a 300-wide rectangle the tabs start at 0, 100 and 200.
    for (int i = 0; i < 3; ++i)
        tabs_[static_cast<std::size_t>(i)] =
            Ltrb(rect.left() + w * i, rect.top(), rect.left() + w * (i + 1), rect.bottom());
}

int ChannelTabHeader::TabAt(QPointF p) const {
    for (int i = 0; i < 3; ++i)
        if (Inside(tabs_[static_cast<std::size_t>(i)], p)) return i;
    // A point on no tab gives -1.
    return -1;
}

void ChannelTabHeader::Paint(QPainter& p, const ViewAssets& assets, int current) const {
    if (rect_.isEmpty()) return;
    static const QString kCaptions[3] = {QStringLiteral("Recent"), QStringLiteral("Favourites"),
                                         QStringLiteral("Live")};
    p.setFont(ViewAssets::Font(12));
    p.setPen(colors::kWhite);
    for (int i = 0; i < 3; ++i)
        p.drawText(tabs_[static_cast<std::size_t>(i)], Qt::AlignCenter, kCaptions[i]);
    const QImage separator = assets.Image(QStringLiteral("separator"));
    const double middle = rect_.center().y();
    // The two separators sit on the right edges of the first and second tabs, 16 pixels tall
    // around the header's middle; without the theme image a 1-pixel white line stands in.
    for (int i = 0; i < 2; ++i) {
        const double x = tabs_[static_cast<std::size_t>(i)].right();
        const QRectF r = Ltrb(x, middle - 8, x + 1, middle + 8);
        if (!separator.isNull())
            p.drawImage(r, separator);
        else
            p.fillRect(r, colors::kWhite);
    }
    if (current >= 0 && current < 3) {
        const double cx = tabs_[static_cast<std::size_t>(current)].center().x();
        p.fillRect(Ltrb(cx - 35, rect_.bottom() - 5, cx + 35, rect_.bottom() - 4), colors::kWhite);
    }
}

// ---- Search box ----------------------------------------------------------------------

void ChannelSearchBox::SetRect(const QRectF& rect) {
    rect_ = rect;
}

QRectF ChannelSearchBox::Background() const {
    // The field image fills the rectangle inset 10 pixels left and right and 5 top and bottom.
    return rect_.adjusted(10, 5, -10, -5);
}

QRectF ChannelSearchBox::TextRect() const {
    return Ltrb(rect_.left() + 40, rect_.top() + 5, rect_.right() - 30, rect_.bottom() - 5);
}

QRectF ChannelSearchBox::ClearIcon() const {
    // The clear icon's middle is floored to a whole pixel, so its 12-pixel square sits on whole
    // pixels whatever the row's height.
    const double m = rect_.top() + std::floor(rect_.height() / 2);
    return Ltrb(rect_.right() - 22, m - 6, rect_.right() - 10, m + 6);
}

QRectF ChannelSearchBox::SearchIcon() const {
    const double c = rect_.center().y();
    return Ltrb(rect_.left() + 15, c - 10, rect_.left() + 35, c + 10);
}

bool ChannelSearchBox::OnClearIcon(QPointF p) const {
    // The clear icon answers clicks 5 pixels beyond its drawn square on every side.
    return Inside(ClearIcon().adjusted(-5, -5, 5, 5), p);
}

QString ChannelSearchBox::TextOf(int tab) const {
    // The current tab's text lives in the edit box itself; texts_ holds only the other tabs'
    // texts, and a tab outside 0..2 gives an empty string.
    if (tab == tab_) return box_.Text();
    return tab >= 0 && tab < 3 ? texts_[static_cast<std::size_t>(tab)] : QString();
}

void ChannelSearchBox::SwitchTab(int from, int to) {
    if (to < 0 || to > 2) return;
    // The outgoing tab's text is stored before the edit box takes the incoming tab's text, so each
    // tab gets back what it had.
    if (from >= 0 && from < 3) texts_[static_cast<std::size_t>(from)] = box_.Text();
    tab_ = to;
    box_.SetText(texts_[static_cast<std::size_t>(to)]);
}

QString ChannelSearchBox::Hint(int tab) {
    switch (tab) {
        case 0:
            return QStringLiteral("Search Recent Streams");
        case 1:
            return QStringLiteral("Search Favourites");
        default:
            return QStringLiteral("Search Live Streams");
    }
}

void ChannelSearchBox::Paint(QPainter& p, const ViewAssets& assets) const {
    if (rect_.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage field = assets.Image(assets.SearchRowImage());
    if (!field.isNull()) p.drawImage(Background(), field);
    const QImage search = assets.Image(QStringLiteral("ico_search"));
    if (!search.isNull()) p.drawImage(SearchIcon(), search);
    const QImage clear = assets.Image(QStringLiteral("search_clear"));
    p.setFont(ViewAssets::Font(12));
    p.setPen(colors::kWhite);
    const QRectF text = TextRect();
    const QString& value = box_.Text();
    const Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
    // The clear icon is drawn only when there is text to clear.
    bool showClear = !value.isEmpty();
    switch (box_.CaretState()) {
        case TextBox::kIdle:
            if (value.isEmpty())
                p.drawText(text, align, Hint(tab_));
            else
                p.drawText(text, align, value);
            break;
        case TextBox::kCaretShown:
            // With everything selected, the highlight runs from 4 pixels left of the text to the
            // end of its measured width, behind the text.
            if (box_.AllSelected()) {
                const double w = QFontMetricsF(p.font()).horizontalAdvance(value);
                p.fillRect(Ltrb(text.left() - 4, text.top(), text.left() + w, text.bottom()),
                           kSelectionFill);
            }
            // The caret is a '|' appended to the text; in any other caret state the text is drawn
            // without it.
            p.drawText(text, align, value + QLatin1Char('|'));
            break;
        default:
            p.drawText(text, align, value);
            break;
    }
    if (showClear && !clear.isNull()) p.drawImage(ClearIcon(), clear);
    p.restore();
}

}  // namespace tvx
