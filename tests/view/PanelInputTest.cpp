// The side panel's page as the view routes to it (right release and its
// pop-up menu, wheel, double click, text box keys and input methods), the
// cached side panel layer, the control-bar drag, the idle hiding of the
// controls, and the pages and mail links the commands open.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDesktopServices>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>
#include <QUrlQuery>
#include <QWheelEvent>
#include <thread>

#include "panels/PopupMenus.h"
#include "platform/PopupMenu.h"
#include "platform/Shell.h"
#include "platform/Timers.h"
#include "service/ServiceRequest.h"
#include "view/ViewFixture.h"
#include "view/chrome/MenuModel.h"
#include "view/input/WebLinks.h"

namespace tvx {
namespace {

using test::ViewFixture;

// A page that records what reaches it and paints a solid colour.
class FakePage : public SidePanelPage {
public:
    void SetRect(const QRectF& r) override { rect = r; }
    void Paint(QPainter& p, const ViewAssets&) const override {
        ++paints;
        p.fillRect(rect.adjusted(20, 20, -20, -20), QColor(200, 40, 40));
    }
    bool MousePress(QPointF) override { return takesPress; }
    bool MouseDoubleClick(QPointF p) override {
        events.push_back("double " + Where(p));
        return true;
    }
    bool Wheel(QPointF, int delta) override {
        wheel.push_back(delta);
        return true;
    }
    bool Key(int key) override {
        if (key < Qt::Key_Escape) return false;  // printable: typed as text
        keys.push_back(key);
        return true;
    }
    bool Text(const QString& t) override {
        text += t;
        return true;
    }
    bool TextBoxFocused() const override { return focused; }
    void ClearTextFocus() override { events.push_back("clear focus"); }
    bool SelectAll() override {
        events.push_back("select all");
        return true;
    }
    bool Paste(const QString& t) override {
        pasted = t;
        return true;
    }
    int BeginContextMenu(QPointF p) override {
        events.push_back("menu at " + Where(p));
        kept = "row record";
        return menu;
    }
    void ContextCommand(int command) override { commands.emplace_back(command, kept); }
    bool CaretTick() override {
        ++caretTicks;
        return editing;
    }
    void ChangeLook() { Changed(); }

    std::string Where(QPointF p) const {
        return std::to_string(static_cast<int>(p.x())) + "," +
               std::to_string(static_cast<int>(p.y()));
    }

