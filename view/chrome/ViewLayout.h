// ViewLayout: the geometry of the main view. It turns the client size (and
// the few flags that move things: seek bar, side panel, dragging) into the
// rectangles every painter and hit test uses. No widget, no painting: a pure
// geometry holder, tested by tables.
//
// Conventions: client pixels, origin top-left; with a client of W x H the
// frame rectangle is L = 1, T = 1, R = W - 1, B = H - 1. Each QRectF holds
// (left, top, right, bottom) exactly: right() and bottom() are the far
// edges. Hit tests are half-open (left <= x < right, top <= y < bottom).
//
// UI thread only (the view keeps one and lays it out on each size change).
#pragma once

#include <QPointF>
#include <QRectF>
#include <Qt>
#include <array>
#include <vector>

#include "panels/PanelKit.h"  // Inside()

namespace tvx {

namespace layout {
inline constexpr int kGrip = 10;
inline constexpr int kHeaderHeight = 60;
inline constexpr int kTitleBarHeight = kHeaderHeight * 4 / 7;  // 34
inline constexpr int kTabsBarHeight = 37;
inline constexpr int kSidePanelWidth = 300;
inline constexpr int kCaptionButton = 30;
inline constexpr int kControlBarWidth = 400;
inline constexpr int kControlBarHeightSeek = 80;
inline constexpr int kControlBarHeight = 60;
inline constexpr int kControlBarBottomGap = 5;
inline constexpr int kMenuEntryWidth = 200;
inline constexpr int kMenuEntryHeight = 30;
inline constexpr int kDiscSize = 260;
inline constexpr int kMenuItemPadding = 15;  // menu bar item = text width + 15
}  // namespace layout

// The rectangles inside the control bar.
struct ControlBarRects {
    QRectF play, next, previous, record, speaker, volume, stop, screenMode, fullScreen;
    QRectF seekBar;  // empty while the seek bar is hidden
    int y0 = 0;      // top of the button row
};

// What the layout needs besides the client size.
struct LayoutInput {
    int width = 0;
    int height = 0;
    int titleTextWidth = 0;           // width of "Tarvox" in the title font
    std::vector<int> menuTextWidths;  // the menu bar items' text widths (none yet: empty)
    int messageInputHeight = 40;      // the message input box's current height
    bool seekBarShown = false;
    bool sidePanelAutoHidden = false;
    bool sidePanelVisible = true;
    bool audioOnly = false;
    bool controlBarDragged = false;
    bool controlBarNeedsPlacing = false;  // the caller clears its flag after Layout
};

class ViewLayout {
public:
    // The resize zones, in hit-test order.
    enum Zone {
        LeftEdge,
        RightEdge,
        BottomEdge,
        TopLeft,
        TopRight,
        BottomLeft,
        BottomRight,
        kZones
    };

    // The 17 layout steps for a client of input.width x input.height.
    void Layout(const LayoutInput& input);

    // Recomputes the control bar's position (three rules) and then its inner
    // rectangles. Uses the anchors of the last Layout.
    void PlaceControlBar(const LayoutInput& input);
    // Lays out the buttons and sliders inside the current control bar.
    void LayoutControlBar(bool seekBarShown);
    // Moves the control bar to `bar` (a drag) and lays it out again.
    void MoveControlBar(const QRectF& bar, bool seekBarShown);

    // The resize zone under `point` as window edges (none: empty).
    Qt::Edges ResizeEdgesAt(QPointF point) const;
    static Qt::Edges EdgesOf(Zone zone);

    // ---- Results ---------------------------------------------------------------
    int width = 0, height = 0;
    QRectF frame;  // (L, T, R, B)
    std::array<QRectF, kZones> resizeZones;
    QRectF titleBar, appIcon, titleText;
    QRectF closeButton, maximizeButton, minimizeButton;
    QRectF captionArea;    // the three caption buttons together
    QRectF titleDragArea;  // title text right .. caption area left
    QRectF menuBar, header;
    std::vector<QRectF> menuItems;  // one per menu bar item
    QRectF menuItemsUnion;          // kept as it was while there are no items
    QRectF tabsBar, videoArea, contentArea;
    QPointF frameCentre;
    QPointF videoAnchor, windowAnchor;
    QRectF videoDisc, windowDisc;  // 260 x 260 around each anchor
    QRectF sidePanel, messageInputSection, messageUpperSection, sendButton;
    QRectF toast;                    // one rectangle for every painter
    std::array<QRectF, 4> sideTabs;  // menu, search, messenger, info
    double separatorX = 0;           // the tabs bar's right separator line
    QRectF openLinkButton, openFileButton;
    QRectF recordingClock;
    QRectF tabHeader, searchRow, listArea, fileListArea;
    QRectF favouriteButton, emailButton, facebookButton;
    QRectF statusIndicator;  // 200 x 60 centred on the frame centre
    QRectF controlBar;
    ControlBarRects bar;
};

}  // namespace tvx
