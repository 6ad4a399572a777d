// ChannelLists: the records behind the streams page of the side panel (the
// Recent, Favourites and Live tabs) and the list's own state: the current
// tab, the selection, the scroll offset and the Live paging.
//
// The eight record slots keep their numbers (0 favourites shown, 1 all
// favourites, 2 favourites matching the filter, 3 recent shown, 4 unused,
// 5 all recent, 6 Live shown, 7 Live collected). A source slot is copied into
// its shown slot as soon as it changes (an answer is committed when it
// arrives): what is shown never depends on a paint having happened.
//
// Live paging: a search asks for 50 streams from index 0; an answer whose
// array held at least 40 entries (counted before blocked owners and
// unreadable entries are skipped) shows a "Load More" row, which asks for the
// next 50. Every Live request carries a serial; an answer whose serial is not
// the one outstanding (a search the user has since replaced) is dropped, and
// "Load More" is ignored while a Live request is out. Pages accumulate in
// slot 7, so two answers handled back to back never lose one.
//
// The "Load More" row is a row, not a stream: SelectedRecord, PlayableRows
// and the keyboard never hand it out.
//
// Rows are measured once when their slot is committed (RowFace): the short
// name, the name colour, the star count and the texts the painter draws.
//
// UI thread only; no locks (one thread writes and paints).
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "panels/PanelScroll.h"
#include "platform/text/TextFormat.h"
#include "service/Records.h"

namespace tvx {

class LinkCipher;

// What the painter draws for one stream row, worked out when the row arrives.
struct RowFace {
    QString name;         // ShortName of the record's name
    bool recent = false;  // online in the last two days: green name
    QString codeLine;     // "<Code> - <Language>"
    QString views;        // ViewByAll
    QString owner;        // UserName
    QString rateCount;    // RateCount
    int stars = 0;        // 0..5 filled stars
    bool locked = false;  // encrypted link or a password
};

// The star count of an AverageRating text: its leading decimal whole number,
// clamped to 0..5; empty or non-numeric texts give 0.
int StarCount(const QString& averageRating);
// Whether a LastOnline text ("YYYY-MM-DD hh:mm:ss", UTC) falls, by its local
// date, within the two days up to `today` (a day ahead is allowed for the
// service's clock).
bool OnlineLately(const QString& lastOnline, const TextClock& today);
RowFace MakeRowFace(const Channel& record, const TextClock& today);

// One Live search request.
struct LiveQuery {
    int serial = 0;
    QString name;
    int startIndex = 0;
    int maxResult = 0;
};

class ChannelLists {
public:
    enum Slot : int {
        kFavouritesShown = 0,
        kFavouritesAll = 1,
        kFavouritesFiltered = 2,
        kRecentShown = 3,
        kReserved = 4,
        kRecentAll = 5,
        kLiveShown = 6,
        kLiveIncoming = 7,
        kSlots = 8
    };
    enum Tab : int { kRecentTab = 0, kFavouritesTab = 1, kLiveTab = 2 };

    static constexpr int kRowHeight = 60;
    static constexpr int kScrollBarWidth = PanelScroll::kBarWidth;
    static constexpr int kMaxRecent = 15;
    static constexpr int kPageSize = 50;
    static constexpr int kLoadMoreThreshold = kPageSize - 10;

    ChannelLists();

    // ---- Seams -----------------------------------------------------------------
    // Where Live requests go.
    void SetQuerySink(std::function<void(const LiveQuery&)> sink) { querySink_ = std::move(sink); }
    // Whether an owner is blocked by the signed-in user (none: nobody is).
    void SetBlockTest(std::function<bool(std::int64_t userId)> test) { blocked_ = std::move(test); }
    // "Today" for the green names (default: CurrentTextClock at creation).
    void SetToday(const TextClock& today);
    // Serials of Live requests (default: 1, 2, 3, ...).
    void SetSerialSource(std::function<int()> next) { nextSerial_ = std::move(next); }

    // ---- Slots -------------------------------------------------------------------
    const std::vector<Channel>& SlotRecords(int slot) const;
    int Count(int slot) const;
    // Slot shown by the current tab.
    int ShownSlot() const;
    const std::vector<Channel>& Shown() const { return SlotRecords(ShownSlot()); }
    const std::vector<RowFace>& ShownFaces() const;
    // Rows of the current tab, the "Load More" row included.
    int CountShown() const;
    bool IsLoadMoreRow(int row) const;
    bool ShowsLoadMore() const { return tab_ == kLiveTab && hasMore_; }

