// InputRouter: where a pointer event on the main view goes. It hit-tests the
// layout's rectangles in a fixed first-match-wins order and routes the event
// to the window operations (caption buttons, title drag, resize zones), the
// drawn menus (menu bar items, drop-down entries), and the image buttons
// (hover, press, click), the control bar (sliders, dragging it) and the
// shown side panel page (pointer, right release, wheel). It works on
// ViewState, ViewLayout, MenuModel and ButtonSet only; what it decides goes
// out through InputHost.
//
// Title drag: a press in the title drag area starts a move only after the
// pointer moved the drag distance with the button held (so a double click
// still maximises). Moves and resizes go to the window system first; when it
// runs none (no window manager, offscreen), the router moves and resizes the
// frame by hand from the pointer's global position.
//
// UI thread only.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <Qt>

#include "view/chrome/ButtonSet.h"
#include "view/input/Slider.h"

namespace tvx {

class FrameOps;
class MenuModel;
class SidePanelPage;
class ViewLayout;
struct ViewState;

class InputHost {
public:
    virtual ~InputHost() = default;
    // A drop-down entry was chosen.
    virtual void RunCommand(int command) = 0;
    // Image button actions: hover (1044) and press (1045) change its image;
    // click (1036) runs its action. Normal puts its normal image back.
    virtual void ButtonImage(int id, ButtonImageState state) = 0;
    virtual void ButtonClick(int id) = 0;
    // Something inside `area` changed its look.
    virtual void Repaint(const QRectF& area) = 0;
    // The size cursor for `edges`, or none (empty edges).
    virtual void SetSizeCursor(Qt::Edges edges) = 0;
    virtual FrameOps* Frame() = 0;
    // The control bar or side panel was shown or hidden.
    virtual void ControlsChanged() = 0;
    // Full screen on or off (double click on the picture).
    virtual void ToggleFullScreen() = 0;
    // The seek bar asks for a seek to value / 100 of the duration (100: stop).
    virtual void SeekTo(int value) = 0;
    // The volume slider sets the level to value / 100; `final` on release.
    virtual void SetVolume(int value, bool final) = 0;
    // The control bar dragged to `bar` (it stays below the tabs bar).
    virtual void MoveControlBar(const QRectF& bar) = 0;
    // The page of the selected side tab while the side panel shows its
    // content (null otherwise).
    virtual SidePanelPage* ShownPage() = 0;
    // The shown page used an event: its look may have changed.
    virtual void PageUsed() = 0;
    // Pop-up menu `menuId` of `page` at `global`; its command acts on the
    // record the page kept.
    virtual void ShowPopup(int menuId, QPoint global, SidePanelPage* page) = 0;
};

class InputRouter {
public:
    InputRouter(ViewState& state, const ViewLayout& layout, MenuModel& menus, ButtonSet& buttons,
                Sliders& sliders, InputHost& host);

    // `held`: a left button is down. `global`: the pointer on the screen.
    void Move(QPointF p, QPoint global, bool held);
    void Press(QPointF p, QPoint global);
    void Release(QPointF p, QPoint global);
    void DoubleClick(QPointF p);
    // Right button release: the side panel's row menus.
    void RightRelease(QPointF p, QPoint global);
    // Wheel over the side panel; `delta` in eighths of a degree.
    void Wheel(QPointF p, int delta);
    void Leave();

    // The drag distance before a title press becomes a move.
    void SetDragDistance(int pixels) { dragDistance_ = pixels; }

    // Drop-downs.
    int OpenMenu() const { return openMenu_; }
    void OpenMenuAt(int item);
    void CloseMenu();
    // The command of the visible entry or sub-entry under `p` (0: none).
    int CommandAt(QPointF p) const;

    int PressedButton() const { return pressedButton_; }
    int HoveredButton() const { return hoverButton_; }
    bool DraggingControlBar() const { return barDrag_; }

private:
    int MenuItemAt(QPointF p) const;
    void HighlightEntries(QPointF p);
    void HoverMenuBar(QPointF p);
    void HoverCaption(QPointF p);
    void HoverButtons(QPointF p);
    const ImageButton* ButtonAt(QPointF p) const;
    void ToggleMaximize();
    bool ToggleControls(QPointF p);
    bool PressSliders(QPointF p);
    bool SeekShown() const;
    void StartMove(QPoint global);
    void ManualMoveOrResize(QPoint global);
    bool ContentShown() const;
    bool OnSlider(QPointF p) const;
    void DragControlBar(QPointF p);

    ViewState& state_;
    const ViewLayout& layout_;
    MenuModel& menus_;
    ButtonSet& buttons_;
    Sliders& sliders_;
    InputHost& host_;

    int openMenu_ = -1;
    int pressedButton_ = -1;
    int hoverButton_ = -1;
    bool ignoreNextRelease_ = false;
    bool pagePressed_ = false;  // the shown page took the press (no button hovers)
    int dragDistance_ = 10;

    // Title press waiting for the drag distance.
    bool titlePending_ = false;
    QPoint pressGlobal_;
    // Hand-made move (edges empty) or resize.
    bool manual_ = false;
    Qt::Edges manualEdges_;
    QRect startGeometry_;
    // Control-bar drag: the press point and the bar where it started.
    bool barDrag_ = false;
    QPointF barDragStart_;
    QRectF barStart_;
};

}  // namespace tvx