    QRectF rect;
    mutable int paints = 0;
    bool focused = false;
    bool takesPress = false;
    bool editing = true;
    int caretTicks = 0;
    int menu = popup::kLiveRow;
    std::string kept;
    std::vector<std::string> events;
    std::vector<int> wheel;
    std::vector<int> keys;
    QString text;
    QString pasted;
    std::vector<std::pair<int, std::string>> commands;
};

struct PageFixture : ViewFixture {
    PageFixture() {
        auto owned = std::make_unique<FakePage>();
        page = owned.get();
        view->SetPage(SideTab::Menu, std::move(owned));
        view->State().selectedTab = SideTab::Menu;
    }
    void Release(QPointF p, Qt::MouseButton button) {
        QMouseEvent event(QEvent::MouseButtonRelease, p, view->mapToGlobal(p), button, Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    void Wheel(QPointF p, int delta) {
        QWheelEvent event(p, view->mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.get(), &event);
    }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(view.get(), &press);
    }
    FakePage* page = nullptr;
};

TEST(PanelInput, RightReleaseOnARowShowsItsMenuAndTheCommandActsOnTheKeptRecord) {
    PageFixture f;
    int shownMenu = 0;
    const PopupMenuHook previous =
        SetPopupMenuHook([&](QWidget*, int menu, const std::vector<PopupEntry>&, QPoint) {
            shownMenu = menu;
            f.page->kept = "row record";  // as the page kept it when the menu opened
            return 32866;                 // Properties: needs no account
        });
    const QPointF row = f.view->Layout().sidePanel.center();
    f.Release(row, Qt::RightButton);
    EXPECT_EQ(shownMenu, popup::kLiveRow);
    ASSERT_EQ(f.page->events.size(), 2u);
    EXPECT_EQ(f.page->events[0], "clear focus");  // the focused box lets go first
    EXPECT_EQ(f.page->events[1], "menu at " + f.page->Where(row));
    ASSERT_EQ(f.page->commands.size(), 1u);
    EXPECT_EQ(f.page->commands[0], (std::pair<int, std::string>{32866, "row record"}));

    // The text box menu's Paste pastes as Ctrl+V does.
    SetPopupMenuHook([&](QWidget*, int menu, const std::vector<PopupEntry>&, QPoint) {
        shownMenu = menu;
        return popup::kPasteCommand;
    });
    f.page->menu = popup::kTextBox;
    SetClipboardText(QStringLiteral("abc\r\ndef"));
    f.Release(row, Qt::RightButton);
    EXPECT_EQ(shownMenu, popup::kTextBox);
    EXPECT_EQ(f.page->pasted, "abcdef");
    EXPECT_EQ(f.page->commands.size(), 1u);

    // Outside the side panel, or with the panel hidden, no menu.
    shownMenu = 0;
    f.page->events.clear();
    f.Release(f.view->Layout().videoAnchor, Qt::RightButton);
    EXPECT_EQ(shownMenu, 0);
    f.view->State().sidePanelVisible = false;
    f.Release(row, Qt::RightButton);
    EXPECT_EQ(shownMenu, 0);
    EXPECT_EQ(f.page->events, std::vector<std::string>{"clear focus"});
    SetPopupMenuHook(previous);
}

TEST(PanelInput, WheelAndDoubleClickGoToThePageOnlyOverTheSidePanel) {
    PageFixture f;
    const QPointF inside = f.view->Layout().sidePanel.center();
    f.Wheel(inside, -120);  // towards the user: the page scrolls down
    f.Wheel(f.view->Layout().videoAnchor, -120);
    EXPECT_EQ(f.page->wheel, std::vector<int>{-120});

    f.DoubleClick(inside);
    EXPECT_EQ(f.page->events, std::vector<std::string>{"double " + f.page->Where(inside)});
    EXPECT_FALSE(f.view->State().fullScreen);
}

TEST(PanelInput, WhileThePageIsPressedNoButtonLightsUp) {
    PageFixture f;
    f.page->takesPress = true;
    const QPointF openFile = f.view->Layout().openFileButton.center();
    f.Mouse(QEvent::MouseButtonPress, f.view->Layout().sidePanel.center());
    f.MoveTo(openFile, true);
    EXPECT_EQ(f.view->Router().HoveredButton(), -1);
    f.Mouse(QEvent::MouseButtonRelease, openFile);
    f.MoveTo(openFile + QPointF(1, 0), false);
    EXPECT_EQ(f.view->Router().HoveredButton(), button::kOpenFile);
}

TEST(PanelInput, AFocusedTextBoxTakesSpacePasteSelectAllAndInputMethodText) {
    PageFixture f;
    f.view->State().streamStarted = true;  // space would pause otherwise
    f.view->SetPausedOrStopped(false);
    f.page->focused = true;
    f.Key(Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(f.page->text, " ");
    EXPECT_FALSE(f.view->IsPausedOrStopped());

    SetClipboardText(QStringLiteral("rtmp://a/\r\nb"));
    f.Key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(f.page->pasted, "rtmp://a/b");
    f.Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(f.page->events, std::vector<std::string>{"select all"});

    // Input methods are on while the box has the focus; a commit string
    // (dead keys, compose, CJK) reaches it as text.
    f.Click(f.view->Layout().sidePanel.center());
    EXPECT_TRUE(f.view->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("\xC3\xA9\xE6\x97\xA5"));
    QApplication::sendEvent(f.view.get(), &commit);
    EXPECT_EQ(f.page->text, QString::fromUtf8(" \xC3\xA9\xE6\x97\xA5"));
    f.page->focused = false;
    f.Click(f.view->Layout().sidePanel.center());
    EXPECT_FALSE(f.view->testAttribute(Qt::WA_InputMethodEnabled));

    // Without a focused box the arrows go to the page's tabs while nothing
    // plays.
    f.Key(Qt::Key_Left);
    EXPECT_EQ(f.page->keys, std::vector<int>{Qt::Key_Left});
}

TEST(PanelInput, TheCaretTimerRunsWhileABoxHasTheFocus) {
    PageFixture f;
    f.page->focused = true;
    f.Click(f.view->Layout().sidePanel.center());
    ASSERT_TRUE(f.view->Timers().IsRunning(kCaretTimer));
    f.Grab();
    const int builds = f.view->PanelLayerBuilds();
    f.view->OnTimer(kCaretTimer);
    EXPECT_EQ(f.page->caretTicks, 1);
    f.Grab();
    EXPECT_EQ(f.view->PanelLayerBuilds(), builds + 1);  // the caret is drawn in the layer
    // Editing ended: the tick stops the timer.
    f.page->editing = false;
    f.view->OnTimer(kCaretTimer);
    EXPECT_FALSE(f.view->Timers().IsRunning(kCaretTimer));
    // No focused box: a tick stops it without asking the page.
    f.Click(f.view->Layout().sidePanel.center());
    f.page->focused = false;
    f.view->OnTimer(kCaretTimer);
    EXPECT_EQ(f.page->caretTicks, 2);
    EXPECT_FALSE(f.view->Timers().IsRunning(kCaretTimer));
}

TEST(PanelLayer, PicturesDoNotRedrawThePanelOnlyItsChangesDo) {
    PageFixture f;
    QImage shot = f.Grab();
    const int builds = f.view->PanelLayerBuilds();
    const int paints = f.page->paints;
    EXPECT_GE(paints, 1);
    const QPointF inPage = f.view->Layout().sidePanel.center();
    EXPECT_TRUE(test::Near(shot.pixel(inPage.toPoint()), QColor(200, 40, 40)));
    // Repaints of the picture area under the panel reuse the layer.
    for (int i = 0; i < 5; ++i) f.view->grab(f.view->Layout().contentArea.toAlignedRect());
    EXPECT_EQ(f.page->paints, paints);
    EXPECT_EQ(f.view->PanelLayerBuilds(), builds);
    // A change of the page's look draws the layer once more.
    f.page->ChangeLook();
    f.Grab();
    EXPECT_EQ(f.page->paints, paints + 1);
    EXPECT_EQ(f.view->PanelLayerBuilds(), builds + 1);
    shot = f.Grab();
    EXPECT_TRUE(test::Near(shot.pixel(inPage.toPoint()), QColor(200, 40, 40)));
}

TEST(ControlBarDrag, ThePressOnTheBarsBackgroundMovesItWhileItStaysBelowTheTabsBar) {
    ViewFixture f;
    f.view->State().controlBarVisible = true;
    f.view->Relayout();
    const QRectF bar = f.view->Layout().controlBar;
    const QRectF play = f.view->Layout().bar.play;
    // A point of the bar on no button or slider: its left end.
    const QPointF grip(bar.left() + 8, bar.top() + 6);
    f.Mouse(QEvent::MouseButtonPress, grip);
    f.MoveTo(grip + QPointF(-100, -200), true);
    EXPECT_EQ(f.view->Layout().controlBar, bar.translated(-100, -200));
    EXPECT_EQ(f.view->Layout().bar.play, play.translated(-100, -200));
    EXPECT_TRUE(f.view->State().controlBarDragged);
    // Not above the tabs bar's bottom.
    f.MoveTo(QPointF(grip.x(), f.view->Layout().tabsBar.top()), true);
    EXPECT_EQ(f.view->Layout().controlBar, bar.translated(-100, -200));
    f.Mouse(QEvent::MouseButtonRelease, grip + QPointF(-100, -200));
    f.MoveTo(grip, false);
    EXPECT_EQ(f.view->Layout().controlBar, bar.translated(-100, -200));
    // A resize keeps the dragged place.
    f.view->resize(1300, 740);
    EXPECT_EQ(f.view->Layout().controlBar.left(), bar.left() - 100);
    // A press on a button does not drag.
    const QRectF stop = f.view->Layout().bar.stop;
    f.Mouse(QEvent::MouseButtonPress, stop.center());
    f.MoveTo(stop.center() + QPointF(0, -50), true);
    f.Mouse(QEvent::MouseButtonRelease, stop.center() + QPointF(0, -50));
    EXPECT_EQ(f.view->Layout().bar.stop, stop);
}

TEST(IdleHiding, FiveStillCountsHideTheControlsAndAPressBringsThemBack) {
    ViewFixture f;
    CChildView& v = *f.view;
    v.State().idle.store(false);  // a video is presented
    v.State().controlBarVisible = true;
    v.Relayout();
    QCursor::setPos(v.mapToGlobal(QPoint(700, 300)));
    v.CountPointerIdle();  // the first sample
    for (int i = 0; i < 3; ++i) v.CountPointerIdle();
    // A move of more than 2 px does not count.
    QCursor::setPos(v.mapToGlobal(QPoint(704, 300)));
    v.CountPointerIdle();
    EXPECT_EQ(v.State().pointerIdleCount, 3);
    EXPECT_TRUE(v.State().controlBarVisible);
    v.CountPointerIdle();
    v.CountPointerIdle();
    EXPECT_FALSE(v.State().controlBarVisible);
    EXPECT_FALSE(v.State().sidePanelVisible);
    EXPECT_TRUE(v.State().hiddenByIdleness);
    EXPECT_EQ(v.State().pointerIdleCount, 0);
    // A press in the content area shows them again, and they stay for
    // five more counts.
    for (int i = 0; i < 4; ++i) v.CountPointerIdle();
    f.Click(QPointF(700, 300));
    EXPECT_TRUE(v.State().controlBarVisible);
    EXPECT_TRUE(v.State().sidePanelVisible);
    EXPECT_FALSE(v.State().hiddenByIdleness);
    v.CountPointerIdle();
    EXPECT_TRUE(v.State().controlBarVisible);

    // No video presented: nothing hides.
    v.State().idle.store(true);
    for (int i = 0; i < 6; ++i) v.CountPointerIdle();
    EXPECT_TRUE(v.State().controlBarVisible);
}

// `count` solid pictures of 320 x 240, presented from a thread of their own.
void PushPictures(CChildView& view, int count) {
    std::thread video([&] {
        std::vector<std::uint32_t> pixels;
        for (int i = 0; i < count; ++i) {
            PresentedPicture p;
            p.codedWidth = 320;
            p.codedHeight = 240;
            p.rect = view.PictureTarget(320, 240);
            pixels.assign(static_cast<std::size_t>(std::max(p.rect.width(), 0)) *
                              std::max(p.rect.height(), 0),
                          0xff3050a0u);
            if (!p.rect.empty())
                p.picture = {reinterpret_cast<const std::uint8_t*>(pixels.data()), p.rect.width(),
                             p.rect.height(), p.rect.width() * 4};
            view.PresentPicture(p);
        }
    });
    video.join();
}

TEST(IdleHiding, CountedEveryThirtyPicturesWhileThePointerStaysStill) {
    ViewFixture f;
    CChildView& v = *f.view;
    v.SetPausedOrStopped(false);
    v.State().controlBarVisible = true;
    v.Relayout();
    QCursor::setPos(v.mapToGlobal(QPoint(700, 300)));
    QCoreApplication::processEvents();  // the move this makes, before the counting
    // The first count takes the pointer's sample; five more hide.
    PushPictures(v, 5 * 30);
    ASSERT_TRUE(
        test::WaitFor([&] { return v.State().pointerIdleCount == 4; }, std::chrono::seconds(10)));
    EXPECT_TRUE(v.State().controlBarVisible);
    PushPictures(v, 30);
    ASSERT_TRUE(
        test::WaitFor([&] { return v.State().hiddenByIdleness; }, std::chrono::seconds(10)));
    EXPECT_FALSE(v.State().controlBarVisible);
    EXPECT_FALSE(v.State().sidePanelVisible);
}

// Catches what tvx::OpenUrl hands to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::setUrlHandler(scheme, this, "Catch");
    }
    ~UrlCatcher() override {
        for (const char* scheme : {"http", "https", "mailto"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> urls;
public slots:
    void Catch(const QUrl& url) { urls << url; }
};

TEST(WebCommands, PagesAndMailLinksOpenWithTheirAddresses) {
    ViewFixture f;
    WebLinks& links = f.view->Commands().Links();
    links.serviceUrl = "http://svc.test:8088";
    links.appsUrl = "https://apps.test/tarvox";
    links.fanPageUrl = "https://fans.test/page";
    links.storePage = "https://store.test/app?id=1&x=2";
    links.supportAddress = "help@svc.test";
    f.view->Commands().SetDeviceId("0123abcd");
    const struct {
        int command;
        const char* url;
    } rows[] = {
        {cmd::kManageStreams, "http://svc.test:8088/pelmora/web/"},
        {cmd::kHelp, "http://svc.test:8088/pelmora/help/windows.html"},
        {cmd::kApps, "https://apps.test/tarvox"},
        {cmd::kFanPage, "https://fans.test/page"},
        {cmd::kShareFacebook,
         "https://www.facebook.com/sharer/sharer.php?u=https%3A%2F%2Fstore.test%2Fapp%3Fid%3D1%"
         "26x%3D2"},
    };
    for (const auto& row : rows) {
        UrlCatcher catcher;
        EXPECT_TRUE(f.view->Commands().Run(row.command));
        ASSERT_EQ(catcher.urls.size(), 1) << row.command;
        EXPECT_EQ(catcher.urls[0].toString(QUrl::FullyEncoded), row.url) << row.command;
    }
    {
        // Subject and body are percent-encoded: the store link's "&" stays
        // inside the body.
        UrlCatcher catcher;
        f.view->Commands().Run(cmd::kShareEmail);
        ASSERT_EQ(catcher.urls.size(), 1);
        const QUrl mail = catcher.urls[0];
        EXPECT_EQ(mail.scheme(), "mailto");
        const QUrlQuery query(mail);
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded), "Tarvox");
        EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded)
                        .endsWith("https://store.test/app?id=1&x=2"));
    }
    {
        UrlCatcher catcher;
        f.view->Commands().Run(cmd::kFeedback);
        ASSERT_EQ(catcher.urls.size(), 1);
        const QUrl mail = catcher.urls[0];
        EXPECT_EQ(mail.path(), "help@svc.test");
        const QUrlQuery query(mail);
        EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
                  "[Tarvox for Windows] Feedback of version 1.60");
        EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded), "UUID: 0123abcd");
    }
    {
        // Not configured yet: the apps link opens nothing.
        links.appsUrl.clear();
        UrlCatcher catcher;
        f.view->Commands().Run(cmd::kApps);
        EXPECT_TRUE(catcher.urls.isEmpty());
    }
}

TEST(WebCommands, TheShareButtonsShareThePlayingStreamsPage) {
    const WebLinks links{"http://svc.test", {}, {}, {}, "https://fb.test/share", {}, {}};
    EXPECT_EQ(StreamPage(links, "42"), "http://svc.test/pelmora/web/stream.php?StreamId=42");
    const QUrl mail(StreamShareMail("News & Talk", StreamPage(links, "42")));
    EXPECT_EQ(QUrlQuery(mail).queryItemValue("body", QUrl::FullyDecoded),
              "Watch News & Talk stream for free at: "
              "http://svc.test/pelmora/web/stream.php?StreamId=42");
    EXPECT_EQ(FacebookShare(links, "http://a/b?c=1"),
              "https://fb.test/share?u=http%3A%2F%2Fa%2Fb%3Fc%3D1");

    // Nothing playing from the catalogue: the buttons open nothing.
    ViewFixture f;
    UrlCatcher catcher;
    f.view->Commands().ButtonClick(button::kFacebook);
    f.view->Commands().ButtonClick(button::kEmail);
    EXPECT_TRUE(catcher.urls.isEmpty());
}

}  // namespace
}  // namespace tvx

#include "PanelInputTest.moc"
