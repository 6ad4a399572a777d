/*
 * Turns pointer, key and text events on the streams page into operations on the channel lists, the
 * per-tab search box and the thumbnail cache, and asks the owner to repaint through the hooks.
 * SetRect lays the panel out as a 36-pixel tab header, a 38-pixel search row and the list below
 * it; until it gives a non-empty rect, Paint draws nothing. Live searches leave through SendQuery
 * tagged with the lists' serial, and their answers return through OnSearchAnswer or
 * OnSearchFailed. Most paths that change the list end by re-asking thumbnails for the rows on
 * screen and repainting, and a timer started at construction repeats the thumbnail check.
 */
#include "panels/channels/ChannelsPage.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

#include "assets/ViewAssets.h"
#include "panels/PopupMenus.h"
#include "panels/channels/ChannelRowLook.h"
#include "panels/channels/ChannelRowPainter.h"
#include "platform/MessageBox.h"
#include "platform/Shell.h"
#include "platform/Timers.h"
#include "service/CatalogueRequests.h"

namespace tvx {

namespace {

// Builds a rectangle from its four edges rather than from QRectF's left, top, width and height;
// for example, Ltrb(0, 36, 200, 74) is 200 wide and 38 high.
QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

// Strictly inside (the "Load More" row's edges belong to its neighbours).
bool StrictlyInside(const QRectF& r, QPointF p) {
    // Every comparison is strict, so for the rect (0,0)-(10,10) the point (0,5) is outside and
    // (1,5) is inside.
    return p.x() > r.left() && p.x() < r.right() && p.y() > r.top() && p.y() < r.bottom();
}

}  // namespace

// guard_ is a bare QObject that serves only as the context and QPointer target for queued calls.
// The timer is owned here, so it is destroyed with the page.
ChannelsPage::ChannelsPage(Hooks hooks)
    : hooks_(std::move(hooks)),
      guard_(std::make_unique<QObject>()),
      thumbnailTimer_(std::make_unique<QTimer>()) {
    // The lists send Live queries, take their serials from NextRequestSerial and test blocked
    // users through these callbacks; without a blocked hook, no user counts as blocked.
    lists_.SetQuerySink([this](const LiveQuery& q) { SendQuery(q); });
    lists_.SetSerialSource([] { return NextRequestSerial(); });
    lists_.SetBlockTest(
        [this](std::int64_t userId) { return hooks_.blocked && hooks_.blocked(userId); });
    // Seeds the Recent tab once from the stored streams; ReloadRecent repeats this later.
    if (hooks_.recent) lists_.SetRecent(hooks_.recent());
    // A stored picture arrives on the service worker: the page is told on
    // the UI thread, while it still exists.
    QPointer<QObject> guard(guard_.get());
    // The inner check of guard runs when the queued call is executed, because the page may have
    // been destroyed after the call was queued.
    thumbnails_.SetStoredHook([this, guard] {
        QMetaObject::invokeMethod(
            guard.data(),
            [this, guard] {
                if (guard) NotifyChanged();
            },
            Qt::QueuedConnection);
    });
    // Every kThumbnailCheckMs (30 s), the rows on screen are looked at again even when no event
    // arrives.
    thumbnailTimer_->setInterval(kThumbnailCheckMs);
    QObject::connect(thumbnailTimer_.get(), &QTimer::timeout, [this] { RefreshThumbnails(); });
    thumbnailTimer_->start();
}

ChannelsPage::~ChannelsPage() = default;

// ---- Geometry and painting ------------------------------------------------------------

void ChannelsPage::SetRect(const QRectF& sidePanel) {
    panel_ = sidePanel;
    const double top = sidePanel.top();
    // The fixed bands are the header at top..top+36, the search row at top+36..top+74, and the
    // list from top+74 down. std::max keeps the list from being inverted: for a panel 60 high, the
    // list has zero height at top+74.
    header_.SetRect(Ltrb(sidePanel.left(), top, sidePanel.right(), top + 36));
    search_.SetRect(Ltrb(sidePanel.left(), top + 36, sidePanel.right(), top + 74));
    listRect_ =
        Ltrb(sidePanel.left(), top + 74, sidePanel.right(), std::max(top + 74, sidePanel.bottom()));
    // The lists need the visible height for scrolling, and a taller list may show rows that need
    // thumbnails.
    lists_.SetHeight(static_cast<int>(listRect_.height()));
    RefreshThumbnails();
}

void ChannelsPage::Paint(QPainter& p, const ViewAssets& assets) const {
    if (panel_.isEmpty()) return;
    header_.Paint(p, assets, lists_.Tab());
    search_.Paint(p, assets);
    PaintChannelList(p, listRect_, lists_, thumbnails_, ChannelRowLook(assets), loadMoreHover_);
}

void ChannelsPage::Repaint() {
    // The redraw hook is optional; without it only Changed() runs.
    Changed();
    if (hooks_.redraw) hooks_.redraw();
}

void ChannelsPage::NotifyChanged() {
    Repaint();
}

void ChannelsPage::RefreshThumbnails() {
    // The visible range comes from the scroll offset, and the last row is inclusive, so a partly
    // shown bottom row counts. If kRowHeight were 40, a scroll of 100 and a height of 200 would
    // give rows 2 through 7, clipped to the rows that exist.
    const std::vector<Channel>& rows = lists_.Shown();
    const int first = lists_.Scroll() / ChannelLists::kRowHeight;
    const int last = (lists_.Scroll() + lists_.Height()) / ChannelLists::kRowHeight;
    std::vector<QString> codes;
    for (int i = std::max(0, first); i <= last && i < static_cast<int>(rows.size()); ++i)
        codes.push_back(rows[static_cast<std::size_t>(i)].Code);
    thumbnails_.Refresh(codes);
}

// ---- Service ----------------------------------------------------------------------------

void ChannelsPage::SetSearchContext(ServiceAddresses addresses, std::string encrypted,
                                    std::string deviceId) {
    addresses_ = std::move(addresses);
    encrypted_ = std::move(encrypted);
    deviceId_ = std::move(deviceId);
}

void ChannelsPage::SetThumbnailRequester(std::function<void(const std::string&)> requester) {
    thumbnails_.SetRequester(std::move(requester));
    RefreshThumbnails();
}

void ChannelsPage::SendQuery(const LiveQuery& q) {
    if (!sink_) return;  // no service yet: nothing would answer
    // The searching status is switched on before the request leaves; OnSearchAnswer or
    // OnSearchFailed switches it off for the matching serial.
    if (hooks_.searching) hooks_.searching(true);
    // The request carries the query's text, start index and page size together with the context
    // set by SetSearchContext.
    ServiceRequest request =
        SearchStreams(addresses_, 1, q.name, q.startIndex, q.maxResult, encrypted_, deviceId_);
    // The query's serial travels with the request, so the answer can be matched to the lists'
    // outstanding search.
    request.serial = q.serial;
    sink_(std::move(request));
}

void ChannelsPage::OnSearchAnswer(int serial, const std::string& json) {
    // When the lists reject the answer, the searching status, hover and view are left as they
    // were.
    if (!lists_.OnSearchAnswer(serial, json, cipher_ ? *cipher_ : noCipher_)) return;
    if (hooks_.searching) hooks_.searching(false);
    // A new page of results may remove the Load More row, so a hover flag left over from it is
    // dropped.
    if (!lists_.ShowsLoadMore()) loadMoreHover_ = false;
    RefreshThumbnails();
    Repaint();
}

void ChannelsPage::OnSearchFailed(int serial) {
    // A failure for any serial other than the outstanding one is ignored, so an old request cannot
    // end the status of a newer search.
    if (serial != lists_.OutstandingSerial()) return;
    lists_.OnSearchFailed(serial);
    if (hooks_.searching) hooks_.searching(false);
}

void ChannelsPage::OnUserStreamsAnswer(const std::string& json) {
    lists_.OnUserStreamsAnswer(json, cipher_ ? *cipher_ : noCipher_);
    // The favourite button turns on only when a stream is playing and its code is among the
    // favourites just loaded.
    const QString playing = hooks_.playingCode ? hooks_.playingCode() : QString();
    if (hooks_.favouriteShown)
        hooks_.favouriteShown(!playing.isEmpty() && lists_.ContainsFavourite(playing));
    // The Favourites search text starts again empty.
    if (search_.Tab() == ChannelLists::kFavouritesTab) {
        search_.Box().SetText(QString());
    } else {
        // The box holds only the current tab's text. To empty the Favourites text from another
        // tab, the page switches the box to Favourites, clears it and switches back, so the
        // current tab's text survives. The lists' tab is not changed.
        const int tab = search_.Tab();
        search_.SwitchTab(tab, ChannelLists::kFavouritesTab);
        search_.Box().SetText(QString());
        search_.SwitchTab(ChannelLists::kFavouritesTab, tab);
    }
    RefreshThumbnails();
    Repaint();
}

// ---- Recent ------------------------------------------------------------------------------

void ChannelsPage::ReloadRecent() {
    if (hooks_.recent) lists_.SetRecent(hooks_.recent());
    RefreshThumbnails();
    Repaint();
}

void ChannelsPage::AddToRecent(const Channel& record) {
    // AddRecent puts the record at the front, and SyncRecent then hands the whole list to the
    // owner to keep and save.
    lists_.AddRecent(record);
    SyncRecent();
    RefreshThumbnails();
    Repaint();
}

void ChannelsPage::SyncRecent() {
    // The whole recent list is handed over, not only the rows shown under the current filter.
    if (hooks_.recentChanged) hooks_.recentChanged(lists_.SlotRecords(ChannelLists::kRecentAll));
}

// ---- Actions --------------------------------------------------------------------------------

void ChannelsPage::SelectTab(int tab) {
    // An out-of-range tab or the current tab does nothing. The box is switched before SetTab
    // because it takes the old tab from lists_.Tab().
    if (tab < 0 || tab > 2 || tab == lists_.Tab()) return;
    search_.SwitchTab(lists_.Tab(), tab);
    lists_.SetTab(tab);
    // The new tab may have no Load More row, so a hover flag from the old one is dropped.
    loadMoreHover_ = false;
    RefreshThumbnails();
    Repaint();
}

bool ChannelsPage::PlayRow(int row) {
    // Taken by value, so the listed hook receives exactly the rows that `row` indexed, even if
    // Select or later hooks change the shown list.
    const std::vector<Channel> rows = lists_.PlayableRows();
    if (row < 0 || row >= static_cast<int>(rows.size())) return false;
    // The record as it is now: the open waits for the engine, and answers
    // handled meanwhile may change the list.
    const Channel record = rows[static_cast<std::size_t>(row)];
    const bool recentTab = lists_.Tab() == ChannelLists::kRecentTab;
    // The row is selected even when it will not play, for example an encrypted one. On Recent, the
    // play hook indexes the recent streams, so they are synced first; other tabs hand their
    // snapshot through listed.
    lists_.Select(row);
    if (recentTab)
        SyncRecent();  // what the row indexes
    else if (hooks_.listed)
        hooks_.listed(rows, row);
    // An encrypted record goes to the decrypt hook instead. It is neither played nor added to
    // Recent, and the call returns false.
    if (record.EncryptedPassword == 1) {
        if (decrypt_) decrypt_(record);
        return false;
    }
    // Recent gains the record only after the play hook reports an open, so a failed open leaves
    // its order unchanged.
    if (!hooks_.play || !hooks_.play(row, recentTab)) return false;
    lists_.AddRecent(record);
    SyncRecent();
    // The favourite button looks in every favourite, not only the shown ones.
    if (hooks_.favouriteShown) hooks_.favouriteShown(lists_.ContainsFavourite(record.Code));
    Repaint();
    return true;
}

void ChannelsPage::DeleteSelected() {
    // With nothing selected, nothing happens.
    if (const std::optional<Channel> record = lists_.SelectedRecord()) DeleteRecord(*record);
}

void ChannelsPage::DeleteRecord(const Channel& record) {
    // Recent rows are removed without confirmation; Favourites rows ask first, and Live rows are
    // never deleted.
    if (lists_.Tab() == ChannelLists::kRecentTab) {
        // By code: the row may have moved since the record was taken.
        const std::vector<Channel>& recent = lists_.SlotRecords(ChannelLists::kRecentAll);
        // Only the first recent stream with the same code is removed. If none matches, nothing
        // happens.
        for (std::size_t i = 0; i < recent.size(); ++i) {
            if (recent[i].Code != record.Code) continue;
            lists_.Select(static_cast<int>(i));
            if (lists_.RemoveSelectedRecent()) {
                SyncRecent();
                Repaint();
            }
            return;
        }
        return;
    }
    if (lists_.Tab() != ChannelLists::kFavouritesTab) return;
    // Acts on the record taken before the box opened.
    const MbResult answer = ShowMessageBox(
        hooks_.boxOwner, QStringLiteral("Do you want to delete this stream?"),
        QStringLiteral("Delete Stream"), MbIcon::Information, MbButtons::OkCancel, IDCANCEL);
    // Only OK acts, and the lists are not touched here; removal is left to the hook.
    if (answer == IDOK && removeFavourite_) removeFavourite_(record);
}

bool ChannelsPage::PlayRecord(const Channel& record) {
    // The first shown row with the same code is played.
    const std::vector<Channel>& rows = lists_.Shown();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Code == record.Code) return PlayRow(static_cast<int>(i));
    return false;  // gone meanwhile
}