    // ---- Tab and selection ---------------------------------------------------------
    int Tab() const { return tab_; }
    // Selection and scroll start again.
    void SetTab(int tab);
    int Selected() const { return selected_; }
    void Select(int row);
    void ClearSelection() { selected_ = -1; }
    // A copy of the selected stream (the password left out); nothing for no
    // selection or the "Load More" row.
    std::optional<Channel> SelectedRecord() const;
    // The streams of the current tab without the "Load More" row.
    std::vector<Channel> PlayableRows() const;

    // ---- Live ------------------------------------------------------------------------
    // A new search for `text` (nothing for an empty text): start 0, earlier
    // results cleared, selection and scroll reset.
    bool StartLiveSearch(const QString& text);
    // The next page of the current search; false (nothing sent) without a
    // further page or while a Live request is out.
    bool LoadMore();
    // The search answer (JSON object with a "Streams" array) for the request
    // `serial`. Returns false when it was dropped (superseded or unknown).
    bool OnSearchAnswer(int serial, const std::string& json, const LinkCipher& cipher);
    // The request `serial` failed; the lists stay as they are.
    void OnSearchFailed(int serial);
    bool HasMore() const { return hasMore_; }
    int StartIndex() const { return startIndex_; }
    bool LiveRequestOut() const { return outstanding_ != 0; }
    // Takes every stream of `userId` out of the Live list at once (the owner
    // was just blocked); the selection stays on its stream when that stays.
    // Returns the number of rows removed.
    int RemoveOwner(std::int64_t userId);
    int OutstandingSerial() const { return outstanding_; }
    const QString& LiveQueryText() const { return liveText_; }
    // The current search was answered and left the Live list empty.
    bool LiveSearchFoundNothing() const { return liveAnswered_ && slots_[kLiveShown].empty(); }

    // ---- Favourites --------------------------------------------------------------------
    // The user streams answer: its "FavStreams" become all favourites, the
    // filter shows them all. The caller clears the Favourites search text.
    void OnUserStreamsAnswer(const std::string& json, const LinkCipher& cipher);
    void SetFavourites(std::vector<Channel> records);
    // Favourites whose name contains `text`, case-insensitively (empty: all);
    // selection and scroll reset when the Favourites tab shows.
    void FilterFavourites(const QString& text);
    // Whether any favourite (filtered or not) has this code.
    bool ContainsFavourite(const QString& code) const;

    // ---- Recent --------------------------------------------------------------------------
    // The stored recent streams, newest first (at most 15 kept).
    void SetRecent(std::vector<Channel> records);
    // To the front; a record with the same code moves there; the 16th drops.
    void AddRecent(const Channel& record);
    // Removes the selected row of the Recent tab.
    bool RemoveSelectedRecent();

    // ---- Scrolling (panel-relative pixels) ---------------------------------------------
    // The list's height (the panel's list area).
    void SetHeight(int height);
    int Height() const { return height_; }
    int Scroll() const { return scroll_.Offset(); }
    int ContentHeight() const { return kRowHeight * CountShown(); }
    bool NeedsScrollBar() const { return height_ > 0 && height_ < ContentHeight(); }
    void ScrollBy(int pixels);
    void DragScroll(int dy);
    void JumpScroll(double y);
    // The scroll bar thumb (vertical values panel-relative) for a panel whose
    // right edge is `right`.
    QRectF ThumbRect(double right) const;
    // Row under a panel-relative y (may be out of range).
    int RowAt(double y) const;
    // Up and Down keys: move the selection and keep it in view.
    void KeyUp();
    void KeyDown();

    // Bumped on every change of what the list shows (for layers kept as images).
    std::uint64_t Revision() const { return revision_; }

private:
    // Gives the scroll the shown rows' height and keeps the offset inside it.
    void Clamp();
    void CommitLive();
    void CommitFavourites();
    void CommitRecent();
    void Changed() { ++revision_; }
    std::vector<RowFace> Faces(const std::vector<Channel>& records) const;
    int NextSerial();

    std::vector<Channel> slots_[kSlots];
    std::vector<RowFace> faces_[kSlots];  // for the shown slots 0, 3, 6
    std::function<void(const LiveQuery&)> querySink_;
    std::function<bool(std::int64_t)> blocked_;
    std::function<int()> nextSerial_;
    int serial_ = 0;
    TextClock today_;

    int tab_ = kRecentTab;
    int selected_ = -1;
    // The offset follows the shown rows at every Clamp (a list that shrank
    // keeps its offset until then, as its paging expects).
    PanelScroll scroll_;
    int height_ = 0;
    bool hasMore_ = false;
    bool liveAnswered_ = false;  // the current search has its first answer
    int startIndex_ = 0;
    QString liveText_;
    int liveSerial_ = 0;   // the search the Live list belongs to
    int outstanding_ = 0;  // the Live request out (0: none)
    QString favouriteFilter_;
    std::uint64_t revision_ = 0;
};

}  // namespace tvx
