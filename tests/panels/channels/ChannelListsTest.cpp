// The channel lists: Live paging against a fake service, superseded and
// refused answers, blocked owners, favourites, recent streams, the measured
// row faces (stars, green names), scrolling and the thumbnail asks.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <set>

#include "panels/channels/ChannelLists.h"
#include "panels/channels/ChannelRowPainter.h"
#include "panels/channels/ThumbnailCache.h"
#include "platform/json/JsonText.h"
#include "service/LinkCipher.h"
#include "support/ScopedTimeZone.h"

namespace tvx {
namespace {

// Streams named "<prefix><n>" with codes "<prefix>c<n>" owned by `owner`.
Json::Value Stream(const std::string& code, const std::string& name, int owner = 7) {
    Json::Value s(Json::objectValue);
    s["Code"] = code;
    s["Name"] = name;
    s["UserId"] = owner;
    s["URL"] = "http://127.0.0.1/" + code;
    return s;
}

// Builds a successful search answer with streams numbered first..first+count-1. With
// blockedOwnerEvery set, each index divisible by it gets owner 666. For example, first 0, count 40
// and every 4 give the blocked indices 0, 4, ..., 36, ten in all.
std::string SearchAnswer(int first, int count, int blockedOwnerEvery = 0) {
    Json::Value answer(Json::objectValue);
    answer["Result"] = "Success";
    answer["DataType"] = 1;
    Json::Value streams(Json::arrayValue);
    for (int i = first; i < first + count; ++i) {
        const int owner = blockedOwnerEvery && i % blockedOwnerEvery == 0 ? 666 : 7;
        streams.append(Stream("c" + std::to_string(i), "Stream " + std::to_string(i), owner));
    }
    answer["Streams"] = streams;
    return ToCompactJson(answer);
}

// The fake service side: records every Live query.
struct LiveFixture {
    LiveFixture() {
        // Every query the lists send is recorded instead of going to a service, so a test can
        // answer it by serial.
        lists.SetQuerySink([this](const LiveQuery& q) { queries.push_back(q); });
        // Owner 666 is the only blocked id in these tests.
        lists.SetBlockTest([](std::int64_t id) { return id == 666; });
        lists.SetTab(ChannelLists::kLiveTab);
        lists.SetHeight(600);
    }
    // Answers the last query with `count` streams numbered from its start.
    bool Answer(int count, int blockedEvery = 0) {
        // Answers the newest query, using its serial and start index, so the stream numbers
        // continue from the page asked for.
        const LiveQuery& q = queries.back();
        return lists.OnSearchAnswer(q.serial, SearchAnswer(q.startIndex, count, blockedEvery),
                                    cipher);
    }
    ChannelLists lists;
    LinkCipher cipher;
    std::vector<LiveQuery> queries;
};

TEST(ChannelListsLive, PageSizesDecideTheLoadMoreRow) {
    struct Case {
        int streams;
        bool loadMore;
    };
    // The page asked for is 50. A page of 40 or more shows the "Load More" row and one of 39 or
    // fewer does not; an empty answer shows neither.
    for (const Case& c : {Case{50, true}, Case{40, true}, Case{39, false}, Case{0, false}}) {
        SCOPED_TRACE(c.streams);
        LiveFixture f;
        ASSERT_TRUE(f.lists.StartLiveSearch(QStringLiteral("news")));
        ASSERT_EQ(f.queries.size(), 1u);
        EXPECT_EQ(f.queries[0].name, QStringLiteral("news"));
        EXPECT_EQ(f.queries[0].startIndex, 0);
        EXPECT_EQ(f.queries[0].maxResult, 50);
        ASSERT_TRUE(f.Answer(c.streams));
        EXPECT_EQ(f.lists.HasMore(), c.loadMore);
        EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), c.streams);
        // The "Load More" row is one extra row right after the last stream.
        EXPECT_EQ(f.lists.CountShown(), c.streams + (c.loadMore ? 1 : 0));
        EXPECT_EQ(f.lists.IsLoadMoreRow(c.streams), c.loadMore);
    }
}

