// ViewPainter: draws the main view, in one fixed order, from what the view
// holds. Used by CChildView::paintEvent on the UI thread; reads only, changes
// nothing (no state, no caches: those are prepared by the view beforehand).
//
// Order: black; the border ring (not while the frame is maximised); the
// window background (or the video picture); title bar and its line; menu bar
// and its items; caption buttons; icon and title; the audio disc; tabs bar
// with side tabs and open buttons; side panel page; control bar; open
// drop-down menus; the status indicator; the toast; the recording clock.
#pragma once

#include <QImage>
#include <QRect>
#include <array>

class QPainter;

namespace tvx {

struct ViewState;
class ViewLayout;
class ViewAssets;
class MenuModel;
class ButtonSet;
class ViewPlayback;
class SidePanelPage;
struct TabMenuItem;
struct MenuItem;

struct PaintScene {
    const ViewState& state;
    const ViewLayout& layout;
    const ViewAssets& assets;
    const MenuModel& menus;
    const ButtonSet& buttons;
    const ViewPlayback& playback;                 // picture, disc, sliders, overlays
    std::array<const SidePanelPage*, 4> pages{};  // by side tab (menu, search, messenger, info)
    // The side panel as the view keeps it drawn (panel image, page, its
    // buttons and labels), at the panel's size; null: drawn in place.
    const QImage* sidePanelLayer = nullptr;
};

class ViewPainter {
public:
    explicit ViewPainter(const PaintScene& scene) : s_(scene) {}

    // Draws the whole window (the painter may be clipped to a region).
    void Paint(QPainter& painter) const;

    // The steps, in order (public for tests that draw one piece).
    void PaintBorder(QPainter& p) const;
    void PaintBackground(QPainter& p) const;
    void PaintTitleBar(QPainter& p) const;
    void PaintMenuBar(QPainter& p) const;
    void PaintCaptionButtons(QPainter& p) const;
    void PaintTitle(QPainter& p) const;
    void PaintAudioDisc(QPainter& p) const;
    void PaintTabsBar(QPainter& p) const;
    void PaintSidePanel(QPainter& p) const;
    // What the side panel layer holds, in view coordinates: the panel image,
    // the selected page, the page's buttons and labels.
    void PaintSidePanelContent(QPainter& p) const;
    void PaintControlBar(QPainter& p) const;
    void PaintDropDowns(QPainter& p) const;
    void PaintStatusIndicator(QPainter& p) const;
    void PaintToast(QPainter& p) const;
    void PaintRecordingClock(QPainter& p) const;

    // An entry text as drawn: the trailing sub-menu arrow is left out (the
    // painter draws a triangle instead).
    static QString DrawnEntryText(const QString& text, bool* hasArrow);

private:
    void PaintEntry(QPainter& p, const MenuItem& entry, bool highlighted) const;

    const PaintScene& s_;
};

}  // namespace tvx