int ChannelsPage::BeginContextMenu(QPointF p) {
    // Cleared first, so a menu that does not open on a row leaves MenuRecord empty.
    menuRecord_.reset();
    // A right click in the search row focuses the box and opens the text menu, not a row menu.
    if (Inside(search_.Rect(), p)) {
        search_.Box().Focus();
        if (hooks_.startCaret) hooks_.startCaret();
        Repaint();
        return popup::kTextBox;
    }
    const int menu = ContextMenuAt(p);
    if (menu == 0) return 0;
    // The row under the pointer is selected so that the kept record is that row's. When no record
    // results, no menu opens.
    lists_.Select(RowAt(p));
    menuRecord_ = lists_.SelectedRecord();
    Repaint();
    return menuRecord_ ? menu : 0;
}

void ChannelsPage::ContextCommand(int command) {
    constexpr int kPasteCommand = 57637;
    constexpr int kPlayLive = 32860, kPlayRecent = 32876, kDeleteRecent = 32879;
    // Pasting goes through Paste, so it is ignored unless the box is focused.
    if (command == kPasteCommand) {
        Paste(ClipboardText());
        return;
    }
    // A copy, so playing or deleting acts on the row the menu opened on, even if the selection
    // moves meanwhile.
    const std::optional<Channel> record = menuRecord_;
    if (!record) return;
    switch (command) {
        case kPlayLive:
        case kPlayRecent:
            PlayRecord(*record);
            break;
        case kDeleteRecent:
            DeleteRecord(*record);
            break;
        default:
            break;  // the dialogs' commands read MenuRecord()
    }
}