TEST(ChannelListsLive, LoadMoreTwiceShowsEveryStreamOnceAndOnePlaceholder) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("demo"));
    ASSERT_TRUE(f.Answer(50));
    ASSERT_TRUE(f.lists.LoadMore());
    ASSERT_TRUE(f.Answer(50));
    ASSERT_TRUE(f.lists.LoadMore());
    ASSERT_TRUE(f.Answer(45));
    ASSERT_EQ(f.queries.size(), 3u);
    EXPECT_EQ(f.queries[0].startIndex, 0);
    EXPECT_EQ(f.queries[1].startIndex, 50);
    // Each further page starts 50 after the previous one; the two full pages and the 45 give 145
    // distinct codes.
    EXPECT_EQ(f.queries[2].startIndex, 100);
    EXPECT_EQ(f.lists.StartIndex(), 100);
    std::set<QString> codes;
    for (const Channel& c : f.lists.Shown()) codes.insert(c.Code);
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 145);
    EXPECT_EQ(codes.size(), 145u);
    EXPECT_EQ(f.lists.CountShown(), 146);  // one "Load More" row
    for (int i = 0; i < 145; ++i) EXPECT_FALSE(f.lists.IsLoadMoreRow(i));
    EXPECT_TRUE(f.lists.IsLoadMoreRow(145));
}

TEST(ChannelListsLive, LoadMoreIsIgnoredWhileARequestIsOutAndWithoutAFurtherPage) {
    LiveFixture f;
    EXPECT_FALSE(f.lists.LoadMore());  // nothing searched yet
    f.lists.StartLiveSearch(QStringLiteral("x"));
    f.Answer(50);
    EXPECT_TRUE(f.lists.LoadMore());
    // Only one page request is out at a time; a second LoadMore before the answer sends nothing.
    EXPECT_FALSE(f.lists.LoadMore());  // the page is still out
    EXPECT_EQ(f.queries.size(), 2u);
    f.Answer(10);
    EXPECT_FALSE(f.lists.HasMore());
    EXPECT_FALSE(f.lists.LoadMore());
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 60);
}

TEST(ChannelListsLive, AnswersOfASupersededSearchAreDropped) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("old"));
    f.Answer(50);
    f.lists.LoadMore();
    const LiveQuery page = f.queries.back();
    // The user searches again before the page arrives.
    f.lists.StartLiveSearch(QStringLiteral("new"));
    const LiveQuery fresh = f.queries.back();
    // The answer carries the old serial, so it is dropped and the new search's empty list stays.
    EXPECT_FALSE(f.lists.OnSearchAnswer(page.serial, SearchAnswer(50, 50), f.cipher));
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 0);
    EXPECT_FALSE(f.lists.ShowsLoadMore());  // no lone "Load More" row while searching
    EXPECT_TRUE(f.lists.OnSearchAnswer(fresh.serial, SearchAnswer(500, 3), f.cipher));
    ASSERT_EQ(f.lists.Count(ChannelLists::kLiveShown), 3);
    EXPECT_EQ(f.lists.Shown()[0].Code, QStringLiteral("c500"));
    // A second copy of the same answer is not merged twice.
    EXPECT_FALSE(f.lists.OnSearchAnswer(fresh.serial, SearchAnswer(500, 3), f.cipher));
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 3);
}

TEST(ChannelListsLive, ANewSearchClearsTheFurtherPage) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("a"));
    f.Answer(50);
    ASSERT_TRUE(f.lists.ShowsLoadMore());
    f.lists.Select(3);
    f.lists.StartLiveSearch(QStringLiteral("b"));
    // A new search resets the further page, the selection and the start index before its answer
    // arrives.
    EXPECT_FALSE(f.lists.HasMore());
    EXPECT_EQ(f.lists.CountShown(), 0);
    EXPECT_EQ(f.lists.Selected(), -1);
    EXPECT_EQ(f.lists.StartIndex(), 0);
    EXPECT_FALSE(f.lists.StartLiveSearch(QString()));  // an empty text asks nothing
    EXPECT_EQ(f.queries.size(), 2u);
}

