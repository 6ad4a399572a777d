/*
 * Keeps the stream records of the Recent, Favourites and Live tabs in numbered slots and turns
 * each shown slot into painter-ready RowFace values. Every change writes a source slot (all
 * favourites, filtered favourites, all recent or incoming Live). A Commit method then copies that
 * slot into its shown slot, rebuilds its faces, re-clamps the scroll when that tab is current and
 * bumps the revision. Live requests go out through the query sink with a serial, and only the
 * answer or failure matching outstanding_ is taken; taking it clears outstanding_ so LoadMore may
 * send again. Selection, scrolling and the keys all measure against the current tab's shown slot
 * in rows of kRowHeight pixels.
 */
#include "panels/channels/ChannelLists.h"

#include <QDate>
#include <algorithm>

#include "platform/json/JsonText.h"
#include "service/CatalogueRequests.h"
#include "service/LinkCipher.h"
#include "service/ServiceRequest.h"

namespace tvx {

// ---- Row faces ------------------------------------------------------------------

int StarCount(const QString& averageRating) {
    // Only a leading sign and the ASCII digits right after it are read: "4.7" gives 4, "+3" gives
    // 3, "-2" or "abc" give 0, and "12" gives 5.
    const QString text = averageRating.trimmed();
    int i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int value = 0;
    bool digits = false;
    // The unicode() < 128 test keeps out digits of other scripts that isDigit would accept.
    for (; i < text.size() && text[i].isDigit() && text[i].unicode() < 128; ++i) {
        digits = true;
        // Capping at 1000 keeps a long run of digits from overflowing int; the result is clamped
        // to 5 anyway.
        value = std::min(value * 10 + (text[i].unicode() - '0'), 1000);
    }
    if (!digits || negative) return 0;
    return std::clamp(value, 0, 5);
}

bool OnlineLately(const QString& lastOnline, const TextClock& today) {
    // A full service time (UTC) counts by its local date; a bare date as it is.
    const QDate day =
        QDate::fromString(LocalTimeText(lastOnline).left(10), QStringLiteral("yyyy-MM-dd"));
    // LocalTimeText turns a UTC service time into local time, and left(10) keeps its date part, so
    // a bare date parses as it is.
    const QDate now(today.year, today.month, today.day);
    if (!day.isValid() || !now.isValid()) return false;
    const qint64 age = day.daysTo(now);
    // The age runs from -1 (one day ahead, for the service's clock) to 2: a record seen two days
    // before today is recent, one seen three days before is not.
    return age >= -1 && age <= 2;
}

RowFace MakeRowFace(const Channel& record, const TextClock& today) {
    RowFace face;
    face.name = ShortName(record.Name);
    face.recent = OnlineLately(record.LastOnline, today);
    face.codeLine = record.Code + QStringLiteral(" - ") + record.Language;
    face.views = record.ViewByAll;
    face.owner = record.UserName;
    face.rateCount = record.RateCount;
    face.stars = StarCount(record.AverageRating);
    // Either flag locks the row: a record with an encrypted password marker or any plain password
    // text draws the lock.
    face.locked = record.EncryptedPassword == 1 || !record.Password.isEmpty();
    return face;
}

// ---- ChannelLists -------------------------------------------------------------------

ChannelLists::ChannelLists() : today_(CurrentTextClock()) {}

// Rebuilding the faces of the three shown slots is needed because each face's recent flag was
// worked out against the old today_.
void ChannelLists::SetToday(const TextClock& today) {
    today_ = today;
    for (int slot : {kFavouritesShown, kRecentShown, kLiveShown})
        faces_[slot] = Faces(slots_[slot]);
    Changed();
}

int ChannelLists::NextSerial() {
    // A serial source set through SetSerialSource replaces the built-in counter, which otherwise
    // gives 1, 2, 3 and never 0.
    if (nextSerial_) return nextSerial_();
    return ++serial_;
}

const std::vector<Channel>& ChannelLists::SlotRecords(int slot) const {
    static const std::vector<Channel> kNone;
    // Any slot outside 0..kSlots-1 gets a shared empty vector, so callers may pass an unchecked
    // index.
    return slot >= 0 && slot < kSlots ? slots_[slot] : kNone;
}

int ChannelLists::Count(int slot) const {
    return static_cast<int>(SlotRecords(slot).size());
}

int ChannelLists::ShownSlot() const {
    switch (tab_) {
        case kFavouritesTab:
            return kFavouritesShown;
        case kLiveTab:
            return kLiveShown;
        default:
            return kRecentShown;
    }
}

const std::vector<RowFace>& ChannelLists::ShownFaces() const {
    return faces_[ShownSlot()];
}

int ChannelLists::CountShown() const {
    // The extra row counts the "Load More" row, which sits after the last Live stream.
    return Count(ShownSlot()) + (ShowsLoadMore() ? 1 : 0);
}

bool ChannelLists::IsLoadMoreRow(int row) const {
    // Only the Live tab shows the "Load More" row, so its index is the Live shown count: with 50
    // streams it is row 50.
    return ShowsLoadMore() && row == Count(kLiveShown);
}

std::vector<RowFace> ChannelLists::Faces(const std::vector<Channel>& records) const {
    std::vector<RowFace> faces;
    faces.reserve(records.size());
    for (const Channel& r : records) faces.push_back(MakeRowFace(r, today_));
    return faces;
}

void ChannelLists::CommitLive() {
    slots_[kLiveShown] = slots_[kLiveIncoming];
    faces_[kLiveShown] = Faces(slots_[kLiveShown]);
    // The selection is not touched here; StartLiveSearch and RemoveOwner reset it themselves.
    if (tab_ == kLiveTab) Clamp();
    Changed();
}

void ChannelLists::CommitFavourites() {
    slots_[kFavouritesShown] = slots_[kFavouritesFiltered];
    faces_[kFavouritesShown] = Faces(slots_[kFavouritesShown]);
    if (tab_ == kFavouritesTab) {
        // A filter or reload that shrank the list past the selected row drops the selection rather
        // than leaving it on a row that no longer exists.
        if (selected_ >= CountShown()) selected_ = -1;
        Clamp();
    }
    Changed();
}

void ChannelLists::CommitRecent() {
    slots_[kRecentShown] = slots_[kRecentAll];
    faces_[kRecentShown] = Faces(slots_[kRecentShown]);
    if (tab_ == kRecentTab) {
        if (selected_ >= CountShown()) selected_ = -1;
        Clamp();
    }
    Changed();
}

// ---- Tab and selection -------------------------------------------------------------------

void ChannelLists::SetTab(int tab) {
    // A tab outside kRecentTab..kLiveTab leaves the tab, selection and scroll unchanged.
    if (tab < kRecentTab || tab > kLiveTab) return;
    tab_ = tab;
    scroll_.Reset();
    selected_ = -1;
    Changed();
}

void ChannelLists::Select(int row) {
    // Any row outside the counted rows, the "Load More" row excepted, becomes no selection; an
    // unchanged selection bumps no revision.
    const int next = row >= 0 && row < CountShown() ? row : -1;
    if (next == selected_) return;
    selected_ = next;
    Changed();
}

std::optional<Channel> ChannelLists::SelectedRecord() const {
    const std::vector<Channel>& shown = Shown();
    if (selected_ < 0 || selected_ >= static_cast<int>(shown.size())) return std::nullopt;
    // The index is checked against the streams only, so selecting the "Load More" row yields
    // nothing here.
    return shown[static_cast<std::size_t>(selected_)].PublicCopy();
}

std::vector<Channel> ChannelLists::PlayableRows() const {
    return Shown();
}

// ---- Live ----------------------------------------------------------------------------------

bool ChannelLists::StartLiveSearch(const QString& text) {
    // Setting outstanding_ to the new serial below is what makes a still-running older request's
    // answer be dropped in OnSearchAnswer.
    if (text.isEmpty()) return false;
    liveText_ = text;
    startIndex_ = 0;
    hasMore_ = false;  // no lone "Load More" row while the new search runs
    liveAnswered_ = false;
    liveSerial_ = NextSerial();
    outstanding_ = liveSerial_;
    // Clearing the incoming slot and committing it empties the shown Live list at once, before any
    // answer comes.
    slots_[kLiveIncoming].clear();
    CommitLive();
    if (tab_ == kLiveTab) {
        selected_ = -1;
        scroll_.Reset();
    }
    if (querySink_) querySink_(LiveQuery{liveSerial_, liveText_, startIndex_, kPageSize});
    return true;
}

bool ChannelLists::LoadMore() {
    // Only one Live request is out at a time, so pages arrive in order and each is appended once.
    if (!hasMore_ || outstanding_ != 0 || liveText_.isEmpty()) return false;
    // Each further page starts kPageSize later: the second asks from 50, the third from 100.
    startIndex_ += kPageSize;
    outstanding_ = NextSerial();
    if (querySink_) querySink_(LiveQuery{outstanding_, liveText_, startIndex_, kPageSize});
    return true;
}

bool ChannelLists::OnSearchAnswer(int serial, const std::string& json, const LinkCipher& cipher) {
    // Serial 0 never matches, since outstanding_ is 0 exactly when no request is out.
    if (serial == 0 || serial != outstanding_) return false;
    outstanding_ = 0;
    const std::optional<Json::Value> answer = ParseJsonText(json);
    if (!answer || !answer->isObject() || !AnswerSucceeded(*answer)) {
        // Refused or unreadable: the lists stay as they are.
        if (startIndex_ > 0 && hasMore_) startIndex_ -= kPageSize;
        return true;
    }
    const Json::Value& array = (*answer)["Streams"];
    // The entries are counted before blocked owners are skipped, so an array of 45 with 10 blocked
    // still offers "Load More" (45 is at least 40).
    const int entries = array.isArray() ? static_cast<int>(array.size()) : 0;
    for (Channel& record : ReadStreamArray(array, cipher)) {
        if (blocked_ && blocked_(record.UserId)) continue;
        // Appending to the incoming slot keeps earlier pages; only StartLiveSearch clears it.
        slots_[kLiveIncoming].push_back(std::move(record));
    }
    hasMore_ = entries >= kLoadMoreThreshold;
    liveAnswered_ = true;
    CommitLive();
    return true;
}

void ChannelLists::OnSearchFailed(int serial) {
    if (serial == 0 || serial != outstanding_) return;
    outstanding_ = 0;
    // A failed further page is asked again from the same place by the next
    // "Load More".
    if (startIndex_ > 0 && hasMore_) startIndex_ -= kPageSize;
}

int ChannelLists::RemoveOwner(std::int64_t userId) {
    std::vector<Channel>& live = slots_[kLiveIncoming];
    // The selected stream is read before the erase, while the shown Live slot still holds the old
    // rows, so it can be found again afterwards.
    const std::optional<Channel> selected =
        tab_ == kLiveTab ? SelectedRecord() : std::optional<Channel>();
    const std::size_t before = live.size();
    std::erase_if(live, [userId](const Channel& r) { return r.UserId == userId; });
    const int removed = static_cast<int>(before - live.size());
    if (removed == 0) return 0;
    CommitLive();
    if (tab_ == kLiveTab) {
        selected_ = -1;
        if (selected && selected->UserId != userId) {
            // The selection moves to the row with the old selected stream's code; if that stream's
            // owner was the one removed, no row is selected.
            for (std::size_t i = 0; i < live.size(); ++i)
                if (live[i].Code == selected->Code) selected_ = static_cast<int>(i);
        }
    }
    return removed;
}

// ---- Favourites -------------------------------------------------------------------------------

void ChannelLists::OnUserStreamsAnswer(const std::string& json, const LinkCipher& cipher) {
    const std::optional<Json::Value> answer = ParseJsonText(json);
    if (!answer || !answer->isObject() || !AnswerSucceeded(*answer)) return;
    // A refused or unreadable answer returns above and leaves the favourites unchanged.
    SetFavourites(ReadStreamArray((*answer)["FavStreams"], cipher));
}

void ChannelLists::SetFavourites(std::vector<Channel> records) {
    slots_[kFavouritesAll] = std::move(records);
    // The filter is reset to empty, so every favourite is shown after a reload.
    FilterFavourites(QString());
}

void ChannelLists::FilterFavourites(const QString& text) {
    favouriteFilter_ = text;
    std::vector<Channel>& filtered = slots_[kFavouritesFiltered];
    filtered.clear();
    for (const Channel& r : slots_[kFavouritesAll])
        if (text.isEmpty() || r.Name.contains(text, Qt::CaseInsensitive)) filtered.push_back(r);
    if (tab_ == kFavouritesTab) {
        selected_ = -1;
        scroll_.Reset();
    }
    CommitFavourites();
}

bool ChannelLists::ContainsFavourite(const QString& code) const {
    const std::vector<Channel>& all = slots_[kFavouritesAll];
    return std::any_of(all.begin(), all.end(), [&](const Channel& r) { return r.Code == code; });
}

// ---- Recent
// --------------------------------------------------------------------------------------

void ChannelLists::SetRecent(std::vector<Channel> records) {
    // Only the first kMaxRecent records are kept; the list is newest first, so the oldest are
    // dropped.
    if (records.size() > static_cast<std::size_t>(kMaxRecent)) records.resize(kMaxRecent);
    slots_[kRecentAll] = std::move(records);
    CommitRecent();
}

void ChannelLists::AddRecent(const Channel& record) {
    std::vector<Channel>& recent = slots_[kRecentAll];
    // Removing any record with the same code first means a stream appears once: adding one already
    // present moves it to the front and keeps the count, while adding a new one to a full list of
    // 15 drops the 15th.
    std::erase_if(recent, [&](const Channel& r) { return r.Code == record.Code; });
    recent.insert(recent.begin(), record);
    if (recent.size() > static_cast<std::size_t>(kMaxRecent)) recent.resize(kMaxRecent);
    CommitRecent();
}

bool ChannelLists::RemoveSelectedRecent() {
    std::vector<Channel>& recent = slots_[kRecentAll];
    if (tab_ != kRecentTab || selected_ < 0 || selected_ >= static_cast<int>(recent.size()))
        return false;
    // selected_ can index the full recent list directly because the shown Recent slot is always an
    // unfiltered copy of it.
    recent.erase(recent.begin() + selected_);
    CommitRecent();
    return true;
}

// ---- Scrolling
// -----------------------------------------------------------------------------------

void ChannelLists::SetHeight(int height) {
    // A negative height counts as 0, which turns off scrolling in ScrollBy, DragScroll and
    // JumpScroll.
    height_ = std::max(0, height);
    Clamp();
    Changed();
}

void ChannelLists::Clamp() {
    scroll_.SetSize(height_, ContentHeight());
}

void ChannelLists::ScrollBy(int pixels) {
    if (height_ <= 0) return;
    // Clamping before the move lets a list that has shrunk pull its offset in, and SetOffset then
    // keeps the new offset within the current content.
    const int before = scroll_.Offset();
    Clamp();
    scroll_.SetOffset(before + pixels);
    // A move that is clamped to where it already was bumps no revision.
    if (scroll_.Offset() != before) Changed();
}

void ChannelLists::DragScroll(int dy) {
    if (height_ <= 0) return;
    // The thumb's pixels in content pixels (as PanelScroll::DragBy), from
    // the offset as it stands.
    ScrollBy(static_cast<int>(static_cast<std::int64_t>(dy) * ContentHeight() / height_));
}

void ChannelLists::JumpScroll(double y) {
    if (height_ <= 0 || !NeedsScrollBar()) return;
    Clamp();
    scroll_.JumpTo(y);
    Changed();
}

QRectF ChannelLists::ThumbRect(double right) const {
    // The scroll is copied so this const method can give it the current sizes without changing the
    // stored offset.
    if (height_ <= 0 || ContentHeight() <= 0) return {};
    PanelScroll shown = scroll_;
    shown.SetSize(height_, ContentHeight());
    return shown.ThumbRect(right);
}

int ChannelLists::RowAt(double y) const {
    // With the list scrolled by 90, a y of 40 lands at 130 / 60, row 2; a point above the content
    // gives -1, and a point below the last row gives an index past the count.
    const double row = (scroll_.Offset() + y) / kRowHeight;
    return row < 0 ? -1 : static_cast<int>(row);
}

void ChannelLists::KeyUp() {
    // From the first row or from no selection the key does nothing.
    if (selected_ <= 0) return;
    --selected_;
    if (ContentHeight() > height_ && height_ > 0) {
        const int top = selected_ * kRowHeight;
        const int scroll = scroll_.Offset();
        Clamp();
        // If the row above is out of view, it goes to the top of the view; a row already visible
        // leaves the offset alone.
        if (top < scroll || top + kRowHeight > scroll + height_) scroll_.SetOffset(top);
    }
    Changed();
}

void ChannelLists::KeyDown() {
    // The "Load More" row is not reached by the keys.
    const int last = Count(ShownSlot()) - 1;
    // With no selection, selected_ is -1 and the key selects row 0; from the last stream it stops.
    if (selected_ >= last) return;
    ++selected_;
    if (ContentHeight() > height_ && height_ > 0) {
        int scroll = scroll_.Offset();
        // When the new row's bottom passes the view's bottom, scrolling one row keeps it in view:
        // with height 300 at offset 0, moving to row 5 (bottom 360) scrolls to 60.
        if ((selected_ + 1) * kRowHeight > height_ + scroll) scroll += kRowHeight;
        const int top = selected_ * kRowHeight;
        // A row still outside the view after that step, as after the view was scrolled away,
        // brings its top to the top of the view.
        if (top > height_ + scroll || top < scroll) scroll = top;
        Clamp();
        scroll_.SetOffset(scroll);
    }
    Changed();
}

}  // namespace tvx
