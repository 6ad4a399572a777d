// Pointer routing of the main view: caption buttons, title drag and double
// click, resize zones, drop-down menus, image buttons, and the commands the
// menus run. Events are sent at layout coordinates; window operations go to
// a recorder (offscreen there is no window system move or resize).
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "platform/Timers.h"
#include "view/ViewFixture.h"

namespace tvx {
namespace {

using Calls = std::vector<std::string>;
using test::Near;
using test::ViewFixture;

TEST(InputRouter, CaptionButtons) {
    const struct {
        const char* name;
        QPointF (*point)(const ViewLayout&);
        bool maximizedBefore;
        Calls calls;
    } rows[] = {
        {"close", [](const ViewLayout& l) { return l.closeButton.center(); }, false, {"exit"}},
        {"maximize",
         [](const ViewLayout& l) { return l.maximizeButton.center(); },
         false,
         {"maximize"}},
        {"restore",
         [](const ViewLayout& l) { return l.maximizeButton.center(); },
         true,
         {"restore"}},
        {"minimize",
         [](const ViewLayout& l) { return l.minimizeButton.center(); },
         false,
         {"minimize"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ViewFixture f;
        f.ops.maximized = row.maximizedBefore;
        const QPointF p = row.point(f.view->Layout());
        f.Mouse(QEvent::MouseButtonPress, p);
        EXPECT_EQ(f.ops.calls, row.calls);
        // The release after a caption press runs nothing.
        f.Mouse(QEvent::MouseButtonRelease, p);
        EXPECT_EQ(f.ops.calls, row.calls);
    }
}

TEST(InputRouter, TitleDragMovesAfterAFewPixelsAndDoubleClickMaximises) {
    ViewFixture f;
    const QPointF start(640, 18);
    f.Mouse(QEvent::MouseButtonPress, start);
    f.MoveTo(start + QPointF(2, 0), true);
    EXPECT_TRUE(f.ops.calls.empty());  // not yet the drag distance
    f.MoveTo(start + QPointF(6, 0), true);
    // No window system move offscreen: the frame is moved by hand.
    ASSERT_EQ(f.ops.calls, (Calls{"move", "geometry"}));
    EXPECT_EQ(f.ops.geometry.topLeft(), QPoint(106, 100));
    f.MoveTo(start + QPointF(26, 15), true);
    EXPECT_EQ(f.ops.geometry.topLeft(), QPoint(126, 115));
    EXPECT_EQ(f.ops.geometry.size(), QSize(1280, 720));
    f.Mouse(QEvent::MouseButtonRelease, start + QPointF(26, 15));
    f.MoveTo(start + QPointF(100, 15), false);
    EXPECT_EQ(f.ops.geometry.topLeft(), QPoint(126, 115));  // ended with the release

    ViewFixture g;
    g.DoubleClick(start);
    EXPECT_EQ(g.ops.calls, (Calls{"maximize"}));
    g.DoubleClick(start);
    EXPECT_EQ(g.ops.calls, (Calls{"maximize", "restore"}));
}

TEST(InputRouter, ResizeZonesAndTheTopEdgeBetweenTheCorners) {
    {
        // The top edge between the corners never resizes.
        ViewFixture f;
        for (const QPointF p : {QPointF(640, 3), QPointF(20, 2), QPointF(1180, 1)}) {
            f.Mouse(QEvent::MouseButtonPress, p);
            f.Mouse(QEvent::MouseButtonRelease, p);
        }
        for (const std::string& call : f.ops.calls) EXPECT_NE(call, "resize");
    }
    {
        // Left edge by hand: 30 px to the left widens; far right stops at
        // the minimum width, the right edge staying put.
        ViewFixture f;
        f.Mouse(QEvent::MouseButtonPress, QPointF(5, 300));
        EXPECT_EQ(f.ops.calls, (Calls{"resize"}));
        f.MoveTo(QPointF(-25, 300), true);
        EXPECT_EQ(f.ops.geometry, QRect(70, 100, 1310, 720));
        f.MoveTo(QPointF(1000, 300), true);
        EXPECT_EQ(f.ops.geometry, QRect(920, 100, 460, 720));
        f.Mouse(QEvent::MouseButtonRelease, QPointF(1000, 300));
    }
    {
        // Bottom-right corner; no resize while maximised.
        ViewFixture f;
        f.Mouse(QEvent::MouseButtonPress, QPointF(1275, 715));
        f.MoveTo(QPointF(1275 - 2000, 715 + 10), true);
        EXPECT_EQ(f.ops.geometry, QRect(100, 100, 460, 730));
        f.Mouse(QEvent::MouseButtonRelease, QPointF(0, 0));
        f.ops.calls.clear();
        f.ops.maximized = true;
        f.Mouse(QEvent::MouseButtonPress, QPointF(1275, 715));
        f.Mouse(QEvent::MouseButtonRelease, QPointF(1275, 715));
        EXPECT_TRUE(f.ops.calls.empty());
    }
}

TEST(InputRouter, SizeCursorsInTheZonesOnly) {
    ViewFixture f;
    const struct {
        QPointF p;
        Qt::CursorShape shape;
    } rows[] = {{{5, 300}, Qt::SizeHorCursor},      {{640, 716}, Qt::SizeVerCursor},
                {{3, 3}, Qt::SizeFDiagCursor},      {{1276, 3}, Qt::SizeBDiagCursor},
                {{1276, 716}, Qt::SizeFDiagCursor}, {{640, 400}, Qt::ArrowCursor}};
    for (const auto& row : rows) {
        f.MoveTo(row.p, false);
        EXPECT_EQ(f.view->cursor().shape(), row.shape) << row.p.x() << "," << row.p.y();
    }
    f.ops.maximized = true;
    f.MoveTo(QPointF(5, 300), false);
    EXPECT_EQ(f.view->cursor().shape(), Qt::ArrowCursor);
}

TEST(InputRouter, ButtonPressDragOffReleaseSendsNothingAndRestoresTheImage) {
    ViewFixture f;
    int dialogs = 0;
    f.view->Commands().SetDialogHook([&](int) { ++dialogs; });
    const ImageButton* link = f.view->Buttons().Find(button::kOpenLink);
    const QPointF c = link->Rect().center();
    f.MoveTo(c, false);
    EXPECT_EQ(link->CurrentName(), "btn_open_link_hover");
    f.Mouse(QEvent::MouseButtonPress, c);
    EXPECT_EQ(link->CurrentName(), "btn_open_link_active");
    f.MoveTo(QPointF(640, 400), true);
    EXPECT_EQ(link->CurrentName(), "btn_open_link_active");  // pressed: no hover changes
    f.Mouse(QEvent::MouseButtonRelease, QPointF(640, 400));
    EXPECT_EQ(link->CurrentName(), "btn_open_link");
    EXPECT_EQ(dialogs, 0);
    // Pressed and released over it: its action (the open-link dialog).
    f.Click(c);
    EXPECT_EQ(dialogs, 1);
}

TEST(InputRouter, MenuOpensHighlightsRunsAndCloses) {
    ViewFixture f;
    CChildView& v = *f.view;
    const QPointF file = v.Menus().Items()[MenuModel::File].rect.center();
    f.Mouse(QEvent::MouseButtonPress, file);
    f.Mouse(QEvent::MouseButtonRelease, file);
    ASSERT_EQ(v.Router().OpenMenu(), MenuModel::File);
    EXPECT_TRUE(v.Menus().Menus()[MenuModel::File].visible);
    EXPECT_EQ(v.Menus().Items()[MenuModel::File].state, 1);

    // Drawn: the entries' fill, the hovered one highlighted.
    const MenuItem* exit = v.Menus().Entry(MenuModel::File, 4);
    const MenuItem* open = v.Menus().Entry(MenuModel::File, 0);
    f.MoveTo(exit->rect.center(), false);
    EXPECT_EQ(exit->state, 0);
    const QImage image = f.Grab();
    const QPoint fillProbe(static_cast<int>(open->rect.right()) - 5,
                           static_cast<int>(open->rect.top()) + 4);
    EXPECT_TRUE(Near(image.pixel(fillProbe), QColor(0x25, 0x33, 0x4E)));
    EXPECT_TRUE(Near(image.pixel(fillProbe + QPoint(0, 120)), QColor(0x0A, 0x7B, 0xFF)));

    // Moving onto another menu bar item switches the open menu.
    f.MoveTo(v.Menus().Items()[MenuModel::Window].rect.center(), false);
    EXPECT_EQ(v.Router().OpenMenu(), MenuModel::Window);
    EXPECT_FALSE(v.Menus().Menus()[MenuModel::File].visible);

    // A press outside any entry closes the menu and runs nothing.
    f.Click(QPointF(900, 500));
    EXPECT_EQ(v.Router().OpenMenu(), -1);
    EXPECT_FALSE(v.State().menuOpen);
    EXPECT_TRUE(f.ops.calls.empty());

    // Escape closes an open menu and runs nothing.
    f.Click(file);
    ASSERT_EQ(v.Router().OpenMenu(), MenuModel::File);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&v, &escape);
    EXPECT_EQ(v.Router().OpenMenu(), -1);
    EXPECT_FALSE(v.Menus().Menus()[MenuModel::File].visible);
    EXPECT_TRUE(f.ops.calls.empty());

    // File > Exit runs the exit.
    f.Click(file);
    f.MoveTo(exit->rect.center(), false);
    f.Click(exit->rect.center());
    EXPECT_EQ(f.ops.calls, (Calls{"exit"}));
    EXPECT_EQ(v.Router().OpenMenu(), -1);
}

TEST(InputRouter, SubMenusOpenBesideTheirEntryOrMirroredAtTheMinimumWidth) {
    for (const int width : {1280, 460}) {
        ViewFixture f(0, 0, QSize(width, 720));
        CChildView& v = *f.view;
        f.Click(v.Menus().Items()[MenuModel::Window].rect.center());
        MenuItem* theme = v.Menus().Entry(MenuModel::Window, 4);
        f.MoveTo(theme->rect.center(), false);
        ASSERT_EQ(theme->state, 0);
        const MenuItem& dark = theme->subEntries[0];
        if (width == 1280)
            EXPECT_EQ(dark.rect.left(), theme->rect.right());
        else
            EXPECT_EQ(dark.rect.right(), theme->rect.left());
        // Onto the sub-entry: the entry stays highlighted, the sub-entry too.
        f.MoveTo(QPointF(dark.rect.center().x(), theme->rect.center().y()), false);
        EXPECT_EQ(theme->state, 0);
        EXPECT_EQ(dark.state, 0);
        f.Click(dark.rect.center());
        EXPECT_EQ(v.Assets().ColorSelector(), 1);  // Dark Theme ran
    }
}

TEST(Commands, WideScreenMovesTheCheckSetsTheImageAndShowsTheToast) {
    ViewFixture f;
    CChildView& v = *f.view;
    ASSERT_TRUE(v.Commands().Run(cmd::kModeWide));
    EXPECT_EQ(v.State().aspectMode, ScreenMode::Wide);
    EXPECT_TRUE(v.Menus().FindCommand(cmd::kModeWide)->text.endsWith(QChar(0x2713)));
    EXPECT_EQ(v.Menus().FindCommand(cmd::kModeFit)->text, "    Fit Screen");
    EXPECT_EQ(v.Buttons().Find(button::kScreenMode)->NormalName(), "btn_widescreen_normal");
    EXPECT_TRUE(v.State().toastVisible);
    EXPECT_EQ(v.State().toastText, "Wide Screen");
    EXPECT_TRUE(v.Timers().IsRunning(kToastTimer));
    v.OnTimer(kToastTimer);
    EXPECT_FALSE(v.State().toastVisible);
    EXPECT_FALSE(v.Timers().IsRunning(kToastTimer));
    // The screen-mode button cycles: wide -> fill.
    v.Commands().ButtonClick(button::kScreenMode);
    EXPECT_EQ(v.State().aspectMode, ScreenMode::Cover);
    EXPECT_EQ(v.State().toastText, "Full Screen");
}

TEST(Commands, ThemesAlwaysOnTopAndRefusals) {
    ViewFixture f;
    CChildView& v = *f.view;
    v.Commands().Run(cmd::kDarkTheme);
    EXPECT_EQ(f.store->ReadNumber(settings::kThemeBackgroundId), 1u);
    EXPECT_EQ(f.store->ReadNumber(settings::kThemeColorId), 1u);
    EXPECT_TRUE(v.Menus().FindCommand(cmd::kDarkTheme)->text.endsWith(QChar(0x2713)));
    EXPECT_TRUE(Near(f.Grab().pixel(640, 10), QColor(0x24, 0x24, 0x25)));
    // Choosing it again does nothing (no write).
    f.store->WriteNumber(settings::kThemeColorId, 5);
    v.Commands().Run(cmd::kDarkTheme);
    EXPECT_EQ(f.store->ReadNumber(settings::kThemeColorId), 5u);
    v.Commands().Run(cmd::kBlueTheme);
    EXPECT_EQ(f.store->ReadNumber(settings::kThemeColorId), 0u);
    EXPECT_TRUE(Near(f.Grab().pixel(640, 10), QColor(0x00, 0x0C, 0x1F)));

    v.Commands().Run(cmd::kAlwaysOnTop);
    EXPECT_EQ(f.ops.calls, (Calls{"on top"}));
    EXPECT_EQ(f.store->ReadNumber(settings::kAlwaysOnTop), 1u);
    EXPECT_TRUE(v.Menus().FindCommand(cmd::kAlwaysOnTop)->text.endsWith(QChar(0x2713)));
    v.Commands().Run(cmd::kAlwaysOnTop);
    EXPECT_EQ(f.store->ReadNumber(settings::kAlwaysOnTop), 0u);

    test::ClearMessageBoxes();
    v.Commands().Run(cmd::kCreateStream);
    v.Commands().ButtonClick(button::kFavourite);
    const auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Please login before create new channel!");
    EXPECT_EQ(boxes[0].title, "Add Channel Fail");
    EXPECT_EQ(boxes[0].icon, MbIcon::Information);
    EXPECT_EQ(boxes[1].text, "Please login before add to Favourites!");
    EXPECT_EQ(boxes[1].title, "Add Favourite Fail");

    // Play/Pause before any stream does nothing.
    v.Commands().Run(cmd::kPlayPause);
    EXPECT_EQ(v.Buttons().Find(button::kPlayPause)->NormalName(), "btn_play");
    // Open goes through the file chooser hook with the filter in Qt's form.
    QString filter;
    v.Commands().SetOpenFileHook([&](const QString& qtFilter) {
        filter = qtFilter;
        return QString();
    });
    v.Commands().Run(cmd::kOpen);
    EXPECT_TRUE(filter.startsWith("Video files (*.mkv *.avi *.mp4"));
    EXPECT_TRUE(filter.endsWith(";;All file (*)"));
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST(Timers, ClockTicksWhileRecordingStopsAfterAndSnapshotOnlyAsksForAThumbnail) {
    test::ViewFixture f;
    CChildView& v = *f.view;
    v.Playback().StartRecordingClock();
    v.OnTimer(kClockTimer);
    v.OnTimer(kClockTimer);
    v.OnTimer(kClockTimer);
    EXPECT_EQ(v.Playback().Clock().Seconds(), 3);
    EXPECT_EQ(v.Playback().Clock().Mark(), 2);  // 1 at the start, flipped by each tick
    // The snapshot timer neither advances the clock nor hides the toast.
    v.ShowToast("Fit Screen");
    v.OnTimer(kSnapshotTimer);
    EXPECT_TRUE(v.SnapshotRequested());
    EXPECT_EQ(v.Playback().Clock().Seconds(), 3);
    EXPECT_TRUE(v.State().toastVisible);
    // The recording mark clears: the clock stops (a later toast stays).
    v.ClearRecordingMark();
    ASSERT_TRUE(test::WaitFor([&] { return !v.Playback().IsTimerRunning(kClockTimer); },
                              std::chrono::seconds(5)));
    EXPECT_EQ(v.Playback().Clock().Mark(), 0);
    EXPECT_TRUE(v.State().toastVisible);
}

TEST(InputRouter, ControlsToggling) {
    test::ViewFixture f;
    CChildView& v = *f.view;
    // Nothing plays: a press changes nothing.
    f.Click(QPointF(800, 400));
    EXPECT_FALSE(v.State().controlBarVisible);
    // Connecting (engine active, no picture): a press below the header shows
    // the control bar.
    v.SetEngineActive(true);
    f.Click(QPointF(800, 400));
    EXPECT_TRUE(v.State().controlBarVisible);
    // A video is presented: a press on the picture hides bar and panel...
    v.State().idle.store(false);
    f.Click(QPointF(800, 300));
    EXPECT_FALSE(v.State().controlBarVisible);
    EXPECT_FALSE(v.State().sidePanelVisible);
    EXPECT_TRUE(v.State().hiddenByIdleness);
    // ...and the next press in the content area brings them back.
    f.Click(QPointF(800, 300));
    EXPECT_TRUE(v.State().controlBarVisible);
    EXPECT_TRUE(v.State().sidePanelVisible);
    EXPECT_FALSE(v.State().hiddenByIdleness);
    // A press on the side panel's content or the tabs bar does not hide them.
    f.Click(QPointF(150, 300));
    f.Click(QPointF(600, 80));
    EXPECT_TRUE(v.State().controlBarVisible);
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

TEST(FullScreen, OnlyWithAPresentedVideoCoversTheFrameAndComesBack) {
    test::ViewFixture f;
    CChildView& v = *f.view;
    // Nothing presented: the command only maximises the frame.
    v.Commands().Run(cmd::kEnterFullScreen);
    EXPECT_FALSE(v.State().fullScreen);
    EXPECT_EQ(f.ops.calls, (std::vector<std::string>{"maximize"}));
    f.ops.calls.clear();
    f.ops.maximized = false;

    v.State().idle.store(false);  // a video is presented
    f.DoubleClick(QPointF(800, 400));
    EXPECT_TRUE(v.State().fullScreen);
    EXPECT_FALSE(v.State().sidePanelVisible);
    EXPECT_FALSE(v.State().controlBarVisible);
    EXPECT_EQ(f.ops.calls, (std::vector<std::string>{"maximize"}));
    // The picture's target is the frame rectangle inside the border.
    EXPECT_EQ(v.PictureTarget(1278, 718), (PixelRect{1, 1, 1279, 719}));
    f.DoubleClick(QPointF(800, 400));
    EXPECT_FALSE(v.State().fullScreen);
    EXPECT_TRUE(v.State().sidePanelVisible);
    EXPECT_EQ(f.ops.calls, (std::vector<std::string>{"maximize", "restore"}));
    EXPECT_EQ(v.PictureTarget(1278, 658), (PixelRect{1, 61, 1279, 719}));
    // A double click on the side panel's content does not toggle it.
    f.DoubleClick(QPointF(150, 400));
    EXPECT_FALSE(v.State().fullScreen);
}

}  // namespace
}  // namespace tvx