TEST(ChannelListsLive, BlockedOwnersAreSkippedButCountForPaging) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("a"));
    f.Answer(40, 4);  // 10 of the 40 belong to a blocked owner
    // Ten of the forty are filtered out, but HasMore still goes by the forty received, so paging
    // is decided on the answer's size, not on what is shown.
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 30);
    EXPECT_TRUE(f.lists.HasMore());
    for (const Channel& c : f.lists.Shown()) EXPECT_NE(c.UserId, 666);
}

TEST(ChannelListsLive, RefusedAndFailedAnswersLeaveTheListAndPagingAsTheyWere) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("a"));
    f.Answer(50);
    f.lists.LoadMore();
    // A refused answer returns true (it was for the current search) but merges nothing. It keeps
    // the "Load More" row and frees the request slot, so LoadMore asks for the same start index 50
    // again.
    EXPECT_TRUE(f.lists.OnSearchAnswer(
        f.queries.back().serial, R"({"Result":"Failed","Reason":"busy","DataType":1})", f.cipher));
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 50);
    EXPECT_TRUE(f.lists.ShowsLoadMore());
    EXPECT_FALSE(f.lists.LiveRequestOut());
    ASSERT_TRUE(f.lists.LoadMore());  // the same page again
    EXPECT_EQ(f.queries.back().startIndex, 50);
    // A transport failure for the current serial frees the request slot in the same way, again
    // without moving the start index.
    f.lists.OnSearchFailed(f.queries.back().serial);
    ASSERT_TRUE(f.lists.LoadMore());
    EXPECT_EQ(f.queries.back().startIndex, 50);
}

// The empty list's text: a search answered with nothing (or only with blocked
// owners) says so; before an answer, after a refusal and on the other tabs
// the hints stay.
TEST(ChannelListsLive, AnEmptyAnswerSaysNothingWasFound) {
    const QString hint = QStringLiteral("Type on the search box\nthe stream you want to search.");
    const QString nothing = QStringLiteral("No stream found.\nTry other words in the search box.");
    struct Case {
        const char* what;
        std::function<void(LiveFixture&)> act;
        QString text;
    };
    // Each case runs on a fresh fixture. Only a current search answered with no shown stream gives
    // the "nothing found" text.
    const Case cases[] = {
        {"before any search", [](LiveFixture&) {}, hint},
        {"while the search is out", [](LiveFixture& f) { f.lists.StartLiveSearch("zz"); }, hint},
        {"answered with nothing",
         [](LiveFixture& f) {
             f.lists.StartLiveSearch("zz");
             f.Answer(0);
         },
         nothing},
        {"answered with blocked owners only",
         [](LiveFixture& f) {
             f.lists.StartLiveSearch("zz");
             f.Answer(1, 1);
         },
         nothing},
        {"refused",
         [](LiveFixture& f) {
             f.lists.StartLiveSearch("zz");
             f.lists.OnSearchAnswer(f.queries.back().serial,
                                    R"({"Result":"Failed","Reason":"busy"})", f.cipher);
         },
         hint},
        {"a new search after nothing was found",
         [](LiveFixture& f) {
             f.lists.StartLiveSearch("zz");
             f.Answer(0);
             f.lists.StartLiveSearch("yy");
         },
         hint},
        {"favourites tab after nothing was found",
         [](LiveFixture& f) {
             f.lists.StartLiveSearch("zz");
             f.Answer(0);
             f.lists.SetTab(ChannelLists::kFavouritesTab);
         },
         hint},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LiveFixture f;
        c.act(f);
        EXPECT_EQ(f.lists.CountShown(), 0);
        EXPECT_EQ(EmptyListText(f.lists), c.text);
    }
}

TEST(ChannelListsLive, TheLoadMoreRowIsNeverHandedOut) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("a"));
    f.Answer(40);
    // The "Load More" row at index 40 can be selected, but it yields no record and is left out of
    // PlayableRows.
    f.lists.Select(40);  // the "Load More" row
    EXPECT_EQ(f.lists.Selected(), 40);
    EXPECT_FALSE(f.lists.SelectedRecord().has_value());
    EXPECT_EQ(f.lists.PlayableRows().size(), 40u);
    f.lists.Select(38);
    f.lists.KeyDown();
    EXPECT_EQ(f.lists.Selected(), 39);
    // KeyDown stops at the last stream and never moves onto the "Load More" row.
    f.lists.KeyDown();  // stays on the last stream
    EXPECT_EQ(f.lists.Selected(), 39);
    ASSERT_TRUE(f.lists.SelectedRecord().has_value());
    EXPECT_EQ(f.lists.SelectedRecord()->Code, QStringLiteral("c39"));
}