// ---- Search box ----------------------------------------------------------------------------

void ChannelsPage::AfterEdit(int tab) {
    // Favourites are filtered on each edit. Recent drops its selection and scrolls to the top.
    // Live does nothing until Enter.
    if (tab == ChannelLists::kFavouritesTab) {
        lists_.FilterFavourites(search_.Box().Text());
    } else if (tab == ChannelLists::kRecentTab) {
        lists_.ClearSelection();
        // Scrolling by minus the offset brings it to zero; for example, at 120 it scrolls by -120.
        lists_.ScrollBy(-lists_.Scroll());
    }
    RefreshThumbnails();
}

void ChannelsPage::EnterPressed() {
    const int tab = lists_.Tab();
    // Only Enter starts a Live search; on the other tabs Enter re-applies the edit handling.
    if (tab == ChannelLists::kLiveTab) {
        lists_.StartLiveSearch(search_.Box().Text());
        loadMoreHover_ = false;
    } else {
        AfterEdit(tab);
    }
}

void ChannelsPage::ClearPressed() {
    // A clear counts only when it changed the text. On Live, clearing never starts a search.
    const bool had = search_.Box().Clear() == TextBox::Effect::Edited;
    if (had && lists_.Tab() != ChannelLists::kLiveTab) AfterEdit(lists_.Tab());
}

