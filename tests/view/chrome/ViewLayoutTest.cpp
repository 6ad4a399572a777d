// The view's geometry: the layout steps at 1280 x 720 and at the 460 x 384
// minimum, the control bar with and without the seek bar, the resize zones.
#include <gtest/gtest.h>

#include "view/chrome/ViewLayout.h"

namespace tvx {
namespace {

// Expected edges in the order left, top, right, bottom, matched against QRectF's left(), top(),
// right() and bottom(), where right() is x plus width. A rectangle spanning 1 to 1279 is therefore
// 1278 wide.
struct Ltrb {
    double l, t, r, b;
};

::testing::AssertionResult Is(const QRectF& rect, Ltrb e) {
    // Exact floating-point equality, so every layout value must come out whole. On failure the
    // message lists the actual and expected quadruples side by side.
    if (rect.left() == e.l && rect.top() == e.t && rect.right() == e.r && rect.bottom() == e.b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << rect.left() << "," << rect.top() << "," << rect.right() << "," << rect.bottom()
           << ") != (" << e.l << "," << e.t << "," << e.r << "," << e.b << ")";
}

// Fixed text widths keep positions independent of fonts. Each menu item is its text width plus 15,
// starting at x 2. File spans 2 + 21 + 15 = 38, and the union of all six ends at 2 + 221 + 6 * 15
// = 313.
LayoutInput Input(int w, int h, bool seek = false) {
    LayoutInput in;
    in.width = w;
    in.height = h;
    in.titleTextWidth = 44;
    in.menuTextWidths = {21, 30, 44, 47, 49, 30};
    in.seekBarShown = seek;
    return in;
}

// The 1 px border puts the frame at 1..1279 by 1..719. Bands stack downwards: the title bar is 34
// tall, the menu bar 26 and the tabs bar 37, ending at 98. The side panel is 300 wide, and the
// caption buttons are 30 wide with 1 px gaps, counted in from the right.
TEST(ViewLayout, StepsAt1280x720) {
    ViewLayout l;
    l.Layout(Input(1280, 720));
    const struct {
        const char* name;
        QRectF rect;
        Ltrb expected;
    } rows[] = {
        {"frame", l.frame, {1, 1, 1279, 719}},
        {"title bar", l.titleBar, {1, 1, 1279, 35}},
        {"icon", l.appIcon, {6, 7, 28, 29}},
        {"title text", l.titleText, {28, 1, 70, 35}},
        {"close", l.closeButton, {1248, 3, 1278, 33}},
        {"maximize", l.maximizeButton, {1217, 3, 1247, 33}},
        {"minimize", l.minimizeButton, {1186, 3, 1216, 33}},
        {"caption area", l.captionArea, {1186, 3, 1278, 33}},
        {"title drag", l.titleDragArea, {70, 1, 1186, 35}},
        {"menu bar", l.menuBar, {1, 35, 1279, 61}},
        {"header", l.header, {1, 1, 1279, 61}},
        {"tabs bar", l.tabsBar, {1, 61, 1279, 98}},
        {"side panel", l.sidePanel, {1, 98, 301, 719}},
        {"video area", l.videoArea, {301, 98, 1279, 719}},
        {"content area", l.contentArea, {1, 61, 1279, 719}},
        {"menu tab", l.sideTabs[0], {11, 63, 46, 98}},
        {"search tab", l.sideTabs[1], {48, 63, 82, 98}},
        {"messenger tab", l.sideTabs[2], {84, 63, 118, 98}},
        {"info tab", l.sideTabs[3], {120, 63, 154, 98}},
        {"open link", l.openLinkButton, {1159, 64, 1259, 94}},
        {"open file", l.openFileButton, {1049, 64, 1149, 94}},
        {"clock", l.recordingClock, {1179, 669, 1249, 689}},
        {"toast", l.toast, {1039, 128, 1229, 178}},
        {"favourite", l.favouriteButton, {49, 644, 84, 679}},
        {"e-mail", l.emailButton, {134, 644, 168, 679}},
        {"facebook", l.facebookButton, {218, 644, 253, 679}},
        {"video disc", l.videoDisc, {660, 216, 920, 476}},
        {"status indicator", l.statusIndicator, {540, 330, 740, 390}},
        {"tab header", l.tabHeader, {1, 98, 301, 134}},
        {"search row", l.searchRow, {1, 134, 301, 172}},
        {"list area", l.listArea, {1, 172, 301, 719}},
        {"file list area", l.fileListArea, {1, 139, 301, 719}},
        {"menu item File", l.menuItems.at(0), {2, 35, 38, 61}},
        {"menu item View", l.menuItems.at(1), {38, 35, 83, 61}},
        {"menu items", l.menuItemsUnion, {2, 35, 2 + 21 + 30 + 44 + 47 + 49 + 30 + 6 * 15, 61}},
        {"left edge", l.resizeZones[ViewLayout::LeftEdge], {1, 11, 11, 709}},
        {"right edge", l.resizeZones[ViewLayout::RightEdge], {1269, 11, 1279, 709}},
        {"bottom edge", l.resizeZones[ViewLayout::BottomEdge], {11, 709, 1269, 719}},
        {"top-left", l.resizeZones[ViewLayout::TopLeft], {1, 1, 11, 11}},
        {"top-right", l.resizeZones[ViewLayout::TopRight], {1269, 1, 1279, 11}},
        {"bottom-left", l.resizeZones[ViewLayout::BottomLeft], {1, 709, 11, 719}},
        {"bottom-right", l.resizeZones[ViewLayout::BottomRight], {1269, 709, 1279, 719}},
    };
    for (const auto& row : rows) EXPECT_TRUE(Is(row.rect, row.expected)) << row.name;
    // The video anchor is the midpoint of the video area, (301 + 1279) / 2 = 790. Its y is 98 +
    // 621 * 2 / 5 with whole-number division, giving 98 + 248 = 346.
    EXPECT_EQ(l.frameCentre, QPointF(640, 360));
    EXPECT_EQ(l.videoAnchor, QPointF(790, 346));
    EXPECT_EQ(l.windowAnchor, QPointF(640, 390));
    EXPECT_EQ(l.separatorX, 1269);
}

// The control bar: 60 tall (H-65 .. H-5, y0 = H-50) without the seek bar,
// 80 tall (H-85 .. H-5, y0 = H-75) with it, at both sizes.
TEST(ViewLayout, ControlBarWithAndWithoutTheSeekBar) {
    // Eight combinations. With no placing, audio-only or drag flags set, the bar is centred on the
    // client centre cx, which is 640 or 230.
    for (const int w : {1280, 460}) {
        for (const int h : {720, 384}) {
            for (const bool seek : {false, true}) {
                SCOPED_TRACE(testing::Message() << w << "x" << h << (seek ? " seek" : ""));
                ViewLayout l;
                l.Layout(Input(w, h, seek));
                const int cx = w / 2;
                EXPECT_TRUE(Is(l.controlBar, {double(cx - 200), double(h - (seek ? 85 : 65)),
                                              double(cx + 200), double(h - 5)}));
                // y0 is the top of the 30 px buttons. Play is 40 tall and starts 5 above it, so at
                // 384 high without the seek bar y0 = 334 and play spans 329..369.
                const int y0 = h - (seek ? 75 : 50);
                EXPECT_EQ(l.bar.y0, y0);
                const ControlBarRects& b = l.bar;
                EXPECT_TRUE(Is(
                    b.play, {double(cx - 20), double(y0 - 5), double(cx + 20), double(y0 + 35)}));
                EXPECT_TRUE(Is(b.previous,
                               {double(cx - 60), double(y0), double(cx - 30), double(y0 + 30)}));
                EXPECT_TRUE(
                    Is(b.next, {double(cx + 30), double(y0), double(cx + 60), double(y0 + 30)}));
                EXPECT_TRUE(
                    Is(b.record, {double(cx - 100), double(y0), double(cx - 70), double(y0 + 30)}));
                EXPECT_TRUE(Is(b.speaker,
                               {double(cx - 180), double(y0), double(cx - 150), double(y0 + 30)}));
                EXPECT_TRUE(Is(b.volume, {double(cx - 150), double(y0 + 5), double(cx - 100),
                                          double(y0 + 25)}));
                EXPECT_TRUE(
                    Is(b.stop, {double(cx + 70), double(y0), double(cx + 100), double(y0 + 30)}));
                EXPECT_TRUE(Is(b.screenMode,
                               {double(cx + 110), double(y0), double(cx + 140), double(y0 + 30)}));
                EXPECT_TRUE(Is(b.fullScreen,
                               {double(cx + 150), double(y0), double(cx + 180), double(y0 + 30)}));
                // The seek bar is 360 wide and 20 tall, sitting 15 above the bottom. Without it
                // the rectangle is empty rather than zero-placed.
                if (seek)
                    EXPECT_TRUE(Is(b.seekBar, {double(cx - 180), double(h - 35), double(cx + 180),
                                               double(h - 15)}));
                else
                    EXPECT_TRUE(b.seekBar.isEmpty());
            }
        }
    }
}

// The side panel keeps its 300 width at the minimum size, leaving the video area only 158 wide.
// Elements anchored to the right or bottom keep their offsets: the toast's right edge stays 50
// inside the frame's right edge (409 against 459), and the clock stays 30 above the bottom (353
// against 383).
TEST(ViewLayout, StepsAtTheMinimumSize) {
    ViewLayout l;
    l.Layout(Input(460, 384));
    EXPECT_TRUE(Is(l.frame, {1, 1, 459, 383}));
    EXPECT_TRUE(Is(l.closeButton, {428, 3, 458, 33}));
    EXPECT_TRUE(Is(l.minimizeButton, {366, 3, 396, 33}));
    EXPECT_TRUE(Is(l.sidePanel, {1, 98, 301, 383}));
    EXPECT_TRUE(Is(l.videoArea, {301, 98, 459, 383}));
    EXPECT_TRUE(Is(l.openLinkButton, {339, 64, 439, 94}));
    EXPECT_TRUE(Is(l.openFileButton, {229, 64, 329, 94}));
    EXPECT_TRUE(Is(l.toast, {219, 128, 409, 178}));
    EXPECT_TRUE(Is(l.recordingClock, {359, 333, 429, 353}));
    EXPECT_TRUE(Is(l.emailButton, {134, 308, 168, 343}));
    // Video anchor: (301 + 459) / 2, 98 + (383 - 98) * 2 / 5.
    EXPECT_EQ(l.videoAnchor, QPointF(380, 212));
    // The frame centre is half the window size, 460 / 2 and 384 / 2.
    EXPECT_EQ(l.frameCentre, QPointF(230, 192));
}

// With the side panel hidden, the toast's top moves from 98 + 30 = 128 to 61 + 30 = 91. It keeps
// its 30 px gap but now measures from the header's bottom instead of the tabs bar's.
TEST(ViewLayout, ToastSitsBelowTheHeaderWhileTheSidePanelIsHidden) {
    ViewLayout l;
    LayoutInput in = Input(1280, 720);
    in.sidePanelVisible = false;
    l.Layout(in);
    EXPECT_TRUE(Is(l.toast, {1039, 91, 1229, 141}));
}

// The first layout has no widths, so no items are made and the union stays null. The second builds
// six items; the last starts at 2 + 191 + 5 * 15 = 268 and ends at 313. The third reuses the
// empty-width input at width 900.
TEST(ViewLayout, FirstLayoutWithoutMenuItemsKeepsTheUnionAndLaterOnesMoveTheItems) {
    ViewLayout l;
    LayoutInput in = Input(1280, 720);
    in.menuTextWidths.clear();
    l.Layout(in);
    EXPECT_TRUE(l.menuItems.empty());
    EXPECT_TRUE(l.menuItemsUnion.isNull());
    l.Layout(Input(800, 600));
    ASSERT_EQ(l.menuItems.size(), 6u);
    EXPECT_TRUE(Is(l.menuItems[5], {2 + 21 + 30 + 44 + 47 + 49 + 5 * 15, 35,
                                    2 + 21 + 30 + 44 + 47 + 49 + 30 + 6 * 15, 61}));
    // A later layout without items leaves the union as it was.
    const QRectF before = l.menuItemsUnion;
    in.width = 900;
    l.Layout(in);
    EXPECT_EQ(l.menuItemsUnion, before);
}

// The cases run in order on one layout object. Each expectation depends on the state the previous
// Layout call left behind.
TEST(ViewLayout, ControlBarPlacementRules) {
    ViewLayout l;
    LayoutInput in = Input(1280, 720);
    // Needs placing: centred on the video anchor (790), or on the client
    // centre while the side panel is auto-hidden.
    in.controlBarNeedsPlacing = true;
    l.Layout(in);
    EXPECT_EQ(l.controlBar.center().x(), 790);
    in.sidePanelAutoHidden = true;
    l.Layout(in);
    EXPECT_EQ(l.controlBar.center().x(), 640);
    // Audio only: on the video anchor unless auto-hidden (then it stays).
    in.controlBarNeedsPlacing = false;
    in.sidePanelAutoHidden = false;
    in.audioOnly = true;
    l.Layout(in);
    EXPECT_EQ(l.controlBar.center().x(), 790);
    in.sidePanelAutoHidden = true;
    in.width = 1000;
    l.Layout(in);
    // The width changes to 1000, yet while auto-hidden in audio-only mode the bar keeps its
    // previous centre of 790.
    EXPECT_EQ(l.controlBar.center().x(), 790);
    // Otherwise the client centre, unless dragged.
    in.audioOnly = false;
    in.sidePanelAutoHidden = false;
    l.Layout(in);
    // With no flags set the bar is centred on the client centre, 1000 / 2 = 500.
    EXPECT_EQ(l.controlBar.center().x(), 500);
    // The rectangle spans 100..500 by 300..360.
    l.MoveControlBar(QRectF(100, 300, 400, 60), false);
    in.controlBarDragged = true;
    in.seekBarShown = true;
    l.Layout(in);
    // A dragged bar keeps its left edge and bottom (100 and 360). Turning on the seek bar grows it
    // upwards to 80 tall, so y0 lands 10 below the top at 290, as in the h - 75 against h - 85
    // rule.
    EXPECT_TRUE(Is(l.controlBar, {100, 280, 500, 360}));
    EXPECT_EQ(l.bar.y0, 290);
}

// Corner zones are 10 by 10 from 1 to 11, and the edge strips are 10 wide. Points just past the
// corners on the top row, such as x 12 or 1268, must report no edge.
TEST(ViewLayout, ResizeZonesNeverOnTheTopEdgeBetweenTheCorners) {
    ViewLayout l;
    l.Layout(Input(1280, 720));
    const struct {
        QPointF p;
        Qt::Edges edges;
    } rows[] = {
        {{640, 3}, {}},
        {{12, 1}, {}},
        {{1268, 5}, {}},
        {{1, 1}, Qt::TopEdge | Qt::LeftEdge},
        {{1278, 10}, Qt::TopEdge | Qt::RightEdge},
        {{5, 300}, Qt::LeftEdge},
        {{1275, 300}, Qt::RightEdge},
        {{640, 715}, Qt::BottomEdge},
        {{3, 716}, Qt::BottomEdge | Qt::LeftEdge},
        {{1278, 718}, Qt::BottomEdge | Qt::RightEdge},
        {{640, 360}, {}},
        {{1279, 300}, {}},  // right edge excluded (half-open)
        {{0, 300}, {}},
    };
    // Corners report two flags combined. A point on 1279, or on 0 outside the frame, reports none
    // because zones are half-open.
    for (const auto& row : rows)
        EXPECT_EQ(l.ResizeEdgesAt(row.p), row.edges) << row.p.x() << "," << row.p.y();
}

}  // namespace
}  // namespace tvx
