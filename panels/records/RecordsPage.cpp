/*
 * Shows two lists under one header, the files read from the record folder and the user's streams,
 * each with its own selection and its own PanelScroll, and tab_ decides which of the two the
 * geometry, painting and input work on. Each change of state ends in Repaint, which asks for the
 * thumbnails of the stream rows on screen, calls Changed and then the redraw hook. Playing and
 * deleting go out through the hooks; deletes ask first in a modal box. A row menu is a two-step
 * call: BeginContextMenu keeps the file name or a copy of the channel under the pointer, and
 * ContextCommand later acts on what it kept. SetRect must run before Paint draws anything or a
 * point can hit a row.
 */
#include "panels/records/RecordsPage.h"

#include <QPainter>

#include "assets/ViewAssets.h"
#include "panels/PanelKit.h"
#include "panels/PopupMenus.h"
#include "panels/channels/ChannelRowLook.h"
#include "panels/channels/ChannelRowPainter.h"
#include "platform/MessageBox.h"
#include "platform/text/TextFormat.h"

namespace tvx {

namespace {

// Command ids that the popup menus pass back to ContextCommand; any other id falls through to its
// default case.
constexpr int kPlayFile = 32900, kDeleteFile = 32901;
constexpr int kPlayStream = 32846, kDeleteStream = 32850;

// Builds a rectangle from its left, top, right and bottom edges.
QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

}  // namespace

RecordsPage::RecordsPage(Hooks hooks, QString folder)
    : hooks_(std::move(hooks)), folder_(std::move(folder)) {
    // list_ is still empty at this point, so the Repaint inside Reload asks for no thumbnails.
    Reload();
}

void RecordsPage::Repaint() {
    // Runs before the redraw so the rows about to be painted have their thumbnails requested.
    AskThumbnails();
    Changed();
    if (hooks_.redraw) hooks_.redraw();
}

void RecordsPage::AskThumbnails() {
    if (!hooks_.wantThumbnails || tab_ != kMyStreams || list_.height() <= 0) return;
    // Both partly visible rows count: with an offset of 130 and a list height of 300, first =
    // 130/60 = 2 and last = 430/60 = 7, so rows 2 to 7 are asked for, cut off at the end of the
    // list.
    const int first = streamScroll_.Offset() / kStreamRowHeight;
    const int last = (streamScroll_.Offset() + static_cast<int>(list_.height())) / kStreamRowHeight;
    std::vector<QString> codes;
    for (int i = std::max(0, first); i <= last && i < static_cast<int>(streams_.size()); ++i)
        codes.push_back(streams_[static_cast<std::size_t>(i)].Code);
    if (!codes.empty()) hooks_.wantThumbnails(codes);
}

// ---- Lists ------------------------------------------------------------------------------

void RecordsPage::SelectTab(int tab) {
    // Other values are ignored, and so is the current tab, so clicking it again keeps its
    // selection.
    if ((tab != kMyStreams && tab != kFileRecord) || tab == tab_) return;
    // The list that goes out of sight loses its selection.
    if (tab_ == kFileRecord)
        fileSel_ = -1;
    else
        streamSel_ = -1;
    tab_ = tab;
    Repaint();
}

void RecordsPage::SetFolder(const QString& folder) {
    folder_ = folder;
    // The old offset belongs to the old folder's list, so the new list starts at its top.
    fileScroll_.Reset();
    fileSel_ = -1;
    Reload();
}

void RecordsPage::Reload() {
    // The selection is kept by name, not by index, because the new read can move rows: if "a" is
    // selected at row 0 and a newer recording comes in first, "a" is now row 1 and the selection
    // follows it.
    const QString selected =
        fileSel_ >= 0 ? files_[static_cast<std::size_t>(fileSel_)].name : QString();
    files_ = ReadFileRecords(folder_);
    fileSel_ = -1;
    // An empty name stands for no selection, and the row stays unselected when the file is gone.
    for (std::size_t i = 0; i < files_.size() && !selected.isEmpty(); ++i)
        if (files_[i].name == selected) fileSel_ = static_cast<int>(i);
    UpdateContent();
    Repaint();
}

void RecordsPage::SelectFile(int row) {
    // An out-of-range row clears the selection instead of being clamped.
    fileSel_ = row >= 0 && row < static_cast<int>(files_.size()) ? row : -1;
    Repaint();
}

void RecordsPage::SetStreams(std::vector<Channel> streams) {
    streams_ = std::move(streams);
    // faces_ is rebuilt in step with streams_, because PaintStreams indexes both with the same
    // row. All rows are formatted against one clock reading.
    faces_.clear();
    const TextClock today = CurrentTextClock();
    for (const Channel& c : streams_) faces_.push_back(MakeRowFace(c, today));
    streamSel_ = -1;
    UpdateContent();
    Repaint();
}

void RecordsPage::SelectStream(int row) {
    streamSel_ = row >= 0 && row < static_cast<int>(streams_.size()) ? row : -1;
    Repaint();
}

int RecordsPage::RowCount() const {
    return static_cast<int>(tab_ == kFileRecord ? files_.size() : streams_.size());
}

void RecordsPage::UpdateContent() {
    // Content heights in pixels, for example 12 files give 12 * 40 = 480.
    fileScroll_.SetContent(static_cast<int>(files_.size()) * kFileRowHeight);
    streamScroll_.SetContent(static_cast<int>(streams_.size()) * kStreamRowHeight);
}

// ---- Actions -----------------------------------------------------------------------------

bool RecordsPage::PlayFile(int row) {
    if (row < 0 || row >= static_cast<int>(files_.size())) return false;
    fileSel_ = row;
    // The path is built here because the hook receives a full path, not a row.
    const QString path = folder_ + QLatin1Char('/') + files_[static_cast<std::size_t>(row)].name;
    Repaint();
    if (hooks_.playFile) hooks_.playFile(path);
    return true;
}

void RecordsPage::DeleteSelectedFile() {
    if (fileSel_ < 0 || fileSel_ >= static_cast<int>(files_.size())) return;
    DeleteFile(files_[static_cast<std::size_t>(fileSel_)].name);
}

void RecordsPage::DeleteFile(QString name) {
    // The name and folder as the box opens: the list may be read again while
    // it is open, and only this file may go.
    const QString path = folder_ + QLatin1Char('/') + name;
    const MbResult answer = ShowMessageBox(
        hooks_.boxOwner, QStringLiteral("Do you want to delete this file?"),
        QStringLiteral("Delete File"), MbIcon::Information, MbButtons::OkCancel, IDCANCEL);
    // Cancel, or no delete hook, leaves the file and the list untouched.
    if (answer != IDOK || !hooks_.deleteFile) return;
    if (!hooks_.deleteFile(path)) return;  // refused: the list stays as it is
    for (std::size_t i = 0; i < files_.size(); ++i) {
        // The row is removed only while folder_ is still the folder the path was built from; if
        // SetFolder ran while the box was open, a same-named row of the new folder stays.
        if (files_[i].name != name || path != folder_ + QLatin1Char('/') + name) continue;
        files_.erase(files_.begin() + static_cast<std::ptrdiff_t>(i));
        const int row = static_cast<int>(i);
        // A removed row above the selection moves it up: with row 5 selected and row 2 deleted,
        // the selection becomes row 4.
        if (fileSel_ == row)
            fileSel_ = -1;
        else if (fileSel_ > row)
            --fileSel_;
        break;
    }
    UpdateContent();
    Repaint();
}

void RecordsPage::DeleteSelectedStream() {
    if (streamSel_ < 0 || streamSel_ >= static_cast<int>(streams_.size())) return;
    DeleteStream(streams_[static_cast<std::size_t>(streamSel_)]);
}

void RecordsPage::DeleteStream(const Channel& taken) {
    const Channel record = taken;  // a copy: the list may be replaced while the box is open
    const MbResult answer = ShowMessageBox(
        hooks_.boxOwner, QStringLiteral("Do you want to delete this stream?"),
        QStringLiteral("Delete Stream"), MbIcon::Information, MbButtons::OkCancel, IDCANCEL);
    if (answer != IDOK) return;
    // streams_ is not edited here; the list changes only when SetStreams is called again.
    streamScroll_.ScrollBy(-kStreamRowHeight);
    if (hooks_.deleteStream) hooks_.deleteStream(record);
    Repaint();
}

// ---- Geometry and painting ------------------------------------------------------------------

void RecordsPage::SetRect(const QRectF& sidePanel) {
    panel_ = sidePanel;
    header_ =
        Ltrb(sidePanel.left(), sidePanel.top(), sidePanel.right(), sidePanel.top() + kHeaderHeight);
    // The list starts kListTop (41) below the panel's top, and its bottom is held at least at its
    // top so its height never goes negative.
    const double listTop = sidePanel.top() + kListTop;
    list_ =
        Ltrb(sidePanel.left(), listTop, sidePanel.right(), std::max(listTop, sidePanel.bottom()));
    // Both scrolls get the same height so each list's offset stays valid when the tab switches.
    fileScroll_.SetHeight(static_cast<int>(list_.height()));
    streamScroll_.SetHeight(static_cast<int>(list_.height()));
    AskThumbnails();
}

QRectF RecordsPage::HalfRect(int tab) const {
    // The header is split at its centre: My Streams is the left half and File Record is the right
    // half.
    const double mid = header_.center().x();
    return tab == kMyStreams ? Ltrb(header_.left(), header_.top(), mid, header_.bottom())
                             : Ltrb(mid, header_.top(), header_.right(), header_.bottom());
}

QRectF RecordsPage::RowRect(int row) const {
    // A 13 px strip on the right is left for the scroll bar when one is needed; RowAt leaves out
    // the same strip.
    const double right = Scroll().NeedsBar() ? list_.right() - 13 : list_.right();
    // For example, file row 3 with the list top at 100 and an offset of 50 starts at 100 + 3 * 40
    // - 50 = 170.
    const double top = list_.top() + row * RowHeight() - Scroll().Offset();
    return Ltrb(list_.left(), top, right, top + RowHeight());
}

void RecordsPage::Paint(QPainter& p, const ViewAssets& assets) const {
    // Nothing is drawn before SetRect has given the page a rectangle.
    if (panel_.isEmpty()) return;
    p.save();
    // Header.
    p.setFont(ViewAssets::Font(12));
    p.setPen(colors::kWhite);
    p.drawText(HalfRect(kMyStreams), Qt::AlignCenter, QStringLiteral("My Streams"));
    p.drawText(HalfRect(kFileRecord), Qt::AlignCenter, QStringLiteral("File Record"));
    const double mid = header_.center().x(), middle = header_.center().y();
    const QImage separator = assets.Image(QStringLiteral("separator"));
    const QRectF sep = Ltrb(mid, middle - 8, mid + 1, middle + 8);
    if (!separator.isNull())
        p.drawImage(sep, separator);
    else
        p.fillRect(sep, colors::kWhite);
    // An 84 px wide, 1 px high line centred under the current half, 5 px above the header's
    // bottom.
    const double cx = HalfRect(tab_).center().x();
    p.fillRect(Ltrb(cx - 42, header_.bottom() - 5, cx + 42, header_.bottom() - 4), colors::kWhite);

    // The clip keeps rows that are partly scrolled out from drawing over the header.
    p.setClipRect(list_);
    if (tab_ == kFileRecord)
        PaintFiles(p, assets);
    else
        PaintStreams(p, assets);
    if (Scroll().NeedsBar()) {
        // ThumbRect is relative to the list, so it is moved down by the list's top.
        const QRectF thumb = Scroll().ThumbRect(list_.right()).translated(0, list_.top());
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(rowcolors::kSoft);
        p.drawRoundedRect(thumb, 4, 4);
    }
    p.restore();
}

void RecordsPage::PaintFiles(QPainter& p, const ViewAssets& assets) const {
    p.setFont(ListFont(13));
    if (files_.empty()) {
        p.setPen(rowcolors::kText);
        p.drawText(list_, Qt::AlignCenter, QStringLiteral("No recorded file!"));
        return;
    }
    const QImage icon = assets.Image(QStringLiteral("ico_file_recorded"));
    const QColor selection = assets.SelectionRow();
    for (int i = 0; i < static_cast<int>(files_.size()); ++i) {
        const QRectF row = RowRect(i);
        // Rows above the list are skipped and the loop stops at the first row below it, so only
        // visible rows are drawn.
        if (row.bottom() < list_.top()) continue;
        if (row.top() > list_.bottom()) break;
        // The selected row takes the selection colour; the other rows alternate by index parity.
        p.fillRect(row, i == fileSel_ ? selection : (i % 2 ? rowcolors::kOdd : rowcolors::kEven));
        // A 24 px icon centred 25 px from the row's left edge and centred vertically.
        const QRectF iconRect(row.left() + 25 - 12, row.center().y() - 12, 24, 24);
        if (!icon.isNull()) p.drawImage(iconRect, icon);
        p.setPen(rowcolors::kText);
        p.drawText(Ltrb(row.left() + 50, row.top(), row.right() - 10, row.bottom()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   FileRecordLabel(files_[static_cast<std::size_t>(i)].name));
    }
}

void RecordsPage::PaintStreams(QPainter& p, const ViewAssets& assets) const {
    if (streams_.empty()) {
        p.setFont(ListFont(13));
        p.setPen(rowcolors::kText);
        p.drawText(list_, Qt::AlignCenter, QStringLiteral("No Recent Stream!"));
        return;
    }
    const RowLook look = ChannelRowLook(assets);
    for (int i = 0; i < static_cast<int>(faces_.size()); ++i) {
        const QRectF row = RowRect(i);
        if (row.bottom() < list_.top()) continue;
        if (row.top() > list_.bottom()) break;
        const QColor fill =
            i == streamSel_ ? look.selection : (i % 2 ? rowcolors::kOdd : rowcolors::kEven);
        // Only the cached image is used here; when the hook has nothing, the row is drawn with a
        // null image until a later repaint.
        const QImage thumbnail = hooks_.thumbnail
                                     ? hooks_.thumbnail(streams_[static_cast<std::size_t>(i)].Code)
                                     : QImage();
        PaintChannelRow(p, row, faces_[static_cast<std::size_t>(i)], thumbnail, look, fill);
    }
}

// ---- Pointer and keys -----------------------------------------------------------------------

int RecordsPage::RowAt(QPointF p) const {
    if (!Inside(list_, p)) return -1;
    // The scroll bar strip is not part of any row.
    if (Scroll().NeedsBar() && p.x() >= list_.right() - 13) return -1;
    // For example, y = 250 with the list top at 100, an offset of 40 and file rows of 40 px gives
    // (250 - 100 + 40) / 40 = row 4.
    const int row = static_cast<int>((p.y() - list_.top() + Scroll().Offset()) / RowHeight());
    return row >= 0 && row < RowCount() ? row : -1;
}

int RecordsPage::ContextMenuAt(QPointF p) const {
    const int row = RowAt(p);
    // File Record offers a menu only over a row; My Streams has a row menu and an empty-area menu
    // inside the list; 0 means no menu.
    if (tab_ == kFileRecord) return row >= 0 ? popup::kRecordedFile : 0;
    if (row >= 0) return popup::kMyStreamsRow;
    return Inside(list_, p) ? popup::kMyStreamsEmpty : 0;
}

int RecordsPage::BeginContextMenu(QPointF p) {
    // The previous menu's targets are cleared, so a menu opened away from a row has no file or
    // stream to act on.
    menuFile_.reset();
    menuStream_.reset();
    const int menu = ContextMenuAt(p);
    const int row = RowAt(p);
    if (menu == popup::kRecordedFile) {
        fileSel_ = row;
        // The name is kept instead of the row because the list may be read again before the
        // command arrives.
        menuFile_ = files_[static_cast<std::size_t>(row)].name;
    } else if (menu == popup::kMyStreamsRow) {
        streamSel_ = row;
        menuStream_ = streams_[static_cast<std::size_t>(row)];
    }
    Repaint();
    return menu;
}

void RecordsPage::ContextCommand(int command) {
    switch (command) {
        case kPlayFile:
            if (menuFile_) {
                // The file is found again by name; when it is no longer listed, nothing plays.
                for (std::size_t i = 0; i < files_.size(); ++i)
                    if (files_[i].name == *menuFile_) PlayFile(static_cast<int>(i));
            }
            break;
        case kDeleteFile:
            if (menuFile_) DeleteFile(*menuFile_);
            break;
        case kPlayStream:
            if (menuStream_ && hooks_.playStream) hooks_.playStream(*menuStream_);
            break;
        case kDeleteStream:
            if (menuStream_) DeleteStream(*menuStream_);
            break;
        default:
            break;  // Edit, Rate, Properties, Add Channel read MenuStream()
    }
}

bool RecordsPage::MousePress(QPointF p) {
    if (!Inside(panel_, p)) return false;
    // A header press only remembers its half; the tab switches in MouseRelease when the release
    // lands in that same half.
    pressedHalf_ = -1;
    if (Inside(header_, p)) {
        pressedHalf_ = Inside(HalfRect(kMyStreams), p) ? kMyStreams : kFileRecord;
        return true;
    }
    // A press inside the panel but outside the header and the list is taken and does nothing else.
    if (!Inside(list_, p)) return true;
    const PanelScroll& scroll = Scroll();
    if (scroll.NeedsBar()) {
        const QRectF thumb = scroll.ThumbRect(list_.right()).translated(0, list_.top());
        // The thumb's hit area is widened 2 px to the left and 3 px to the right. A press on the
        // bar's track within 12 px of the right edge jumps there and then drags.
        if (Inside(thumb.adjusted(-2, 0, 3, 0), p)) {
            dragging_ = true;
        } else if (p.x() >= list_.right() - 12) {
            dragging_ = true;
            CurrentScroll().JumpTo(p.y() - list_.top());
        }
    }
    // A press that starts a drag keeps the selection; a press below the last row clears it,
    // because RowAt gives -1 there.
    if (!dragging_) {
        const int row = RowAt(p);
        if (tab_ == kFileRecord)
            fileSel_ = row;
        else
            streamSel_ = row;
    }
    // The starting point for the pixel deltas that MouseMove turns into drag steps.
    lastY_ = p.y();
    Repaint();
    return true;
}

bool RecordsPage::MouseMove(QPointF p) {
    if (!dragging_) return false;
    // The scroll moves by the pointer's vertical travel since the last event, and the page
    // repaints only when DragBy reports a change.
    if (CurrentScroll().DragBy(static_cast<int>(p.y() - lastY_))) Repaint();
    lastY_ = p.y();
    return true;
}

bool RecordsPage::MouseRelease(QPointF p) {
    // Reports whether this release ended a drag or a header press that this page took.
    const bool was = dragging_ || pressedHalf_ >= 0;
    dragging_ = false;
    if (pressedHalf_ >= 0 && Inside(HalfRect(pressedHalf_), p)) SelectTab(pressedHalf_);
    pressedHalf_ = -1;
    return was;
}

bool RecordsPage::MouseDoubleClick(QPointF p) {
    // A double click outside the list is taken only when it is inside the panel.
    if (!Inside(list_, p)) return Inside(panel_, p);
    const int row = RowAt(p);
    if (row < 0) return true;
    if (tab_ == kFileRecord) {
        PlayFile(row);
    } else {
        streamSel_ = row;
        Repaint();
        if (hooks_.playStream) hooks_.playStream(streams_[static_cast<std::size_t>(row)]);
    }
    return true;
}

bool RecordsPage::Wheel(QPointF p, int delta) {
    // Without a scroll bar the wheel is left to others.
    if (!Inside(panel_, p) || !Scroll().NeedsBar() || delta == 0) return false;
    // File Record: half the list's height a notch; My Streams: two rows.
    const int step =
        tab_ == kFileRecord ? static_cast<int>(list_.height() / 2) : 2 * kStreamRowHeight;
    if (CurrentScroll().ScrollBy(delta < 0 ? step : -step)) Repaint();
    return true;
}

bool RecordsPage::Key(int key) {
    const bool files = tab_ == kFileRecord;
    // A reference, so Up and Down change the selection of the shown list itself.
    int& sel = files ? fileSel_ : streamSel_;
    switch (key) {
        case Qt::Key_Left:
            SelectTab(kMyStreams);
            return true;
        case Qt::Key_Right:
            SelectTab(kFileRecord);
            return true;
        case Qt::Key_Up:
            // Up stays put at row 0 or with no selection; Down from no selection (-1) goes to row
            // 0.
            if (sel > 0) --sel;
            break;
        case Qt::Key_Down:
            if (sel + 1 < RowCount()) ++sel;
            break;
        case Qt::Key_Delete:
            if (files)
                DeleteSelectedFile();
            else
                DeleteSelectedStream();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with nothing selected is not taken.
            if (sel < 0) return false;
            if (files)
                PlayFile(sel);
            else if (hooks_.playStream)
                hooks_.playStream(streams_[static_cast<std::size_t>(sel)]);
            return true;
        default:
            return false;
    }
    // Only Up and Down reach this point, and they repaint even when the selection did not move.
    Repaint();
    return true;
}

}  // namespace tvx