bool ChannelsPage::CaretTick() {
    // Only the search row is redrawn for a caret blink; the return value tells the caller whether
    // the caret keeps running.
    const bool running = search_.Box().CaretTick();
    Changed();
    if (hooks_.redrawRect) hooks_.redrawRect(search_.Rect().toAlignedRect());
    return running;
}

void ChannelsPage::ClearTextFocus() {
    if (!search_.Box().Focused()) return;
    search_.Box().Unfocus();
    Repaint();
}

bool ChannelsPage::Text(const QString& text) {
    // When unfocused, the text is not consumed. Otherwise the page repaints even for an insert
    // that changed nothing.
    if (!search_.Box().Focused()) return false;
    if (search_.Box().Insert(text) == TextBox::Effect::Edited) AfterEdit(lists_.Tab());
    Repaint();
    return true;
}

bool ChannelsPage::Paste(const QString& text) {
    if (!search_.Box().Focused()) return false;
    search_.Box().Paste(text);  // no filtering until the next key
    Repaint();
    return true;
}

bool ChannelsPage::SelectAll() {
    if (!search_.Box().Focused()) return false;
    search_.Box().SelectAll();
    Repaint();
    return true;
}

bool ChannelsPage::Key(int key) {
    TextBox& box = search_.Box();
    // While the box is focused, Down leaves the box and Up still moves the list selection. Any key
    // not listed is left to the caller.
    if (box.Focused()) {
        switch (key) {
            case Qt::Key_Backspace:
                if (box.Backspace() == TextBox::Effect::Edited) AfterEdit(lists_.Tab());
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                EnterPressed();
                break;
            case Qt::Key_Escape:
                if (box.Escape() == TextBox::Effect::Edited) AfterEdit(lists_.Tab());
                break;
            case Qt::Key_Down:
                box.Unfocus();
                break;
            case Qt::Key_Up:
                lists_.KeyUp();
                break;
            case Qt::Key_Delete:
            case Qt::Key_Left:
            case Qt::Key_Right:
                break;  // the box's own keys
            default:
                return false;
        }
        Repaint();
        return true;
    }
    switch (key) {
        case Qt::Key_Left:
            // The tab index is clamped, so Left on tab 0 asks for tab 0, which SelectTab ignores.
            // These keys return before the common repaint because SelectTab repaints only on a
            // change.
            SelectTab(std::max(0, lists_.Tab() - 1));
            return true;
        case Qt::Key_Right:
            SelectTab(std::min(2, lists_.Tab() + 1));
            return true;
        case Qt::Key_Up:
            lists_.KeyUp();
            break;
        case Qt::Key_Down:
            lists_.KeyDown();
            break;
        case Qt::Key_Delete:
            DeleteSelected();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter with no selection is not consumed.
            if (lists_.Selected() < 0) return false;
            PlayRow(lists_.Selected());
            break;
        default:
            return false;
    }
    RefreshThumbnails();
    Repaint();
    return true;
}