TEST(ChannelListsLive, ABlockedOwnersRowsLeaveAtOnceAndTheSelectionFollowsItsStream) {
    LiveFixture f;
    f.lists.StartLiveSearch(QStringLiteral("a"));
    Json::Value answer(Json::objectValue);
    answer["Result"] = "Success";
    for (int i = 0; i < 42; ++i)  // owners 3 and 4 in turn
        answer["Streams"].append(Stream("c" + std::to_string(i), "S", i % 2 ? 4 : 3));
    ASSERT_TRUE(f.lists.OnSearchAnswer(f.queries.back().serial, ToCompactJson(answer), f.cipher));
    f.lists.Select(41);
    // Returns the number of rows removed. The selected c41, at index 41 before, is at index 20
    // afterwards, because the selection follows the stream, not the index.
    EXPECT_EQ(f.lists.RemoveOwner(3), 21);
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 21);
    for (const Channel& c : f.lists.Shown()) EXPECT_EQ(c.UserId, 4);
    ASSERT_TRUE(f.lists.SelectedRecord());
    EXPECT_EQ(f.lists.SelectedRecord()->Code, QStringLiteral("c41"));
    EXPECT_EQ(f.lists.RemoveOwner(3), 0);
    // Paging goes on from where the service is.
    EXPECT_TRUE(f.lists.ShowsLoadMore());
    ASSERT_TRUE(f.lists.LoadMore());
    // The start index still advances by the page size: 42 streams were received, yet the next page
    // starts at 50.
    EXPECT_EQ(f.queries.back().startIndex, 50);
    // The selected stream's owner: no selection.
    f.lists.OnSearchFailed(f.queries.back().serial);
    // Removing the selected stream's owner leaves no selection (-1).
    EXPECT_EQ(f.lists.RemoveOwner(4), 21);
    EXPECT_EQ(f.lists.Selected(), -1);
    EXPECT_EQ(f.lists.Count(ChannelLists::kLiveShown), 0);
}

// ---- Favourites and recent --------------------------------------------------------

Channel Record(const QString& code, const QString& name = {}) {
    Channel c;
    c.Code = code;
    // An empty name falls back to the code, so each record has a shown name.
    c.Name = name.isEmpty() ? code : name;
    c.UserId = 1;
    return c;
}

TEST(ChannelListsFavourites, TheFilterIgnoresCaseAndTheButtonLooksInAll) {
    ChannelLists lists;
    lists.SetTab(ChannelLists::kFavouritesTab);
    lists.SetFavourites(
        {Record("a", "Daily news"), Record("b", "Sports"), Record("c", "NEWSROOM")});
    EXPECT_EQ(lists.CountShown(), 3);
    // A case-insensitive substring of the name: "NEWS" keeps "Daily news" and "NEWSROOM" in their
    // original order.
    lists.FilterFavourites(QStringLiteral("NEWS"));
    ASSERT_EQ(lists.CountShown(), 2);
    EXPECT_EQ(lists.Shown()[0].Code, QStringLiteral("a"));
    EXPECT_EQ(lists.Shown()[1].Code, QStringLiteral("c"));
    // A favourite the filter hides is still a favourite.
    EXPECT_TRUE(lists.ContainsFavourite(QStringLiteral("b")));
    EXPECT_FALSE(lists.ContainsFavourite(QStringLiteral("z")));
    lists.FilterFavourites(QString());
    EXPECT_EQ(lists.CountShown(), 3);
}

