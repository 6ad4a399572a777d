// The streams page in the main view: tabs, the search box's keys per tab,
// Live searches and "Load More" through the service sink, playing a row and
// the recent streams kept across a restart, and the rows as drawn.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include "panels/PopupMenus.h"
#include "panels/channels/ChannelLists.h"
#include "panels/channels/ChannelsPage.h"
#include "platform/Shell.h"
#include "platform/json/JsonText.h"
#include "service/RecentChannels.h"
#include "view/ViewFixture.h"

namespace tvx::test {
namespace {

// Builds a successful search reply with count streams numbered from first. For example, (50, 5)
// gives code50 through code54 with matching names and URLs.
std::string SearchAnswer(int first, int count) {
    Json::Value answer(Json::objectValue);
    answer["Result"] = "Success";
    answer["DataType"] = 1;
    answer["Streams"] = Json::Value(Json::arrayValue);
    for (int i = first; i < first + count; ++i) {
        Json::Value s(Json::objectValue);
        s["Code"] = "code" + std::to_string(i);
        s["Name"] = "Stream " + std::to_string(i);
        s["UserId"] = 5;
        s["URL"] = "http://127.0.0.1:9/stream" + std::to_string(i);
        s["AverageRating"] = "7";
        answer["Streams"].append(s);
    }
    return ToCompactJson(answer);
}

// A channel record with only a code, a name, a fixed user and a URL built from the code.
Channel Favourite(const QString& code, const QString& name) {
    Channel c;
    c.Code = code;
    c.Name = name;
    c.UserId = 3;
    c.URL = QStringLiteral("http://127.0.0.1:9/") + code;
    return c;
}

struct ChannelsFixture : ViewFixture {
    ChannelsFixture() {
        // Selects the Menu side tab and relays out before taking the page, so the hit points below
        // come from its laid-out rects.
        view->State().selectedTab = SideTab::Menu;
        view->Relayout();
        page = &view->Channels();
        // Service requests are stored instead of sent. Answer replies to the latest one by its
        // serial.
        page->SetServiceSink([this](ServiceRequest r) { requests.push_back(std::move(r)); });
    }
    ChannelLists& Lists() { return page->Lists(); }
    QPointF TabPoint(int tab) const { return page->TabHeader().TabRect(tab).center(); }
    QPointF SearchPoint() const { return page->SearchBox().TextRect().center(); }
    QPointF RowPoint(int row) const {
        const QRectF& list = page->ListRect();
        // Targets the middle of a row: 150 px into the list and 30 px below the row's top, minus
        // the scroll. Row 2 with no scroll, for example, lies at top + 2 * kRowHeight + 30.
        return QPointF(list.left() + 150,
                       list.top() + row * ChannelLists::kRowHeight + 30 - page->Lists().Scroll());
    }
    void Key(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(view.get(), &event);
    }
    void Type(const QString& text) {
        // Key code 0 with one character of text, so each character arrives as typed text.
        for (QChar c : text) Key(0, QString(c));
    }
    void Answer(int count) {
        ASSERT_FALSE(requests.empty());
        const ServiceRequest& r = requests.back();
        // Numbers the reply from 50 when the latest request asked for StartIndex=50, and from 0
        // otherwise, so a second page continues the first.
        const int start = r.text.find("StartIndex=50") != std::string::npos ? 50 : 0;
        page->OnSearchAnswer(r.serial, SearchAnswer(start, count));
    }
    ChannelsPage* page = nullptr;
    std::vector<ServiceRequest> requests;
};

TEST(ChannelsPageTest, EnterOnLiveSearchesAndADoubleClickOnLoadMoreAsksOnce) {
    ChannelsFixture f;
    f.Click(f.TabPoint(2));
    EXPECT_EQ(f.Lists().Tab(), ChannelLists::kLiveTab);
    f.Click(f.SearchPoint());
    f.Key(Qt::Key_Return);  // an empty text asks nothing
    EXPECT_TRUE(f.requests.empty());
    f.Type(QStringLiteral("news"));
    f.Key(Qt::Key_Return);
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].kind, kSearchStreams);
    EXPECT_NE(f.requests[0].serial, 0);
    EXPECT_NE(
        f.requests[0].text.find("search_streams.php?Type=1&Name=news&StartIndex=0&MaxResult=50"),
        std::string::npos)
        << f.requests[0].text;
    f.Answer(40);
    // Forty streams plus one Load More row give 41 shown rows.
    ASSERT_EQ(f.Lists().CountShown(), 41);
    f.Lists().ScrollBy(100000);
    // The two presses of a double click land on Load More; only one next-page request may come of
    // them.
    f.DoubleClick(f.RowPoint(40));
    ASSERT_EQ(f.requests.size(), 2u);
    EXPECT_NE(f.requests[1].text.find("StartIndex=50"), std::string::npos);
    EXPECT_TRUE(f.view->Opens().SourceAddress().empty());  // nothing played
    // The second page adds 5 rows, making 40 + 5 = 45, and after it no Load More row is shown.
    f.Answer(5);
    EXPECT_EQ(f.Lists().CountShown(), 45);
    EXPECT_FALSE(f.Lists().ShowsLoadMore());
}