// ---- Pointer ------------------------------------------------------------------------------------

bool ChannelsPage::OnLoadMore(QPointF p) const {
    if (!lists_.ShowsLoadMore()) return false;
    // The Load More row is the last shown row, placed by its index minus the scroll. If kRowHeight
    // were 40, row 5 at scroll 60 would start 140 below the list's top.
    const int row = lists_.CountShown() - 1;
    const double top = listRect_.top() + row * ChannelLists::kRowHeight - lists_.Scroll();
    // The 13-pixel scroll bar strip is excluded. The intersection keeps only the part of a partly
    // scrolled-out row that is visible.
    const double right = lists_.NeedsScrollBar() ? listRect_.right() - 13 : listRect_.right();
    const QRectF r = Ltrb(listRect_.left(), top, right, top + ChannelLists::kRowHeight);
    return StrictlyInside(r.intersected(listRect_), p);
}

int ChannelsPage::RowAt(QPointF p) const {
    if (!Inside(listRect_, p)) return -1;
    // The scroll bar strip belongs to no row.
    if (lists_.NeedsScrollBar() && p.x() >= listRect_.right() - 13) return -1;
    const int row = lists_.RowAt(p.y() - listRect_.top());
    return row >= 0 && row < lists_.CountShown() ? row : -1;
}

int ChannelsPage::ContextMenuAt(QPointF p) const {
    const int row = RowAt(p);
    // The Load More row and empty space get no menu. Live rows get the Live menu, and Recent and
    // Favourites share the other.
    if (row < 0 || lists_.IsLoadMoreRow(row)) return 0;
    return lists_.Tab() == ChannelLists::kLiveTab ? popup::kLiveRow : popup::kRecentRow;
}

bool ChannelsPage::PressList(QPointF p) {
    // A Load More press returns before pressed_ is set, so it never starts a drag.
    if (OnLoadMore(p)) {
        lists_.LoadMore();
        return true;
    }
    const double y = p.y() - listRect_.top();
    if (lists_.NeedsScrollBar()) {
        const QRectF thumb = lists_.ThumbRect(listRect_.right()).translated(0, listRect_.top());
        // The thumb hit area is widened by 2 pixels on the left and 3 on the right. A press on the
        // thumb only starts a drag, while a press elsewhere in the track first jumps the scroll
        // there.
        if (Inside(thumb.adjusted(-2, 0, 3, 0), p)) {
            thumbDrag_ = true;
        } else if (p.x() >= listRect_.right() - 12) {
            thumbDrag_ = true;
            lists_.JumpScroll(y);
        } else {
            const int row = lists_.RowAt(y);
            lists_.Select(row);
            rowPress_ = lists_.Selected() >= 0;
        }
    } else {
        const int row = lists_.RowAt(y);
        lists_.Select(row < lists_.CountShown() ? row : -1);
        rowPress_ = lists_.Selected() >= 0;
    }
    // pressed_ and lastY_ begin the drag that MouseMove continues.
    pressed_ = true;
    lastY_ = p.y();
    return true;
}