TEST(ChannelListsFavourites, TheUserStreamsAnswerFillsThem) {
    ChannelLists lists;
    LinkCipher cipher;
    Json::Value answer(Json::objectValue);
    answer["Result"] = "Success";
    answer["FavStreams"].append(Stream("f1", "One"));
    answer["FavStreams"].append(Stream("f2", "Two"));
    answer["UserStreams"].append(Stream("u1", "Mine"));
    lists.FilterFavourites(QStringLiteral("one"));
    // The answer replaces the favourites and clears the filter set before it, so both FavStreams
    // show. UserStreams do not count as favourites.
    lists.OnUserStreamsAnswer(ToCompactJson(answer), cipher);
    EXPECT_EQ(lists.Count(ChannelLists::kFavouritesAll), 2);
    EXPECT_EQ(lists.Count(ChannelLists::kFavouritesShown), 2);  // the filter starts empty
}

TEST(ChannelListsRecent, SixteenthDropsTheOldestAndAKnownCodeMovesToTheFront) {
    ChannelLists lists;
    for (int i = 0; i < 15; ++i) lists.AddRecent(Record(QString::number(i)));
    EXPECT_EQ(lists.Count(ChannelLists::kRecentShown), 15);
    // The list holds at most 15. The newest goes to the front and the oldest ("0") drops off the
    // back.
    lists.AddRecent(Record(QStringLiteral("15")));
    ASSERT_EQ(lists.Count(ChannelLists::kRecentAll), 15);
    EXPECT_EQ(lists.Shown().front().Code, QStringLiteral("15"));
    EXPECT_EQ(lists.Shown().back().Code, QStringLiteral("1"));  // "0" dropped
    // A known code is not added twice: its record is replaced, here with the new name, and moved
    // to the front, while the count stays 15.
    lists.AddRecent(Record(QStringLiteral("7"), QStringLiteral("renamed")));
    EXPECT_EQ(lists.Count(ChannelLists::kRecentAll), 15);
    EXPECT_EQ(lists.Shown().front().Name, QStringLiteral("renamed"));
    lists.Select(0);
    // Row 0 is "7" after the move, so removing it leaves "15" in front again.
    EXPECT_TRUE(lists.RemoveSelectedRecent());
    EXPECT_EQ(lists.Count(ChannelLists::kRecentShown), 14);
    EXPECT_EQ(lists.Shown().front().Code, QStringLiteral("15"));
}

// ---- Row faces ----------------------------------------------------------------------

TEST(RowFaces, StarsAreClampedAndUnreadableRatingsGiveNone) {
    // Stars are the rating's leading integer clamped to 0..5. Text that does not start with a
    // number gives 0, a leading space is skipped, "4.5" gives 4, and a value too big for an int
    // still gives 5.
    const std::pair<const char*, int> cases[] = {{"", 0},
                                                 {"abc", 0},
                                                 {"0", 0},
                                                 {"3", 3},
                                                 {"5", 5},
                                                 {"7", 5},
                                                 {"-2", 0},
                                                 {"1000000", 5},
                                                 {"4.5", 4},
                                                 {" 2", 2},
                                                 {"99999999999999999999", 5}};
    for (const auto& [text, stars] : cases)
        EXPECT_EQ(StarCount(QString::fromUtf8(text)), stars) << text;
}

