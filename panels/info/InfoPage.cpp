/*
 * Holds fourteen label/value rows and their heights, fed by SetStream, SetVideoInfo and
 * SetHardware. Each setter writes its values through SetValue, which measures at once. Then
 * UpdateContent sums the heights into the scroll's content, and Repaint marks the page changed and
 * asks the view to redraw. SetRect splits the side panel into a title area and a list area and
 * gives the scroll its visible height. RowTop, Paint and the pointer handlers place rows from
 * those stored heights minus the scroll offset, so Paint only reads state.
 */
#include "panels/info/InfoPage.h"

#include <QFontMetricsF>
#include <QPainter>

#include "assets/ViewAssets.h"
#include "panels/PanelKit.h"
#include "platform/text/TextFormat.h"
#include "service/Records.h"

namespace tvx {

namespace {

const QString kNa = QStringLiteral("N/A");
constexpr int kValueFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
constexpr int kLabelFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Builds a rectangle from its four edges; QRectF's own constructor takes a size instead.
QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

QString OrNa(const QString& s) {
    return s.isEmpty() ? kNa : s;
}

QFont RowFont() {
    return ViewAssets::Font(12);
}

}  // namespace

InfoPage::InfoPage(std::function<void()> redraw) : redraw_(std::move(redraw)) {
    // The label order is the row order: index 12 must stay the hardware row and 13 the link row,
    // matching kHardwareRow and kLinkRow.
    static const char* const kLabels[kRowCount] = {"Name",
                                                   "Code",
                                                   "Language",
                                                   "Likes",
                                                   "Views",
                                                   "Creator",
                                                   "Last Online",
                                                   "Resolution",
                                                   "Video Bitrates",
                                                   "Audio Bitrates",
                                                   "Video Codec",
                                                   "Audio Codec",
                                                   "Hardware Acceleration",
                                                   "Link"};
    for (int i = 0; i < kRowCount; ++i)
        rows_[static_cast<std::size_t>(i)].label = QString::fromLatin1(kLabels[i]);
    // Gives every row a value and a height, so the scroll has a content height before any stream
    // is set.
    Reset();
}

// ---- Content ---------------------------------------------------------------------------

void InfoPage::Reset() {
    for (int i = 0; i < kRowCount; ++i) {
        InfoRow& r = rows_[static_cast<std::size_t>(i)];
        r.value = kNa;
        // Default heights are used without measuring; `measured` false marks them as defaults.
        r.height = i == kHardwareRow ? kHardwareHeight : kRowHeight;
        r.measured = false;
    }
    UpdateContent();
    Repaint();
}

void InfoPage::SetStream(const Channel& c) {
    // Rows 0 to 6 are addressed by literal index and must follow the label order in the
    // constructor.
    SetValue(0, OrNa(c.Name));
    SetValue(1, OrNa(c.Code));
    SetValue(2, OrNa(c.Language));
    SetValue(3, OrNa(c.LikeCount));
    SetValue(4, OrNa(c.ViewByAll));
    SetValue(5, OrNa(c.UserName));
    SetValue(6, OrNa(LocalTimeText(c.LastOnline)));
    // Rows 7 to 12 inclusive are cleared, since engine facts of the previous stream no longer
    // apply.
    for (int i = 7; i <= kHardwareRow; ++i) SetValue(i, kNa);
    // Only the exact text "0" hides the link; any other ShowURL shows the URL, or "N/A" when it is
    // empty.
    SetValue(kLinkRow, c.ShowURL == QLatin1String("0") ? kNa : OrNa(c.URL));
    // The values are measured by SetValue before UpdateContent sums them, so the content height is
    // current when the scroll is reset.
    scroll_.Reset();
    UpdateContent();
    Repaint();
}

void InfoPage::SetVideoInfo(int width, int height, int videoKbps, int audioKbps,
                            const QString& videoCodec, const QString& audioCodec) {
    // For example, 1920 and 1080 give "1920 x 1080"; a 0 on either side gives "N/A".
    SetValue(7, width > 0 && height > 0 ? QStringLiteral("%1 x %2").arg(width).arg(height) : kNa);
    SetValue(8, videoKbps > 0 ? QStringLiteral("%1 Kbps").arg(videoKbps) : kNa);
    SetValue(9, audioKbps > 0 ? QStringLiteral("%1 Kbps").arg(audioKbps) : kNa);
    SetValue(10, OrNa(videoCodec));
    SetValue(11, OrNa(audioCodec));
    UpdateContent();
    Repaint();
}

void InfoPage::SetHardware(bool yes) {
    SetValue(kHardwareRow, yes ? QStringLiteral("Yes") : QStringLiteral("No"));
    UpdateContent();
    Repaint();
}

void InfoPage::SetValue(int row, const QString& value) {
    InfoRow& r = rows_[static_cast<std::size_t>(row)];
    r.value = value;
    Measure(row);
}

void InfoPage::Measure(int row) {
    InfoRow& r = rows_[static_cast<std::size_t>(row)];
    // The hardware value is only "Yes", "No" or "N/A", so it keeps its fixed 28 px without
    // measuring.
    if (row == kHardwareRow) {
        r.height = kHardwareHeight;
    } else {
        const QFontMetricsF fm(RowFont());
        // The value is wrapped anywhere within 160 px, then its height is rounded up and clamped
        // to 13..800 px: a 12.3 px box becomes 13, a 900 px box becomes 800.
        const QRectF box =
            fm.boundingRect(QRectF(0, 0, kValueWidth, kMaxValueHeight), kValueFlags, r.value);
        r.height =
            std::clamp(static_cast<int>(std::ceil(box.height())), kRowHeight, kMaxValueHeight);
    }
    r.measured = true;
}

void InfoPage::UpdateContent() {
    // With every default height (13 rows of 13 and the hardware row of 28): 45 + 13 × 26 + 41 =
    // 424 px of content.
    int content = kExtra;
    for (const InfoRow& r : rows_) content += r.height + kGap;
    scroll_.SetContent(content);
}

void InfoPage::Repaint() {
    Changed();
    if (redraw_) redraw_();
}

// ---- Geometry and painting ---------------------------------------------------------------

void InfoPage::SetRect(const QRectF& sidePanel) {
    panel_ = sidePanel;
    title_ = Ltrb(sidePanel.left(), sidePanel.top(), sidePanel.right(), sidePanel.top() + 50);
    list_ = Ltrb(sidePanel.left(), sidePanel.top() + 50, sidePanel.right(),
                 std::max(sidePanel.top() + 50, sidePanel.bottom() - 90));
    scroll_.SetHeight(static_cast<int>(list_.height()));
}

double InfoPage::RowTop(int i) const {
    // Sums the height and gap of each earlier row, plus the section gap once row 6 is passed. With
    // default heights, row 7 starts 7 × 26 + 30 = 212 px below the list top, minus the offset.
    double y = list_.top() - scroll_.Offset();
    for (int k = 0; k < i; ++k) {
        y += rows_[static_cast<std::size_t>(k)].height + kGap;
        if (k == 6) y += kSectionGap;
    }
    return y;
}

void InfoPage::Paint(QPainter& p, const ViewAssets&) const {
    if (panel_.isEmpty()) return;
    p.save();
    p.setPen(colors::kWhite);
    p.setFont(ViewAssets::Font(15));
    p.drawText(title_, Qt::AlignCenter, QStringLiteral("Channel Info"));
    p.setClipRect(list_);
    p.setFont(RowFont());
    const double labelLeft = list_.left() + 20;
    const double valueRight = list_.right() - 20;
    const double valueLeft = valueRight - kValueWidth;
    for (int i = 0; i < kRowCount; ++i) {
        const InfoRow& r = rows_[static_cast<std::size_t>(i)];
        const double top = RowTop(i);
        // Rows wholly outside the list are skipped; the clip rectangle trims rows that are partly
        // visible.
        if (top > list_.bottom() || top + r.height < list_.top()) continue;
        p.drawText(Ltrb(labelLeft, top, valueLeft - 30, top + r.height), kLabelFlags, r.label);
        p.drawText(Ltrb(valueLeft, top, valueRight, top + r.height), kValueFlags, r.value);
        // The divider lies 10 px under row 6, inside the 30 px section gap that RowTop adds.
        if (i == 6) {
            const double y = top + r.height + 10;
            p.fillRect(Ltrb(labelLeft - 10, y, valueRight, y + 1), QColor(255, 255, 255, 102));
        }
    }
    if (scroll_.NeedsBar()) {
        // The scroll gives the thumb relative to the list top, so it is moved down by that top.
        const QRectF thumb = scroll_.ThumbRect(list_.right()).translated(0, list_.top());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 102));
        p.drawRoundedRect(thumb, 4, 4);
    }
    p.restore();
}

