/*
 * Lays out and draws the Inbox rows and an open conversation's bubbles with QPainter, and maps
 * points back to rows and messages. Both views turn their rectangle into a list area below a 40 px
 * header. They feed that area's height and their content height to a PanelScroll, and derive every
 * row, bubble and hit test from its offset, so SetRect must run before hit tests or painting give
 * real places. MeasureMessageText and the bubble painter share one wrap option and a 180 px text
 * width, which keeps a measured height equal to the painted one.
 */
#include "panels/messenger/MessengerViews.h"

#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "assets/ViewAssets.h"
#include "panels/PanelKit.h"
#include "panels/channels/ChannelRowPainter.h"
#include "platform/text/TextFormat.h"

namespace tvx {

namespace {

// Builds a rectangle from its four edges rather than from a corner and a size, which keeps the
// layout arithmetic below in edge terms.
QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Wrapping anywhere as a fallback lets a long word without spaces break inside the 180 px width
// instead of running past the bubble.
QTextOption BubbleTextOption() {
    QTextOption option(Qt::AlignLeft | Qt::AlignTop);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Skips missing images and targets with no height; the middle bubble slice gets a negative height
// when a message is under 8 px tall.
void DrawImage(QPainter& p, const QRectF& target, const QImage& image) {
    if (!image.isNull() && target.height() > 0) p.drawImage(target, image);
}

const QColor kUnreadDot{0x47, 0xB6, 0xE7};
const QColor kTimeText{255, 255, 255, 153};

// The title image fills the header strip from 3 to 40 px below the panel top, 2 px in from each
// side.
void PaintHeader(QPainter& p, const ViewAssets& assets, const QRectF& panel) {
    DrawImage(p, Ltrb(panel.left() + 2, panel.top() + 3, panel.right() - 2, panel.top() + 40),
              assets.Image(assets.InboxTitleImage()));
}

// An empty rectangle means the content fits and no bar is drawn.
void PaintThumb(QPainter& p, const QRectF& thumb) {
    if (thumb.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(rowcolors::kSoft);
    p.drawRoundedRect(thumb, 4, 4);
    p.restore();
}

}  // namespace

QFont MessageFont() {
    return ListFont(13);
}

// Lays the text out line by line at the bubble width, stacking the lines and summing their
// heights, then caps the sum at 800 and rounds up; three 17 px lines give 51.
int MeasureMessageText(const QString& text) {
    QTextLayout layout(text, MessageFont());
    layout.setTextOption(BubbleTextOption());
    layout.beginLayout();
    double height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(MessengerPanel::kBubbleWidth);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return static_cast<int>(std::ceil(std::min(height, 800.0)));
}

// ---- Conversation list ------------------------------------------------------------------

void ConversationList::SetRect(const QRectF& panel) {
    // The list starts 4 px below the 40 px header; max keeps its height at zero rather than
    // negative when the panel is shorter than the header, and the scroll's visible height follows
    // the list.
    panel_ = panel;
    const double top = panel.top() + kHeaderHeight + 4;
    list_ = Ltrb(panel.left(), top, panel.right(), std::max(top, panel.bottom()));
    scroll_.SetHeight(static_cast<int>(list_.height()));
}

QRectF ConversationList::HeaderRect() const {
    return Ltrb(panel_.left(), panel_.top(), panel_.right(), panel_.top() + kHeaderHeight);
}

void ConversationList::SetConversations(const std::vector<conversation>& list) {
    // The selected row's partner is taken before the rows are rebuilt, so the selection can be
    // found again after a reorder; a partner no longer present leaves nothing selected.
    const int selectedPartner = selected_ >= 0 && selected_ < static_cast<int>(rows_.size())
                                    ? rows_[static_cast<std::size_t>(selected_)].partnerId
                                    : -1;
    rows_.clear();
    for (const conversation& c : list) {
        SenderRow row;
        row.partnerId = c.partnerId;
        row.name = c.partnerName;
        row.read = c.read;
        // A conversation without messages keeps an empty time.
        if (!c.messages.empty())
            row.time = QString::fromStdString(ConversationTime(c.messages.back().time));
        rows_.push_back(std::move(row));
    }
    // The selection follows its partner when the order changed.
    selected_ = -1;
    for (std::size_t i = 0; i < rows_.size() && selectedPartner != -1; ++i)
        if (rows_[i].partnerId == selectedPartner) selected_ = static_cast<int>(i);
    // Each row is 35 px, so 10 conversations give 350 px of scrollable content.
    scroll_.SetContent(static_cast<int>(rows_.size()) * kRowHeight);
}

QString ConversationList::StatusText() const {
    // Loading and failure texts win even when rows exist, so rows stay hidden until loading
    // settles; with no rows, an idle state means nobody has signed in.
    if (loading_ == kLoadingBusy) return QStringLiteral("Your messages are loading...");
    if (loading_ == kLoadingFailed)
        return QStringLiteral("Loading your message fail!\nPlease check your connection.");
    if (!rows_.empty()) return {};
    return loading_ == kLoadingIdle ? QStringLiteral("Please sign in to see your messages!")
                                    : QStringLiteral("No message!");
}

void ConversationList::Select(int row) {
    // Out-of-range rows, including -1, clear the selection.
    selected_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

void ConversationList::ResetSelection() {
    selected_ = rows_.empty() ? -1 : 0;
    scroll_.Reset();
}

void ConversationList::KeyUp() {
    if (rows_.empty()) return;
    // With nothing selected (-1), Up lands on the first row.
    selected_ = selected_ <= 0 ? 0 : selected_ - 1;
    KeepInSight();
}

void ConversationList::KeyDown() {
    if (rows_.empty()) return;
    // With nothing selected, Down also lands on the first row, since -1 + 1 is 0.
    selected_ = std::min(selected_ + 1, static_cast<int>(rows_.size()) - 1);
    KeepInSight();
}

void ConversationList::KeepInSight() {
    // Scrolls only as far as needed: a row above the view is brought to its top, one below to its
    // bottom. With row 5 (top 175), offset 0 and a 150 px view, the row's bottom 210 exceeds 150,
    // so the list scrolls by 60.
    const int top = selected_ * kRowHeight;
    if (top < scroll_.Offset())
        scroll_.ScrollBy(top - scroll_.Offset());
    else if (top + kRowHeight > scroll_.Offset() + scroll_.Height())
        scroll_.ScrollBy(top + kRowHeight - scroll_.Offset() - scroll_.Height());
}

QRectF ConversationList::RowRect(int row) const {
    // While a scroll bar shows, rows stop 13 px short of the right edge to leave its strip free.
    const double right = scroll_.NeedsBar() ? list_.right() - 13 : list_.right();
    const double top = list_.top() + row * kRowHeight - scroll_.Offset();
    return Ltrb(list_.left(), top, right, top + kRowHeight);
}

int ConversationList::RowAt(QPointF p) const {
    // No row is hit while a status text replaces the rows, or on the scroll bar's strip.
    if (!Inside(list_, p) || !StatusText().isEmpty()) return -1;
    if (scroll_.NeedsBar() && p.x() >= list_.right() - 13) return -1;
    // Adding the offset converts to content coordinates: a point 50 px below the list top with
    // offset 30 sits at 80 px, row 2.
    const int row = static_cast<int>((p.y() - list_.top() + scroll_.Offset()) / kRowHeight);
    return row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1;
}

QRectF ConversationList::ThumbRect() const {
    // The scroll reports the thumb relative to the list's top, so it is shifted into window
    // coordinates.
    return scroll_.ThumbRect(list_.right()).translated(0, list_.top());
}

void ConversationList::Paint(QPainter& p, const ViewAssets& assets) const {
    if (panel_.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    PaintHeader(p, assets, panel_);
    p.setFont(ListFont(15));
    p.setPen(colors::kWhite);
    p.drawText(Ltrb(panel_.left() + 22, panel_.top() + 3, panel_.right() - 22, panel_.top() + 40),
               Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Inbox"));
    // A status text is centred over the whole panel and ends painting early, with no clipping or
    // thumb.
    const QString status = StatusText();
    if (!status.isEmpty()) {
        p.setFont(ListFont(13));
        p.drawText(panel_, Qt::AlignCenter, status);
        p.restore();
        return;
    }
    // Clipping keeps partly scrolled rows from drawing over the header or below the list.
    p.setClipRect(list_);
    const QColor selection = assets.SelectionRow();
    // Starts at the first row the offset reaches and stops at the first row whose top lies below
    // the list.
    for (int i = scroll_.Offset() / kRowHeight; i < static_cast<int>(rows_.size()); ++i) {
        const QRectF row = RowRect(i);
        if (row.top() >= list_.bottom()) break;
        const SenderRow& r = rows_[static_cast<std::size_t>(i)];
        p.fillRect(row, i % 2 ? rowcolors::kOdd : rowcolors::kEven);
        // The selection colour is laid over the alternating row colour rather than replacing it.
        if (i == selected_) p.fillRect(row, selection);
        p.setFont(ListFont(13));
        p.setPen(colors::kWhite);
        // The name gets a 110 px column but is elided at 105 px.
        p.drawText(Ltrb(row.left() + 20, row.top(), row.left() + 130, row.bottom()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(r.name, Qt::ElideRight, 105));
        p.setFont(ListFont(11));
        p.setPen(kTimeText);
        // An unread row leaves 35 px at its right, so the time does not cover the dot drawn 20 px
        // in from the edge.
        const double inset = r.read ? 17 : 35;
        p.drawText(Ltrb(row.left() + 130, row.top(), row.right() - inset, row.bottom()),
                   Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, r.time);
        if (!r.read) {
            p.save();
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(kUnreadDot);
            p.drawEllipse(QPointF(row.right() - 20, row.center().y()), 4, 4);
            p.restore();
        }
    }
    p.setClipping(false);
    PaintThumb(p, ThumbRect());
    p.restore();
}

// ---- Messenger panel ----------------------------------------------------------------------

void MessengerPanel::SetRect(const QRectF& panel, double inputTop) {
    panel_ = panel;
    const double top = panel.top() + kHeaderHeight + 4;
    // The message area is inset 4 px from the left, begins 4 px under the header and ends at the
    // input section's top; the content is recomputed because whether messages overflow depends on
    // this height.
    list_ = Ltrb(panel.left() + 4, top, panel.right(), std::max(top, inputTop));
    scroll_.SetHeight(static_cast<int>(list_.height()));
    UpdateContent();
}

QRectF MessengerPanel::HeaderRect() const {
    return Ltrb(panel_.left(), panel_.top(), panel_.right(), panel_.top() + kHeaderHeight);
}

QRectF MessengerPanel::IconRect() const {
    // The back icon is a 30 px square 11 px from the left, centred on the header's middle, 20 px
    // down.
    const double middle = panel_.top() + kHeaderHeight / 2.0;
    return Ltrb(panel_.left() + 11, middle - 15, panel_.left() + 41, middle + 15);
}

QRectF MessengerPanel::NameRect() const {
    const QRectF icon = IconRect();
    return Ltrb(icon.right() + 10, panel_.top() + 3, panel_.right() - 21, panel_.top() + 40);
}

void MessengerPanel::Show(const conversation& c) {
    // A first open or another partner counts as a different conversation; more messages from the
    // same partner count as growth.
    const bool other = !open_ || c.partnerId != shown_.partnerId;
    const bool grew = !other && c.messages.size() > shown_.messages.size();
    int selectedId = -1;
    // The selected message's server id is taken before `shown_` is replaced, since indices may
    // shift.
    if (!other && selected_ >= 0 && selected_ < static_cast<int>(shown_.messages.size()))
        selectedId = shown_.messages[static_cast<std::size_t>(selected_)].id;
    const int selectedBefore = selected_;
    shown_ = c;
    open_ = true;
    UpdateContent();
    if (other || grew) {
        selected_ = -1;
        scroll_.ScrollBy(content_ + list_.height());  // the end
        return;
    }
    // The selection stays on its message (found again by its server id).
    selected_ = -1;
    // A positive server id finds the selection again, so removing an earlier message moves it from
    // index 3 to 2. An unconfirmed message (id -1) keeps its index, and any other id, such as 0,
    // leaves nothing selected.
    for (std::size_t i = 0; i < shown_.messages.size(); ++i)
        if (selectedId > 0 ? shown_.messages[i].id == selectedId
                           : static_cast<int>(i) == selectedBefore && selectedId == -1)
            selected_ = static_cast<int>(i);
}

void MessengerPanel::Close() {
    open_ = false;
    // Emptying the copy and recomputing the content drops the scroll content to zero.
    shown_ = conversation{};
    selected_ = -1;
    scroll_.Reset();
    UpdateContent();
}

void MessengerPanel::UpdateContent() {
    content_ = 0;
    // Each message adds its text height plus 35 px for padding and its time line; heights 17 and
    // 34 give 121.
    for (const Message& m : shown_.messages) content_ += m.height + kGap;
    // Overflowing messages start 5 px below the area's top.
    scroll_.SetContent(Overflows() ? content_ + 5 : 0);
}

double MessengerPanel::RightEdge() const {
    return Overflows() ? list_.right() - 13 : list_.right();
}

std::vector<double> MessengerPanel::TextTops() const {
    std::vector<double> tops;
    // Messages that fit are pushed to the bottom of the area. With the area at 100, 300 px tall,
    // and 121 px of content, the first text top is 279 and the next, after a 17 px message, 331.
    // Overflowing ones start 5 px below the top, moved up by the offset.
    double y = Overflows() ? list_.top() + 5 - scroll_.Offset()
                           : list_.top() + (list_.height() - content_);
    for (const Message& m : shown_.messages) {
        tops.push_back(y);
        y += m.height + kGap;
    }
    return tops;
}

QRectF MessengerPanel::BubbleRect(int index) const {
    const std::vector<double> tops = TextTops();
    if (index < 0 || index >= static_cast<int>(tops.size())) return {};
    const Message& m = shown_.messages[static_cast<std::size_t>(index)];
    const double y = tops[static_cast<std::size_t>(index)];
    const double x0 = list_.left(), x1 = RightEdge();
    // Bubbles reach 5 px above and below the text; own messages sit at the right edge, 193 px
    // wide, and a partner's at the left, 197 px wide.
    return m.mine ? Ltrb(x1 - 203, y - 5, x1 - 10, y + m.height + 5)
                  : Ltrb(x0 + 8, y - 5, x0 + 205, y + m.height + 5);
}

int MessengerPanel::MessageAt(QPointF p) const {
    // Points on the scroll bar's strip hit no message.
    if (!Inside(list_, p) || p.x() >= RightEdge()) return -1;
    // Each message owns its text top - 5 down to the next one's.
    const std::vector<double> tops = TextTops();
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const double top = tops[i] - 5;
        // The band includes the 35 px gap, so a click on the time line under a bubble selects that
        // bubble's message.
        const double bottom = top + shown_.messages[i].height + kGap;
        if (p.y() >= top && p.y() < bottom) return static_cast<int>(i);
    }
    return -1;
}

QRectF MessengerPanel::ThumbRect() const {
    return scroll_.ThumbRect(list_.right()).translated(0, list_.top());
}

void MessengerPanel::Select(int index) {
    selected_ = index >= 0 && index < static_cast<int>(shown_.messages.size()) ? index : -1;
}

QString MessengerPanel::StatusText(const Message& m) {
    // Status 0 is still sending and 2 is delivered; every other value reads as sent.
    if (m.status == 0) return QStringLiteral("Sending...");
    const QString time = QString::fromStdString(MessageTime(m.time));
    return m.status == 2 ? QStringLiteral("Delivered, %1").arg(time)
                         : QStringLiteral("Sent, %1").arg(time);
}

void MessengerPanel::Paint(QPainter& p, const ViewAssets& assets) const {
    // Nothing is painted while no conversation is open, which leaves the panel to the Inbox.
    if (panel_.isEmpty() || !open_) return;
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    PaintHeader(p, assets, panel_);
    DrawImage(p, IconRect(), assets.Image(QStringLiteral("btn_back_message")));
    p.setFont(ListFont(15));
    p.setPen(colors::kWhite);
    p.drawText(NameRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(shown_.partnerName, Qt::ElideRight,
                                          static_cast<int>(NameRect().width())));
    // With no messages the header still shows, and the note is centred over the whole panel.
    if (shown_.messages.empty()) {
        p.setFont(ListFont(13));
        p.drawText(panel_, Qt::AlignCenter, QStringLiteral("No message!"));
        p.restore();
        return;
    }
    p.setClipRect(list_);
    const std::vector<double> tops = TextTops();
    const double x0 = list_.left(), x1 = RightEdge();
    const QTextOption option = BubbleTextOption();
    for (std::size_t i = 0; i < tops.size(); ++i) {
        const Message& m = shown_.messages[i];
        const double y = tops[i], h = m.height;
        // A message is skipped only when even its time line, ending 19 px under the text, is above
        // the area; drawing stops at the first bubble whose top lies below it.
        if (y + h + 19 < list_.top()) continue;
        if (y - 5 > list_.bottom()) break;
        // Bubble image names combine the colour (blue for own, black for a partner's), "_active"
        // for the selected message, and the slice.
        const QString colour = m.mine ? QStringLiteral("blue") : QStringLiteral("black");
        const QString state =
            static_cast<int>(i) == selected_ ? QStringLiteral("_active") : QString();
        auto piece = [&](const char* name) {
            return assets.Image(
                QStringLiteral("ico_bubble_%1%2_%3").arg(colour, state, QString::fromLatin1(name)));
        };
        const double left = m.mine ? x1 - 203 : x0 + 8;
        const double right = m.mine ? x1 - 10 : x0 + 205;
        // The top and bottom slices are 9 px each, and the middle one stretches over the rest of
        // the text height.
        DrawImage(p, Ltrb(left, y - 5, right, y + 4), piece("top"));
        DrawImage(p, Ltrb(left, y + 4, right, y + h - 4), piece("middle"));
        DrawImage(p, Ltrb(left, y + h - 4, right, y + h + 5), piece("bottom"));
        p.setFont(MessageFont());
        p.setPen(colors::kWhite);
        const QString text = QString::fromStdString(m.text);
        // Both text rectangles are 180 px wide, the width MeasureMessageText wrapped at, so the
        // painted lines fill the measured height.
        const QRectF textRect =
            m.mine ? Ltrb(x1 - 195, y, x1 - 15, y + h) : Ltrb(x0 + 20, y, x0 + 200, y + h);
        // The text sits in the middle of its padded height.
        QTextOption centred = option;
        centred.setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        p.drawText(textRect, text, centred);
        p.setFont(ListFont(10));
        p.setPen(kTimeText);
        // Own messages show their sending status right-aligned under the bubble; a partner's show
        // only the time, left-aligned.
        if (m.mine)
            p.drawText(Ltrb(x1 - 175, y + h + 8, x1 - 35, y + h + 19),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, StatusText(m));
        else
            p.drawText(Ltrb(x0 + 40, y + h + 8, x0 + 200, y + h + 19),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QString::fromStdString(MessageTime(m.time)));
    }
    p.setClipping(false);
    PaintThumb(p, ThumbRect());
    p.restore();
}

}  // namespace tvx