TEST(RowFaces, GreenNamesForTheLastTwoDaysAcrossMonthEnds) {
    struct Case {
        TextClock today;
        const char* lastOnline;
        bool green;
    };
    const TextClock march1{2026, 3, 1};
    const TextClock jan2{2026, 1, 2};
    const TextClock may31{2026, 5, 31};
    // Green means online on today's local date or one of the two days before it. March 1 reaches
    // back to February 28 and 27, and January 2 to December 31. An invalid date such as February
    // 30, an empty string or garbage is never green.
    const Case cases[] = {
        {march1, "2026-03-01 10:00:00", true},
        {march1, "2026-02-28 23:59:59", true},
        {march1, "2026-02-27 08:00:00", true},
        {march1, "2026-02-26 08:00:00", false},
        {jan2, "2025-12-31 12:00:00", true},
        {jan2, "2025-12-30 12:00:00", false},
        {may31, "2026-05-29", true},
        {may31, "2026-05-28", false},
        {may31, "2026-04-30", false},
        {may31, "2025-05-31", false},
        {march1, "", false},
        {march1, "garbage", false},
        {march1, "2026-02-30 00:00:00", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OnlineLately(QString::fromUtf8(c.lastOnline), c.today), c.green) << c.lastOnline;

    // The service's time is UTC; the day that counts is the local one.
    const struct {
        const char* zone;
        bool green;
    } zones[] = {{"UTC", true}, {"Asia/Tokyo", true}, {"America/Los_Angeles", false}};
    // Each zone is set only for this loop iteration.
    for (const auto& z : zones) {
        test::ScopedTimeZone tz(z.zone);
        // 03:00 UTC on March 1st: still February 28th in Los Angeles.
        EXPECT_EQ(OnlineLately(QStringLiteral("2026-03-01 03:00:00"), TextClock{2026, 3, 3}),
                  z.green)
            << z.zone;
    }

    ChannelLists lists;
    lists.SetToday(march1);
    Channel fresh = Record(QStringLiteral("a"), QStringLiteral("A name longer than twenty"));
    fresh.LastOnline = QStringLiteral("2026-02-28 01:00:00");
    fresh.Language = QStringLiteral("en");
    fresh.EncryptedPassword = 1;
    lists.AddRecent(fresh);
    // The faces are measured from the shown records, here the one recent entry.
    const RowFace& face = lists.ShownFaces().at(0);
    EXPECT_TRUE(face.recent);
    // Names longer than 20 characters are cut to 20 and followed by "...".
    EXPECT_EQ(face.name, QStringLiteral("A name longer than t..."));
    // The code line joins the code and language with " - ", and a non-zero EncryptedPassword shows
    // the lock.
    EXPECT_EQ(face.codeLine, QStringLiteral("a - en"));
    EXPECT_TRUE(face.locked);
}

// ---- Scrolling ----------------------------------------------------------------------

TEST(ChannelListsScroll, WheelStepsStopAtTheEndsAndAZeroHeightNeverDivides) {
    ChannelLists lists;
    // Ten rows at 60 px each are 600 px of content.
    for (int i = 0; i < 10; ++i) lists.AddRecent(Record(QString::number(i)));  // 600 px
    struct Step {
        int height;
        int by;
        int expected;
    };
    // Height 400: content 600, the scroll runs 0..200.
    lists.SetHeight(400);
    EXPECT_TRUE(lists.NeedsScrollBar());
    // Height 400 leaves 600 - 400 = 200 to scroll. Steps of 120 are clamped to 200 at the bottom
    // and to 0 at the top.
    for (const Step& s : {Step{400, 120, 120}, Step{400, 120, 200}, Step{400, 120, 200},
                          Step{400, -120, 80}, Step{400, -120, 0}, Step{400, -120, 0}}) {
        lists.ScrollBy(s.by);
        EXPECT_EQ(lists.Scroll(), s.expected);
    }
    // Everything fits: no bar, no scrolling.
    lists.SetHeight(700);
    EXPECT_FALSE(lists.NeedsScrollBar());
    lists.ScrollBy(120);
    EXPECT_EQ(lists.Scroll(), 0);
    // A list with no height: nothing moves and nothing divides by zero.
    lists.SetHeight(0);
    lists.ScrollBy(120);
    lists.DragScroll(50);
    lists.JumpScroll(30);
    lists.KeyDown();
    lists.KeyDown();
    EXPECT_EQ(lists.Scroll(), 0);
    EXPECT_FALSE(lists.NeedsScrollBar());
    // With no height there is no thumb, so the rectangle is null.
    EXPECT_TRUE(lists.ThumbRect(300).isNull());
}

TEST(ChannelListsScroll, ThumbDragJumpAndKeysFollowTheRows) {
    ChannelLists lists;
    std::vector<Channel> twenty;
    for (int i = 0; i < 20; ++i) twenty.push_back(Record(QString::number(i)));
    lists.SetTab(ChannelLists::kFavouritesTab);
    lists.SetFavourites(twenty);  // 1200 px
    lists.SetHeight(300);
    // Thumb: 300 * 300 / 1200 = 75 high, at 0.
    QRectF thumb = lists.ThumbRect(300);
    EXPECT_DOUBLE_EQ(thumb.left(), 289);
    EXPECT_DOUBLE_EQ(thumb.right(), 297);
    EXPECT_DOUBLE_EQ(thumb.top(), 0);
    EXPECT_DOUBLE_EQ(thumb.bottom(), 75);
    // A drag moves the content by the content-to-view ratio: 10 px times 1200 / 300 gives 40.
    lists.DragScroll(10);  // 10 * 60 * 20 / 300 = 40
    EXPECT_EQ(lists.Scroll(), 40);
    // 1200 - 300 = 900 is the largest scroll.
    lists.JumpScroll(299);  // past the end: the last page
    EXPECT_EQ(lists.Scroll(), 900);
    lists.JumpScroll(10);  // within the first half thumb: the top
    EXPECT_EQ(lists.Scroll(), 0);
    // A click centres the thumb on the point: (150 - 37.5) * 1200 / 300 = 450.
    lists.JumpScroll(150);  // 1200 * (150 - 37.5) / 300
    EXPECT_EQ(lists.Scroll(), 450);
    // Keys keep the selection in view.
    lists.ScrollBy(-1000);
    lists.Select(4);
    lists.KeyDown();  // row 5 ends at 360 > 300: one row down
    EXPECT_EQ(lists.Selected(), 5);
    EXPECT_EQ(lists.Scroll(), 60);
    lists.Select(1);
    lists.KeyUp();  // row 0 above the view: scrolls to it
    EXPECT_EQ(lists.Selected(), 0);
    EXPECT_EQ(lists.Scroll(), 0);
    lists.KeyUp();
    EXPECT_EQ(lists.Selected(), 0);
    // With the scroll at 0, y 125 falls in row 125 / 60 = 2.
    EXPECT_EQ(lists.RowAt(125), 2);
}

// ---- Thumbnails ----------------------------------------------------------------------

TEST(ThumbnailCacheTest, EachCodeIsAskedAtMostOncePerFiveMinutes) {
    ThumbnailCache cache;
    std::int64_t now = 1000;
    cache.SetClock([&] { return now; });
    std::map<std::string, int> asked;
    cache.SetRequester([&](const std::string& code) { ++asked[code]; });
    const std::vector<QString> rows = {QStringLiteral("nopicture"), QStringLiteral("other")};
    // 100 looks spread over 301 s; the service never answers.
    for (int i = 0; i <= 100; ++i) {
        now = 1000 + static_cast<std::int64_t>(i) * 3010;
        cache.Refresh(rows);
    }
    EXPECT_EQ(asked["nopicture"], 2);
    EXPECT_EQ(asked["other"], 2);
    // An asked-for code with no stored picture still looks up as a null image.
    EXPECT_TRUE(cache.Lookup(QStringLiteral("nopicture")).isNull());
}

TEST(ThumbnailCacheTest, AStoredPictureIsShownAndRefreshedAfterFiveMinutes) {
    ThumbnailCache cache;
    std::int64_t now = 0;
    cache.SetClock([&] { return now; });
    int asks = 0, stored = 0;
    cache.SetRequester([&](const std::string&) { ++asks; });
    cache.SetStoredHook([&] { ++stored; });
    cache.Refresh({QStringLiteral("a")});
    QImage picture(8, 4, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);
    // A null image is not stored and does not call the stored hook.
    cache.StoreThumbnail("a", QImage());  // nothing to keep
    EXPECT_EQ(stored, 0);
    now = 1000;
    cache.StoreThumbnail("a", picture);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(cache.Lookup(QStringLiteral("a")).size(), QSize(8, 4));
    // The wait is counted from the store at 1000. A look exactly kRefreshMs later does not ask
    // again; one millisecond after that it does.
    now = 1000 + ThumbnailCache::kRefreshMs;
    cache.Refresh({QStringLiteral("a")});
    EXPECT_EQ(asks, 1);
    now += 1;
    cache.Refresh({QStringLiteral("a")});
    EXPECT_EQ(asks, 2);
    // The old picture stays visible while the new one is being asked for.
    EXPECT_FALSE(cache.Lookup(QStringLiteral("a")).isNull());  // kept while asked again
}

}  // namespace
}  // namespace tvx
