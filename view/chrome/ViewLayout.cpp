/*
 * Turns the window size and a few measured or state inputs into every rectangle and anchor point
 * the view uses, in one pass where later pieces are derived from earlier ones. Layout insets the
 * frame by one pixel, then places the title bar, menu bar, tabs bar, side panel, video area and
 * their contents. The control bar keeps its rectangle across calls: PlaceControlBar uses the input
 * flags to decide whether to recentre it or keep a dragged position. LayoutControlBar then places
 * the bar's buttons, and MoveControlBar also runs that step after a drag. ResizeEdgesAt maps a
 * point to the window edges to resize.
 */
#include "view/chrome/ViewLayout.h"

namespace tvx {

using namespace layout;

namespace {

// Builds a rectangle from its left, top, right and bottom edges rather than from a width and
// height.
QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

}  // namespace

void ViewLayout::Layout(const LayoutInput& in) {
    width = in.width;
    height = in.height;
    // The frame is inset one pixel on each side; for an 800 by 600 window R is 799 and B is 599.
    const int L = 1, T = 1, R = in.width - 1, B = in.height - 1, g = kGrip;

    // 1. Frame.
    frame = Ltrb(L, T, R, B);

    // 2. Resize zones (none along the top edge).
    resizeZones[LeftEdge] = Ltrb(L, T + g, L + g, B - g);
    resizeZones[RightEdge] = Ltrb(R - g, T + g, R, B - g);
    resizeZones[BottomEdge] = Ltrb(L + g, B - g, R - g, B);
    // Corner zones are g by g squares; the edge zones run between them.
    resizeZones[TopLeft] = Ltrb(L, T, L + g, T + g);
    resizeZones[TopRight] = Ltrb(R - g, T, R, T + g);
    resizeZones[BottomLeft] = Ltrb(L, B - g, L + g, B);
    resizeZones[BottomRight] = Ltrb(R - g, B - g, R, B);

    // 3. Title bar, icon, title text.
    titleBar = Ltrb(L, T, R, T + kTitleBarHeight);
    // Centres the 22-pixel icon in the title bar; integer division drops the half pixel when the
    // leftover height is odd.
    const int iconTop = T + (kTitleBarHeight - 22) / 2;
    appIcon = Ltrb(L + 5, iconTop, L + 5 + 22, iconTop + 22);
    // The title text runs from the icon's right edge to the measured text width plus 25 from the
    // frame's left edge.
    titleText = Ltrb(appIcon.right(), T, L + in.titleTextWidth + 25, T + kTitleBarHeight);

    // 4. Caption buttons, vertically centred.
    const int capTop = T + (kTitleBarHeight - kCaptionButton) / 2;
    // Close is 30 wide and ends one pixel inside the frame; maximize and minimize follow to the
    // left, each kCaptionButton wide with a one-pixel gap.
    closeButton = Ltrb(R - 31, capTop, R - 1, capTop + kCaptionButton);
    maximizeButton = Ltrb(closeButton.left() - 1 - kCaptionButton, capTop, closeButton.left() - 1,
                          capTop + kCaptionButton);
    minimizeButton = Ltrb(maximizeButton.left() - 1 - kCaptionButton, capTop,
                          maximizeButton.left() - 1, capTop + kCaptionButton);
    captionArea = Ltrb(minimizeButton.left(), capTop, closeButton.right(), capTop + kCaptionButton);
    // The drag area is whatever lies between the title text and the caption buttons.
    titleDragArea = Ltrb(titleText.right(), T, captionArea.left(), T + kTitleBarHeight);

    // 5. Menu bar and header.
    menuBar = Ltrb(L, T + kTitleBarHeight, R, T + kHeaderHeight);
    // The header covers the title bar and the menu bar together.
    header = Ltrb(L, T, R, T + kHeaderHeight);

    // 6. Menu bar items.
    if (!in.menuTextWidths.empty()) {
        // Without measured widths the previous item rectangles are kept. Otherwise each item is
        // its text width plus kMenuItemPadding, placed edge to edge from x 2; widths 30 and 40
        // give items starting at 2 and 32 plus the padding.
        menuItems.clear();
        double x = menuBar.left() + 1;
        for (int w : in.menuTextWidths) {
            menuItems.push_back(Ltrb(x, menuBar.top(), x + w + kMenuItemPadding, menuBar.bottom()));
            x += w + kMenuItemPadding;
        }
        menuItemsUnion = Ltrb(menuItems.front().left(), menuBar.top(), menuItems.back().right(),
                              menuBar.bottom());
    }

    // 7. Tabs bar, video area, frame centre.
    tabsBar = Ltrb(L, T + kHeaderHeight, R, T + kHeaderHeight + kTabsBarHeight);
    sidePanel = Ltrb(L, tabsBar.bottom(), L + kSidePanelWidth, B);
    videoArea = Ltrb(sidePanel.right(), tabsBar.bottom(), R, B);
    // Integer division puts the centre on a whole pixel, rounding down.
    frameCentre = QPointF((R - L) / 2 + L, (B - T) / 2 + T);

    // 8. Disc anchors.
    const int videoLeft = static_cast<int>(videoArea.left());
    const int videoTop = static_cast<int>(videoArea.top());
    const int videoH = B - videoTop;
    // The video anchor is halfway across the video area and two fifths of the way down it;
    // videoTop 100 and B 599 give a height of 499 and y 100 + 998/5 = 299.
    videoAnchor = QPointF((videoLeft + R) / 2, videoTop + videoH * 2 / 5);
    // The window anchor is centred between the menu bar's bottom and the frame's bottom.
    windowAnchor = QPointF(frameCentre.x(), (static_cast<int>(menuBar.bottom()) + B) / 2);
    const double half = kDiscSize / 2.0;
    videoDisc = Ltrb(videoAnchor.x() - half, videoAnchor.y() - half, videoAnchor.x() + half,
                     videoAnchor.y() + half);
    windowDisc = Ltrb(windowAnchor.x() - half, windowAnchor.y() - half, windowAnchor.x() + half,
                      windowAnchor.y() + half);

    // 9. Side panel sections (message input at the bottom).
    messageInputSection =
        Ltrb(sidePanel.left(), B - in.messageInputHeight - 40, sidePanel.right(), B);
    messageUpperSection =
        Ltrb(sidePanel.left(), sidePanel.top(), sidePanel.right(), messageInputSection.top());
    const int sectionMiddle =
        static_cast<int>(messageInputSection.top() + messageInputSection.bottom()) / 2;
    // The send button is 50 by 30, 10 from the panel's right edge and vertically centred in the
    // message input section.
    sendButton = Ltrb(sidePanel.right() - 60, sectionMiddle - 15, sidePanel.right() - 10,
                      sectionMiddle + 15);

    // 10. Content area: the background's and the picture's target.
    contentArea = Ltrb(L, T + kHeaderHeight, R, B);

    // 11. Toast: one rectangle for every painter, below the tabs bar while the
    // side panel shows, below the header otherwise.
    const double toastY = in.sidePanelVisible ? tabsBar.bottom() : contentArea.top();
    // The toast is 190 by 50, with its right edge 50 inside the frame's right edge and 30 below
    // the chosen top.
    toast = Ltrb(R - 240, toastY + 30, R - 50, toastY + 80);

    // 12. Control bar, then the side tabs along the tabs bar bottom.
    PlaceControlBar(in);
    // Side tabs start 10 right of the frame edge, the first 35 wide and the rest 34, with 2 pixels
    // between them, and sit on the tabs bar's bottom.
    double left = L + 10;
    for (std::size_t i = 0; i < sideTabs.size(); ++i) {
        const double w = i == 0 ? 35 : 34;
        sideTabs[i] = Ltrb(left, tabsBar.bottom() - 35, left + w, tabsBar.bottom());
        left = sideTabs[i].right() + 2;
    }

    // 13. Right end of the tabs bar.
    const int m = static_cast<int>(tabsBar.top() + tabsBar.bottom()) / 2;
    separatorX = R - 10;
    // Both open buttons are 100 by 30 and centred on the tabs bar's middle, with open-file 10 to
    // the left of open-link.
    openLinkButton = Ltrb(R - 120, m - 15, R - 20, m + 15);
    openFileButton =
        Ltrb(openLinkButton.left() - 10 - 100, m - 15, openLinkButton.left() - 10, m + 15);

    // 14. Recording clock.
    recordingClock = Ltrb(R - 100, B - 50, R - 30, B - 30);

    // 15. Side panel sections.
    const double top = sidePanel.top();
    tabHeader = Ltrb(sidePanel.left(), top, sidePanel.right(), top + 36);
    searchRow = Ltrb(sidePanel.left(), top + 36, sidePanel.right(), top + 74);
    listArea = Ltrb(sidePanel.left(), top + 74, sidePanel.right(), sidePanel.bottom());
    // The file list starts 41 below the panel top, under the tab header, and leaves out the search
    // row that listArea makes room for.
    fileListArea = Ltrb(sidePanel.left(), top + 41, sidePanel.right(), sidePanel.bottom());

    // 16. Share buttons.
    const int cx = static_cast<int>(sidePanel.left() + sidePanel.right()) / 2;
    // The three 34 or 35 pixel buttons share one row: email is centred, and the other two are
    // offset by d beyond its edges.
    const int d = kSidePanelWidth * 2 / 7;
    const double pb = sidePanel.bottom();
    emailButton = Ltrb(cx - 17, pb - 75, cx + 17, pb - 40);
    favouriteButton = Ltrb(emailButton.left() - d, pb - 75, emailButton.left() - d + 35, pb - 40);
    facebookButton = Ltrb(emailButton.right() + d - 35, pb - 75, emailButton.right() + d, pb - 40);

    // 17. The status indicator is centred on the frame centre; the control
    // bar's inside was laid out with its placement.
    statusIndicator = Ltrb(frameCentre.x() - 100, frameCentre.y() - 30, frameCentre.x() + 100,
                           frameCentre.y() + 30);
}

void ViewLayout::PlaceControlBar(const LayoutInput& in) {
    // The seek bar makes the control bar taller; its bottom always sits kControlBarBottomGap above
    // the window's bottom.
    const int h = in.seekBarShown ? kControlBarHeightSeek : kControlBarHeight;
    const int bottom = in.height - kControlBarBottomGap;
    const int half = kControlBarWidth / 2;
    auto centredOn = [&](int cx) { return Ltrb(cx - half, bottom - h, cx + half, bottom); };
    const int videoX = static_cast<int>(videoAnchor.x());
    // Cases in priority order. A bar that needs placing centres on the window when the side panel
    // auto-hides, otherwise on the video area. When audio-only, it recentres on the video only if
    // the panel is not auto-hidden. An undragged bar centres on the window. A dragged bar keeps
    // its left, right and bottom.
    if (in.controlBarNeedsPlacing) {
        controlBar = centredOn(in.sidePanelAutoHidden ? in.width / 2 : videoX);
    } else if (in.audioOnly) {
        if (!in.sidePanelAutoHidden) controlBar = centredOn(videoX);
    } else if (!in.controlBarDragged) {
        controlBar = centredOn(in.width / 2);
    } else {
        // Dragged: keep where the user put it; the height follows the seek bar.
        controlBar = Ltrb(controlBar.left(), controlBar.bottom() - h, controlBar.right(),
                          controlBar.bottom());
    }
    // An empty rectangle, such as the default before any placement, falls back to a window-centred
    // bar.
    if (controlBar.isEmpty()) controlBar = centredOn(in.width / 2);
    LayoutControlBar(in.seekBarShown);
}

void ViewLayout::MoveControlBar(const QRectF& moved, bool seekBarShown) {
    controlBar = moved;
    LayoutControlBar(seekBarShown);
}

void ViewLayout::LayoutControlBar(bool seekBarShown) {
    const int top = static_cast<int>(controlBar.top());
    const int bottom = static_cast<int>(controlBar.bottom());
    const int cx = static_cast<int>(controlBar.left() + controlBar.right()) / 2;
    // With the seek bar, the button row starts 10 below the top, leaving the lower part for the
    // seek bar; without it the 30-high row is centred, so top 500 and bottom 560 give y0 515.
    const int y0 = seekBarShown ? top + 10 : (top + bottom) / 2 - 15;
    bar.y0 = y0;
    // Play is 40 by 40 and reaches 5 above and below the row; the other buttons are 30 by 30 with
    // 10 between them, previous and record to the left of play, the rest to its right.
    bar.play = Ltrb(cx - 20, y0 - 5, cx + 20, y0 + 35);
    bar.next = Ltrb(bar.play.right() + 10, y0, bar.play.right() + 40, y0 + 30);
    bar.previous = Ltrb(bar.play.left() - 40, y0, bar.play.left() - 10, y0 + 30);
    bar.record = Ltrb(bar.previous.left() - 10 - 30, y0, bar.previous.left() - 10, y0 + 30);
    // The speaker sits 90 to 120 left of previous, leaving a 50-wide volume strip between it and
    // record.
    bar.speaker = Ltrb(bar.previous.left() - 120, y0, bar.previous.left() - 90, y0 + 30);
    bar.volume = Ltrb(bar.speaker.right(), y0 + 5, bar.record.left(), y0 + 25);
    bar.stop = Ltrb(bar.next.right() + 10, y0, bar.next.right() + 40, y0 + 30);
    bar.screenMode = Ltrb(bar.stop.right() + 10, y0, bar.stop.right() + 40, y0 + 30);
    bar.fullScreen = Ltrb(bar.screenMode.right() + 10, y0, bar.screenMode.right() + 40, y0 + 30);
    if (seekBarShown) {
        // The seek bar starts under the speaker and is inset by the same amount from the bar's
        // right edge, so it is centred in the bar.
        const double inset = bar.speaker.left() - controlBar.left();
        bar.seekBar = Ltrb(bar.speaker.left(), controlBar.bottom() - 30, controlBar.right() - inset,
                           controlBar.bottom() - 10);
    } else {
        // A null rectangle marks the seek bar as absent.
        bar.seekBar = QRectF();
    }
}

Qt::Edges ViewLayout::EdgesOf(Zone zone) {
    switch (zone) {
        case LeftEdge:
            return Qt::LeftEdge;
        case RightEdge:
            return Qt::RightEdge;
        case BottomEdge:
            return Qt::BottomEdge;
        case TopLeft:
            return Qt::TopEdge | Qt::LeftEdge;
        case TopRight:
            return Qt::TopEdge | Qt::RightEdge;
        case BottomLeft:
            return Qt::BottomEdge | Qt::LeftEdge;
        case BottomRight:
            return Qt::BottomEdge | Qt::RightEdge;
        case kZones:
            break;
    }
    // kZones is only a count, so it maps to no edges.
    return {};
}

Qt::Edges ViewLayout::ResizeEdgesAt(QPointF point) const {
    // The first zone holding the point wins; a point in no zone yields no edges.
    for (int z = 0; z < kZones; ++z)
        if (Inside(resizeZones[z], point)) return EdgesOf(static_cast<Zone>(z));
    return {};
}

}  // namespace tvx