TEST(ChannelsPageTest, SearchBoxKeysPerTab) {
    ChannelsFixture f;
    f.Lists().SetFavourites({Favourite(QStringLiteral("a"), QStringLiteral("Daily news")),
                             Favourite(QStringLiteral("b"), QStringLiteral("Sports"))});
    struct Case {
        int tab;
        std::function<void(ChannelsFixture&)> keys;
        QString text;
        bool focused;
        int shown;  // rows of the tab afterwards (-1: not checked)
    };
    // Tab 1 filters the favourites as the user types, tab 0 caps the text at 28 characters (29
    // typed, 28 kept), and tab 2 only edits text and shows no rows without a search.
    const Case cases[] = {
        {1, [](ChannelsFixture& c) { c.Type(QStringLiteral("NEWS")); }, QStringLiteral("NEWS"),
         true, 1},
        {1,
         [](ChannelsFixture& c) {
             // The first Escape clears the text but keeps the focus, so both favourites show
             // again.
             c.Type(QStringLiteral("NEWS"));
             c.Key(Qt::Key_Escape);
         },
         QString(), true, 2},
        {1,
         [](ChannelsFixture& c) {
             c.Type(QStringLiteral("spo"));
             c.Key(Qt::Key_Escape);
             // A second Escape also ends the editing, which leaves the box unfocused.
             c.Key(Qt::Key_Escape);
         },
         QString(), false, 2},
        {1,
         [](ChannelsFixture& c) {
             c.Type(QStringLiteral("sportsx"));
             // Backspace removes the x, and "sports" still filters down to one favourite.
             c.Key(Qt::Key_Backspace);
         },
         QStringLiteral("sports"), true, 1},
        {1,
         [](ChannelsFixture& c) {
             c.Type(QStringLiteral("daily"));
             // The clear icon empties the text and keeps the focus.
             c.Click(c.page->SearchBox().ClearIcon().center());
         },
         QString(), true, 2},
        {0, [](ChannelsFixture& c) { c.Type(QString(29, QLatin1Char('r'))); },
         QString(28, QLatin1Char('r')), true, -1},
        {0,
         [](ChannelsFixture& c) {
             c.Type(QStringLiteral("ab"));
             // The Down arrow ends the editing but keeps the text.
             c.Key(Qt::Key_Down);
         },
         QStringLiteral("ab"), false, -1},
        {2,
         [](ChannelsFixture& c) {
             c.Type(QStringLiteral("live"));
             // Ctrl+A selects all of "live", so the typed x replaces it.
             c.Key(Qt::Key_A, QString(), Qt::ControlModifier);
             c.Type(QStringLiteral("x"));
         },
         QStringLiteral("x"), true, 0},
        {2, [](ChannelsFixture& c) { c.Type(QStringLiteral("a b")); }, QStringLiteral("a b"), true,
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n++);
        // Each case starts from a clean state: its tab selected, the box focused and empty, and
        // the favourite filter reset, so no case depends on the one before it.
        f.page->SelectTab(c.tab);
        f.Click(f.SearchPoint());
        f.page->SearchBox().Box().Clear();
        f.page->Lists().FilterFavourites(QString());
        c.keys(f);
        EXPECT_EQ(f.page->SearchBox().Box().Text(), c.text);
        EXPECT_EQ(f.page->TextBoxFocused(), c.focused);
        if (c.shown >= 0) {
            EXPECT_EQ(f.Lists().CountShown(), c.shown);
        }
        f.Click(f.TabPoint(c.tab));  // a press outside the box ends the editing
    }
    EXPECT_TRUE(f.requests.empty());  // only Enter on Live asks the service
    // Each tab keeps its own text.
    f.page->SelectTab(0);
    // Tab 0's box shows "ab" from the last tab 0 case, and TextOf reads tab 2's "a b" without
    // switching to that tab.
    EXPECT_EQ(f.page->SearchBox().Box().Text(), QStringLiteral("ab"));
    EXPECT_EQ(f.page->SearchBox().TextOf(2), QStringLiteral("a b"));
}

