#include "view/RunEnd.h"

#include "view/ChildView.h"

namespace tvx {

void ShowRunEnded(CChildView& view) {
    view.LeaveFullScreen();
    ViewState& s = view.State();
    view.SetPausedOrStopped(true);
    view.SetPaintItself(true);
    s.idle.store(true);
    s.hiddenByIdleness = false;
    if (!s.sidePanelAutoHidden) s.sidePanelVisible = true;
    s.controlBarVisible = true;
    s.pointerIdleCount = 0;
    view.ControlsChanged();  // lays out again and gives the play button its Play image
}

}  // namespace tvx

void CChildView::ShowRunEnded() {
    tvx::ShowRunEnded(*this);
}