bool ChannelsPage::MousePress(QPointF p) {
    // A press outside the panel only drops the box's focus and is not consumed.
    if (!Inside(panel_, p)) {
        if (search_.Box().Focused()) {
            search_.Box().Unfocus();
            Repaint();
        }
        return false;
    }
    // Reset on every press inside the panel, so a release cannot select a tab pressed before.
    pressedTab_ = -1;
    if (Inside(search_.Rect(), p)) {
        // The clear icon empties a non-empty text, and the box is focused either way.
        if (search_.OnClearIcon(p) && !search_.Box().Text().isEmpty()) ClearPressed();
        search_.Box().Focus();
        if (hooks_.startCaret) hooks_.startCaret();
        Repaint();
        return true;
    }
    search_.Box().Unfocus();
    if (Inside(header_.Rect(), p)) {
        // Pressing a tab only records it; MouseRelease selects it.
        pressedTab_ = header_.TabAt(p);
    } else if (Inside(listRect_, p)) {
        PressList(p);
        RefreshThumbnails();
    }
    Repaint();
    return true;
}

bool ChannelsPage::MouseMove(QPointF p) {
    bool changed = false;
    const bool hover = OnLoadMore(p);
    if (hover != loadMoreHover_) {
        loadMoreHover_ = hover;
        // Entering the row drops a selection on it.
        if (hover && lists_.IsLoadMoreRow(lists_.Selected())) lists_.ClearSelection();
        changed = true;
    }
    if (pressed_) {
        if (thumbDrag_) {
            const int before = lists_.Scroll();
            // The lists get the pointer's movement since the last event. Only an actual scroll
            // change counts, so dragging past the end changes nothing.
            lists_.DragScroll(static_cast<int>(p.y() - lastY_));
            changed |= lists_.Scroll() != before;
        } else if (rowPress_) {
            const int row = RowAt(p);
            // A pressed row drag moves the selection along, but never onto the Load More row.
            if (row >= 0 && row != lists_.Selected() && !lists_.IsLoadMoreRow(row)) {
                lists_.Select(row);
                changed = true;
            }
        }
        lastY_ = p.y();
    }
    if (changed) {
        RefreshThumbnails();
        Repaint();
    }
    // The move is consumed while a press lasts, even outside the panel, so a drag keeps going.
    return pressed_ || Inside(panel_, p);
}

bool ChannelsPage::MouseRelease(QPointF p) {
    const bool was = pressed_ || pressedTab_ >= 0;
    pressed_ = thumbDrag_ = rowPress_ = false;
    if (pressedTab_ >= 0) {
        const int tab = header_.TabAt(p);
        // A tab is selected only when the release lands on the same tab that was pressed.
        if (tab == pressedTab_) SelectTab(tab);
        pressedTab_ = -1;
    }
    return was;
}

bool ChannelsPage::MouseDoubleClick(QPointF p) {
    // Outside the list, the double click is consumed only if it lands inside the panel.
    if (!Inside(listRect_, p)) return Inside(panel_, p);
    if (OnLoadMore(p)) return true;  // never played (and a double click is one press)
    const int row = RowAt(p);
    if (row < 0 || lists_.IsLoadMoreRow(row)) return true;
    PlayRow(row);
    return true;
}

bool ChannelsPage::Wheel(QPointF p, int delta) {
    if (!Inside(panel_, p) || !lists_.NeedsScrollBar() || delta == 0) return false;
    // Only the sign of delta matters: a negative delta scrolls down two rows and a positive one
    // scrolls up two rows, so -120 and -15 act alike.
    lists_.ScrollBy(delta < 0 ? 2 * ChannelLists::kRowHeight : -2 * ChannelLists::kRowHeight);
    RefreshThumbnails();
    Repaint();
    return true;
}

}  // namespace tvx