TEST(ChannelsPageTest, PasteInputMethodsAndTheCaretTimer) {
    ChannelsFixture f;
    f.Click(f.SearchPoint());
    EXPECT_TRUE(f.view->Timers().IsRunning(kCaretTimer));
    QInputMethodEvent ime;
    // An input-method commit inserts text the same way typing does.
    ime.setCommitString(QStringLiteral("ü"));
    QApplication::sendEvent(f.view.get(), &ime);
    EXPECT_EQ(f.page->SearchBox().Box().Text(), QStringLiteral("ü"));
    EXPECT_TRUE(static_cast<QWidget*>(f.view.get())->inputMethodQuery(Qt::ImEnabled).toBool());
    SetClipboardText(QStringLiteral("0123456789\r\n0123456789\r\n0123456789"));
    // Skips when the platform clipboard does not give back the text just set.
    if (ClipboardText().isEmpty()) GTEST_SKIP() << "no clipboard on this platform";
    f.Key(Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(f.page->SearchBox().Box().Length(), 27);
    // The caret blinks by the tick, and the timer ends once the box is idle.
    const int before = f.page->SearchBox().Box().CaretState();
    f.view->OnTimer(kCaretTimer);
    EXPECT_NE(f.page->SearchBox().Box().CaretState(), before);
    // Down ends the editing, so the next tick stops the caret timer and input methods turn off.
    f.Key(Qt::Key_Down);
    f.view->OnTimer(kCaretTimer);
    EXPECT_FALSE(f.view->Timers().IsRunning(kCaretTimer));
    EXPECT_FALSE(static_cast<QWidget*>(f.view.get())->inputMethodQuery(Qt::ImEnabled).toBool());
}

TEST(ChannelsPageTest, TabsClearTheSelectionAndTheCurrentTabChangesNothing) {
    ChannelsFixture f;
    f.Lists().SetFavourites({Favourite(QStringLiteral("a"), QStringLiteral("A")),
                             Favourite(QStringLiteral("b"), QStringLiteral("B"))});
    f.Click(f.TabPoint(1));
    f.Click(f.RowPoint(1));
    EXPECT_EQ(f.Lists().Selected(), 1);
    // Clicking the tab that is already current keeps the selected row.
    f.Click(f.TabPoint(1));
    EXPECT_EQ(f.Lists().Selected(), 1);
    f.Click(f.TabPoint(2));
    EXPECT_EQ(f.Lists().Tab(), 2);
    // Leaving the tab and coming back clears the selection to -1.
    f.Click(f.TabPoint(1));
    EXPECT_EQ(f.Lists().Selected(), -1);
    // With the box idle the arrows move between the tabs.
    f.Key(Qt::Key_Left);
    // The arrows act on the tabs only because the box is idle at this point.
    EXPECT_EQ(f.Lists().Tab(), 0);
    f.Key(Qt::Key_Right);
    f.Key(Qt::Key_Right);
    EXPECT_EQ(f.Lists().Tab(), 2);
}

TEST(ChannelsPageTest, ADoubleClickPlaysTheRowAndItStaysInRecentAfterARestart) {
    QString path;
    {
        ChannelsFixture f;
        // The recent-streams file sits in the fixture's temporary folder.
        path = QString::fromStdString(f.dir.File("recent.data"));
        f.Click(f.TabPoint(2));
        f.Click(f.SearchPoint());
        f.Type(QStringLiteral("s"));
        f.Key(Qt::Key_Return);
        f.Answer(3);
        f.DoubleClick(f.RowPoint(1));
        EXPECT_EQ(f.view->Opens().SourceAddress(), "http://127.0.0.1:9/stream1");
        EXPECT_EQ(f.view->Opens().StreamCode(), QStringLiteral("code1"));
        ASSERT_EQ(f.Lists().Count(ChannelLists::kRecentShown), 1);
        ASSERT_EQ(f.view->Recent().size(), 1u);
        // Closing the frame writes the recent list to the file, which LoadRecentChannels reads
        // back.
        f.view->OnFrameClosing();
        const std::vector<Channel> stored = LoadRecentChannels(path);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].Code, QStringLiteral("code1"));
        // A second view on the same files starts with it.
        SettingsStore* store = f.store.get();
        // A second view on the same settings store loads the stored recent list once it gets the
        // file path.
        CChildView again(nullptr, nullptr, *store);
        again.SetRecentFilePath(path);
        ASSERT_EQ(again.Channels().Lists().Count(ChannelLists::kRecentShown), 1);
        EXPECT_EQ(again.Channels().Lists().Shown()[0].Code, QStringLiteral("code1"));
    }
}