// ---- Pointer ------------------------------------------------------------------------------

bool InfoPage::MousePress(QPointF p) {
    if (!Inside(panel_, p)) return false;
    // A press inside the panel is consumed even when it starts no drag.
    if (!scroll_.NeedsBar() || !Inside(list_, p)) return true;
    const QRectF thumb = scroll_.ThumbRect(list_.right()).translated(0, list_.top());
    // The thumb's hit area is widened by 2 px on the left and 3 px on the right. A press in the 12
    // px strip at the right edge jumps the scroll there and starts a drag.
    if (Inside(thumb.adjusted(-2, 0, 3, 0), p)) {
        dragging_ = true;
    } else if (p.x() >= list_.right() - 12) {
        dragging_ = true;
        scroll_.JumpTo(p.y() - list_.top());
        Repaint();
    }
    // Recorded even without a drag; MouseMove ignores it unless `dragging_` is set.
    lastY_ = p.y();
    return true;
}

bool InfoPage::MouseMove(QPointF p) {
    if (!dragging_) return false;
    // The movement is truncated to whole pixels before DragBy.
    if (scroll_.DragBy(static_cast<int>(p.y() - lastY_))) Repaint();
    lastY_ = p.y();
    return true;
}

bool InfoPage::MouseRelease(QPointF) {
    // Returns whether this release ended a drag, so only those releases are consumed.
    const bool was = dragging_;
    dragging_ = false;
    return was;
}

bool InfoPage::Wheel(QPointF p, int delta) {
    if (!Inside(panel_, p) || !scroll_.NeedsBar() || delta == 0) return false;
    // Each event scrolls half the list height (a 400 px list moves 200 px), whatever the delta's
    // size. A negative delta scrolls down.
    const int step = static_cast<int>(list_.height() / 2);
    if (scroll_.ScrollBy(delta < 0 ? step : -step)) Repaint();
    return true;
}

}  // namespace tvx
