// InputRouter: where a pointer event on the main view goes. It hit-tests the
// layout's rectangles in a fixed first-match-wins order and routes the event
// to the window operations (caption buttons, title drag, resize zones), the
// drawn menus (menu bar items, drop-down entries), and the image buttons
// (hover, press, click). It works on ViewState, ViewLayout, MenuModel and
// ButtonSet only; what it decides goes out through InputHost.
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

#include "view/ButtonSet.h"

namespace tvx {

class FrameOps;
class MenuModel;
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
};

class InputRouter {
public:
    InputRouter(ViewState& state, const ViewLayout& layout, MenuModel& menus, ButtonSet& buttons,
                InputHost& host);

    // `held`: a left button is down. `global`: the pointer on the screen.
    void Move(QPointF p, QPoint global, bool held);
    void Press(QPointF p, QPoint global);
    void Release(QPointF p, QPoint global);
    void DoubleClick(QPointF p);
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

private:
    int MenuItemAt(QPointF p) const;
    void HighlightEntries(QPointF p);
    void HoverMenuBar(QPointF p);
    void HoverCaption(QPointF p);
    void HoverButtons(QPointF p);
    const ImageButton* ButtonAt(QPointF p) const;
    void ToggleMaximize();
    void StartMove(QPoint global);
    void ManualMoveOrResize(QPoint global);

    ViewState& state_;
    const ViewLayout& layout_;
    MenuModel& menus_;
    ButtonSet& buttons_;
    InputHost& host_;

    int openMenu_ = -1;
    int pressedButton_ = -1;
    int hoverButton_ = -1;
    bool ignoreNextRelease_ = false;
    int dragDistance_ = 10;

    // Title press waiting for the drag distance.
    bool titlePending_ = false;
    QPoint pressGlobal_;
    // Hand-made move (edges empty) or resize.
    bool manual_ = false;
    Qt::Edges manualEdges_;
    QRect startGeometry_;
};

}  // namespace tvx