TEST(ChannelsPageTest, DeleteAsksOnFavouritesAndActsOnTheRowTakenBeforeTheBox) {
    ChannelsFixture f;
    InstallMessageBoxRecorder();
    ClearMessageBoxes();
    std::vector<QString> removed;
    f.page->SetRemoveFavouriteHook([&](const Channel& c) { removed.push_back(c.Code); });
    f.Lists().SetFavourites({Favourite(QStringLiteral("a"), QStringLiteral("A")),
                             Favourite(QStringLiteral("b"), QStringLiteral("B"))});
    f.page->SelectTab(1);
    f.Click(f.RowPoint(1));
    // The first Delete is cancelled, so the box is recorded and nothing is removed.
    SetMessageBoxAnswer(IDCANCEL);
    f.Key(Qt::Key_Delete);
    ASSERT_EQ(RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(RecordedMessageBoxes()[0].text, QStringLiteral("Do you want to delete this stream?"));
    EXPECT_EQ(RecordedMessageBoxes()[0].title, QStringLiteral("Delete Stream"));
    EXPECT_TRUE(removed.empty());
    SetMessageBoxAnswer(IDOK);
    f.Key(Qt::Key_Delete);
    EXPECT_EQ(removed, std::vector<QString>{QStringLiteral("b")});
    // The list changes while the box is open (an answer arriving): the row
    // taken before the box is the one removed.
    f.Click(f.RowPoint(0));
    // SetMessageBoxHook returns the hook it replaces, and the recorder is put back afterwards.
    // This hook swaps the favourites while the box is open.
    MessageBoxHook recorder = SetMessageBoxHook([&](const MessageBoxRequest& box) {
        EXPECT_EQ(box.defaultButton, IDCANCEL);
        f.Lists().SetFavourites({Favourite(QStringLiteral("z"), QStringLiteral("Z"))});
        return IDOK;
    });
    f.Key(Qt::Key_Delete);
    SetMessageBoxHook(recorder);
    // "a" is removed even though the list holds only "z" by the time the box returns.
    EXPECT_EQ(removed, (std::vector<QString>{QStringLiteral("b"), QStringLiteral("a")}));
    // Recent rows go without asking.
    ClearMessageBoxes();
    f.Lists().SetRecent({Favourite(QStringLiteral("r1"), QStringLiteral("R1")),
                         Favourite(QStringLiteral("r2"), QStringLiteral("R2"))});
    f.page->SelectTab(0);
    f.Click(f.RowPoint(0));
    // Deleting a recent row asks nothing and drops r1, which leaves r2.
    f.Key(Qt::Key_Delete);
    EXPECT_TRUE(RecordedMessageBoxes().empty());
    ASSERT_EQ(f.view->Recent().size(), 1u);
    EXPECT_EQ(f.view->Recent()[0].Code, QStringLiteral("r2"));
}

TEST(ChannelsPageTest, RowMenusKeepTheirRecordAndNeverOpenOnLoadMore) {
    ChannelsFixture f;
    f.Lists().SetRecent({Favourite(QStringLiteral("r1"), QStringLiteral("R1")),
                         Favourite(QStringLiteral("r2"), QStringLiteral("R2"))});
    // Opening the menu selects row 1 and keeps its record, r2.
    EXPECT_EQ(f.page->BeginContextMenu(f.RowPoint(1)), popup::kRecentRow);
    EXPECT_EQ(f.Lists().Selected(), 1);
    ASSERT_TRUE(f.page->MenuRecord().has_value());
    // The list changes while the menu is open.
    f.Lists().AddRecent(Favourite(QStringLiteral("r3"), QStringLiteral("R3")));
    // Play acts on the kept r2 even though the rows have shifted since the menu opened, and
    // playing moves r2 to the front of the recent list.
    f.page->ContextCommand(32876);  // Play
    EXPECT_EQ(f.view->Opens().StreamCode(), QStringLiteral("r2"));
    EXPECT_EQ(f.view->Recent().front().Code, QStringLiteral("r2"));
    // A menu on the search box focuses the box.
    EXPECT_EQ(f.page->BeginContextMenu(f.SearchPoint()), popup::kTextBox);
    EXPECT_TRUE(f.page->TextBoxFocused());
    f.page->ClearTextFocus();
    EXPECT_FALSE(f.page->TextBoxFocused());

    f.page->SelectTab(2);
    f.Click(f.SearchPoint());
    f.Type(QStringLiteral("m"));
    f.Key(Qt::Key_Return);
    f.Answer(40);
    f.Lists().ScrollBy(100000);
    // A press on the Load More row returns 0, meaning no menu; the row above it still opens the
    // live-row menu.
    EXPECT_EQ(f.page->BeginContextMenu(f.RowPoint(40)), 0);  // "Load More"
    EXPECT_EQ(f.page->BeginContextMenu(f.RowPoint(39)), popup::kLiveRow);
    f.Lists().Select(40);
    f.Key(Qt::Key_Return);  // Enter on "Load More" plays nothing
    // The stream code is unchanged from the earlier Play, which shows that Enter on Load More
    // played nothing.
    EXPECT_EQ(f.view->Opens().StreamCode(), QStringLiteral("r2"));
}

TEST(ChannelsPageTest, TheFavouriteMarkLooksInEveryFavourite) {
    ChannelsFixture f;
    f.Lists().SetFavourites({Favourite(QStringLiteral("a"), QStringLiteral("Alpha")),
                             Favourite(QStringLiteral("b"), QStringLiteral("Beta"))});
    f.page->SelectTab(1);
    f.Click(f.SearchPoint());
    f.Type(QStringLiteral("alp"));  // "Beta" is filtered out
    ASSERT_EQ(f.Lists().CountShown(), 1);
    f.Lists().SetRecent({Favourite(QStringLiteral("b"), QStringLiteral("Beta")),
                         Favourite(QStringLiteral("c"), QStringLiteral("Gamma"))});
    f.page->SelectTab(0);
    // Beta is filtered out of the shown favourites, yet the mark still finds it in the full
    // favourite list.
    f.DoubleClick(f.RowPoint(0));
    EXPECT_EQ(f.view->Opens().StreamCode(), QStringLiteral("b"));
    EXPECT_TRUE(f.view->State().favourite);
    f.DoubleClick(f.RowPoint(1));
    EXPECT_EQ(f.view->Opens().StreamCode(), QStringLiteral("c"));
    EXPECT_FALSE(f.view->State().favourite);
}

TEST(ChannelsPageTest, RowsAreDrawnInZebraWithTheSelectionAndTheLoadMoreHover) {
    ChannelsFixture f;
    f.Click(f.TabPoint(2));
    f.Click(f.SearchPoint());
    f.Type(QStringLiteral("z"));
    f.Key(Qt::Key_Return);
    f.Answer(40);
    f.Key(Qt::Key_Down);  // ends the editing
    // A point of each row where nothing but its fill is drawn.
    auto probe = [&](const QImage& image, int row) {
        const QPointF p = f.RowPoint(row);
        return QColor(image.pixel(static_cast<int>(f.page->ListRect().left() + 55),
                                  static_cast<int>(p.y() - 27)));
    };
    QImage image = f.Grab();
    const QColor even = probe(image, 0), odd = probe(image, 1);
    // Even rows are drawn lighter than odd rows.
    EXPECT_GT(even.lightness(), odd.lightness());
    f.Click(f.RowPoint(2));
    image = f.Grab();
    // Rows 2 and 0 are both even, so the difference comes from the selection alone.
    EXPECT_NE(probe(image, 2).rgb(), probe(image, 0).rgb());
    f.Lists().ScrollBy(100000);
    // Hovers over Load More without pressing.
    f.MoveTo(f.RowPoint(40), false);
    EXPECT_TRUE(f.page->LoadMoreHover());
    image = f.Grab();
    // The hovered Load More row is filled with a lightness above 150.
    EXPECT_GT(probe(image, 40).lightness(), 150);
}

}  // namespace
}  // namespace tvx::test
