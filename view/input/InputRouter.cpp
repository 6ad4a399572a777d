/*
 * Routes the main view's pointer events (move, press, release, double click, right release, wheel,
 * leave) by hit-testing the layout's rectangles in a fixed order, with the first match winning.
 * Hover and press looks are written into the shared ViewState, MenuModel, ButtonSet and Sliders.
 * Actions and repaints go out through InputHost. Member flags carry a gesture from press to
 * release: the open menu, the pressed button, a pending title drag, a hand-made move or resize, a
 * control-bar drag, and a release to swallow. Press sets them up; Move and Release read them, and
 * Release clears most of them.
 */
#include "view/input/InputRouter.h"

#include "panels/SidePanelPage.h"
#include "view/FrameOps.h"
#include "view/ViewState.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/ViewLayout.h"

namespace tvx {

InputRouter::InputRouter(ViewState& state, const ViewLayout& layout, MenuModel& menus,
                         ButtonSet& buttons, Sliders& sliders, InputHost& host)
    : state_(state),
      layout_(layout),
      menus_(menus),
      buttons_(buttons),
      sliders_(sliders),
      host_(host) {}

// The seek bar counts only while the control bar is visible, the seek bar is flagged shown and its
// slider has a non-empty rectangle.
bool InputRouter::SeekShown() const {
    return state_.controlBarVisible && state_.seekBarShown.load() &&
           !sliders_.seek.Rect().isEmpty();
}

// True only when the panel is visible and a tab is selected; a visible panel with no tab has no
// page to receive events.
bool InputRouter::ContentShown() const {
    return state_.sidePanelVisible && state_.selectedTab != SideTab::None;
}

// Only the seek bar is gated on SeekShown here; the volume knob and track are tested regardless.
bool InputRouter::OnSlider(QPointF p) const {
    const Slider& seek = sliders_.seek;
    const Slider& volume = sliders_.volume;
    return (SeekShown() && (seek.OnKnob(p) || seek.OnTrack(p))) || volume.OnKnob(p) ||
           volume.OnTrack(p);
}

void InputRouter::DragControlBar(QPointF p) {
    // The pointer's offset from the press point is applied to the bar's rectangle at press time.
    // Example: pressed at (50,400), now at (70,390), so the bar moves 20 right and 10 up.
    const QRectF moved = barStart_.translated(p - barDragStart_);
    // The bar stays below the tabs bar and, so that it can always be reached
    // again, inside the frame.
    if (moved.top() <= layout_.tabsBar.bottom() || moved.bottom() > layout_.frame.bottom() ||
        moved.left() < layout_.frame.left() || moved.right() > layout_.frame.right())
        return;
    // An unchanged rectangle is skipped, so the host is not asked to move or repaint for nothing.
    if (moved == layout_.controlBar) return;
    // Marks that the user placed the bar, as opposed to the layout placing it.
    state_.controlBarDragged = true;
    host_.MoveControlBar(moved);
}

bool InputRouter::PressSliders(QPointF p) {
    // A hidden control bar takes no slider presses, even where its sliders would be.
    if (!state_.controlBarVisible) return false;
    Slider& seek = sliders_.seek;
    if (SeekShown() && (seek.OnKnob(p) || seek.OnTrack(p))) {
        if (seek.OnKnob(p)) {
            // The knob is checked first, since it lies on the track; state 2 makes Move follow the
            // pointer and defers the seek to Release.
            seek.SetKnobState(2);  // held: moves follow, the release seeks
        } else {
            // A press on the seek track jumps right away: the value under the pointer is taken and
            // sought at once, with no hold.
            seek.SetValue(seek.ValueAt(p));
            host_.SeekTo(seek.Value());
        }
        host_.Repaint(layout_.controlBar);
        return true;
    }
    Slider& volume = sliders_.volume;
    if (volume.OnKnob(p) || volume.OnTrack(p)) {
        // The volume slider is held whether the press hit the knob or the track, so a track press
        // can also be dragged.
        volume.SetKnobState(2);
        volume.SetValue(volume.ValueAt(p));
        // Not final: the release later sends the same level again with final set.
        host_.SetVolume(volume.Value(), false);
        host_.Repaint(layout_.controlBar);
        return true;
    }
    return false;
}

// ---- Menus ----------------------------------------------------------------------------

int InputRouter::MenuItemAt(QPointF p) const {
    // The index of the first menu bar item under the pointer, or -1.
    const auto& items = menus_.Items();
    for (std::size_t i = 0; i < items.size(); ++i)
        if (Inside(items[i].rect, p)) return static_cast<int>(i);
    return -1;
}

void InputRouter::OpenMenuAt(int item) {
    auto& menus = menus_.Menus();
    auto& items = menus_.Items();
    // Menus and items are indexed in parallel, so both bounds are checked.
    if (item < 0 || item >= static_cast<int>(menus.size()) ||
        item >= static_cast<int>(items.size()))
        return;
    // Only one drop-down is visible at a time; the previous one is hidden before switching.
    if (openMenu_ >= 0) menus[openMenu_].visible = false;
    openMenu_ = item;
    TabMenuItem& menu = menus[item];
    menu.visible = true;
    for (MenuItem& e : menu.entries) {
        // State 2 is the plain look, so entries open unhighlighted.
        e.state = 2;
        // Sub-entries go to the left of their entry when they would leave
        // the window on the right.
        for (std::size_t i = 0; i < e.subEntries.size(); ++i) {
            QRectF& r = e.subEntries[i].rect;
            // Example: with an entry width of 200, an entry spanning 300..500 and a frame right
            // edge of 650, 700 > 650, so the sub-entries start at 100 instead of 500.
            const double left = e.rect.right() + layout::kMenuEntryWidth > layout_.frame.right()
                                    ? e.rect.left() - layout::kMenuEntryWidth
                                    : e.rect.right();
            r.moveLeft(left);
            e.subEntries[i].state = 2;
        }
    }
    // The opened item takes state 1 and every other item state 2.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].state = static_cast<int>(i) == item ? 1 : 2;
    state_.menuOpen = true;
    // The repaint reaches two entry widths to the right so that sub-entries on either side are
    // redrawn.
    host_.Repaint(
        layout_.menuBar.united(menu.bounds).adjusted(-1, -1, 2 * layout::kMenuEntryWidth, 1));
    host_.Repaint(layout_.contentArea);
}

void InputRouter::CloseMenu() {
    // Closing with nothing open does nothing, including no repaint.
    if (openMenu_ < 0) return;
    menus_.Menus()[openMenu_].visible = false;
    for (ButtonCustom& item : menus_.Items()) item.state = 2;
    openMenu_ = -1;
    state_.menuOpen = false;
    host_.Repaint(layout_.contentArea);
    host_.Repaint(layout_.menuBar);
}

int InputRouter::CommandAt(QPointF p) const {
    if (openMenu_ < 0) return 0;
    // Entries are tested in order. A sub-entry counts only while its parent entry is in state 0
    // (highlighted), that is, only while it is showing.
    for (const MenuItem& e : menus_.Menus()[openMenu_].entries) {
        if (!e.visible) continue;
        if (Inside(e.rect, p)) return e.command;
        if (e.state == 0)
            for (const MenuItem& s : e.subEntries)
                if (Inside(s.rect, p)) return s.command;
    }
    return 0;
}

// Called only while a menu is open; openMenu_ must be a valid index.
void InputRouter::HighlightEntries(QPointF p) {
    bool changed = false;
    for (MenuItem& e : menus_.Menus()[openMenu_].entries) {
        if (!e.visible) continue;
        bool overSub = false;
        if (e.state == 0)
            for (MenuItem& s : e.subEntries) {
                const int st = Inside(s.rect, p) ? 0 : 2;
                overSub |= st == 0;
                changed |= s.state != st;
                s.state = st;
            }
        // An entry stays highlighted while the pointer is on one of its sub-entries, so moving
        // into the sub-entries does not close them.
        const int st = Inside(e.rect, p) || overSub ? 0 : 2;
        changed |= e.state != st;
        e.state = st;
    }
    // Repaints only when some state actually changed.
    if (changed) host_.Repaint(layout_.contentArea);
}

void InputRouter::HoverMenuBar(QPointF p) {
    const int over = MenuItemAt(p);
    // While a drop-down is open, hovering another item switches to that menu; item looks and
    // hoveredMenuItem are then left as OpenMenuAt set them.
    if (openMenu_ >= 0) {
        if (over >= 0 && over != openMenu_) OpenMenuAt(over);  // switch menus
        return;
    }
    bool changed = false;
    auto& items = menus_.Items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int st = static_cast<int>(i) == over ? 0 : 2;
        changed |= items[i].state != st;
        items[i].state = st;
    }
    state_.hoveredMenuItem = over;
    if (changed) host_.Repaint(layout_.menuBar);
}

// ---- Caption and buttons ---------------------------------------------------------------

void InputRouter::HoverCaption(QPointF p) {
    CaptionButton over = CaptionButton::None;
    // Tested in the order close, maximize, minimize; the repaint happens only when the hovered
    // button changes.
    if (Inside(layout_.closeButton, p))
        over = CaptionButton::Close;
    else if (Inside(layout_.maximizeButton, p))
        over = CaptionButton::Maximize;
    else if (Inside(layout_.minimizeButton, p))
        over = CaptionButton::Minimize;
    if (over == state_.captionHover) return;
    state_.captionHover = over;
    host_.Repaint(layout_.captionArea);
}

const ImageButton* InputRouter::ButtonAt(QPointF p) const {
    // The first button in ButtonSet order whose hit test passes; the test is given the panel's and
    // the bar's visibility so that hidden buttons are skipped.
    for (const ImageButton& b : buttons_.All())
        if (b.Hit(p, state_.sidePanelVisible, state_.controlBarVisible)) return &b;
    return nullptr;
}

void InputRouter::HoverButtons(QPointF p) {
    // A pressed button or page keeps the buttons as they are.
    if (pressedButton_ >= 0 || pagePressed_) return;
    const ImageButton* over = ButtonAt(p);
    const int id = over ? over->Id() : -1;
    if (id == hoverButton_) return;
    if (hoverButton_ >= 0) {
        ImageButton* old = buttons_.Find(hoverButton_);
        // Buttons that show their selected look keep it; only the others return to normal.
        if (old && !old->SelectedLook()) host_.ButtonImage(hoverButton_, ButtonImageState::Normal);
    }
    hoverButton_ = id;
    if (over && !over->SelectedLook()) host_.ButtonImage(id, ButtonImageState::Hover);
}

void InputRouter::ToggleMaximize() {
    // Without a frame nothing changes. Otherwise state_.maximized is set before the frame call, so
    // the state already reflects the new mode.
    FrameOps* frame = host_.Frame();
    if (!frame) return;
    if (frame->IsMaximized()) {
        state_.maximized = false;
        frame->Restore();
    } else {
        state_.maximized = true;
        frame->Maximize();
    }
}

// ---- Move and resize ------------------------------------------------------------------

void InputRouter::StartMove(QPoint global) {
    FrameOps* frame = host_.Frame();
    if (!frame) return;
    // A move leaves full screen and maximised mode. ControlsChanged is called only when full
    // screen was actually on.
    const bool wasFullScreen = state_.fullScreen;
    state_.fullScreen = false;
    state_.maximized = false;
    if (wasFullScreen) host_.ControlsChanged();  // the picture returns to the content area
    // True means the window system runs the move itself. Otherwise the router moves the frame by
    // hand, with empty edges meaning a move.
    if (frame->StartMove(global)) return;
    manual_ = true;
    manualEdges_ = {};
    startGeometry_ = frame->Geometry();
    // The move counts from where the button went down.
    ManualMoveOrResize(global);
}

void InputRouter::ManualMoveOrResize(QPoint global) {
    FrameOps* frame = host_.Frame();
    if (!frame) return;
    // Every step starts from the geometry at press time plus the total pointer offset since the
    // press, so rounding errors do not build up.
    const QPoint d = global - pressGlobal_;
    QRect r = startGeometry_;
    if (!manualEdges_) {
        frame->SetGeometry(r.translated(d));
        return;
    }
    const QSize min = frame->MinimumSize();
    // Each dragged edge is capped so the frame keeps its minimum size. Example: left 100, right
    // 499, minimum width 300, d.x +150: the left edge stops at 499+1-300=200 instead of 250.
    if (manualEdges_ & Qt::LeftEdge)
        r.setLeft(std::min(r.left() + d.x(), r.right() + 1 - min.width()));
    if (manualEdges_ & Qt::RightEdge)
        r.setRight(std::max(r.right() + d.x(), r.left() + min.width() - 1));
    if (manualEdges_ & Qt::TopEdge)
        r.setTop(std::min(r.top() + d.y(), r.bottom() + 1 - min.height()));
    if (manualEdges_ & Qt::BottomEdge)
        r.setBottom(std::max(r.bottom() + d.y(), r.top() + min.height() - 1));
    frame->SetGeometry(r);
}

// ---- Events ----------------------------------------------------------------------------

void InputRouter::Move(QPointF p, QPoint global, bool held) {
    // Nothing is routed before the view is ready.
    if (!state_.ready) return;
    state_.pointerIdleCount = 0;
    // During a hand-made move or resize, moves drive only the geometry; the gesture ends at
    // Release.
    if (manual_) {
        if (held) ManualMoveOrResize(global);
        return;
    }
    for (Slider* slider : {&sliders_.seek, &sliders_.volume}) {
        // A held slider takes the whole move. Volume is applied live, not final; seek only updates
        // its value, and Release does the seek.
        if (slider->Held()) {
            slider->SetValue(slider->ValueAt(p));
            if (slider == &sliders_.volume) host_.SetVolume(slider->Value(), false);
            host_.Repaint(layout_.controlBar);
            return;
        }
        // Unheld sliders track knob hover as state 1 and repaint only on change.
        const int knob = slider->OnKnob(p) ? 1 : 0;
        if (knob != slider->KnobState()) {
            slider->SetKnobState(knob);
            host_.Repaint(layout_.controlBar);
        }
    }
    if (barDrag_) {
        if (held) {
            DragControlBar(p);
            return;
        }
        // The bar drag stays on only while a button is held.
        barDrag_ = false;  // the release happened elsewhere
    }
    if (titlePending_) {
        // The title press becomes a move once the pointer has travelled the drag distance
        // (Manhattan length); below it the move is swallowed.
        if (held && (global - pressGlobal_).manhattanLength() >= dragDistance_) {
            titlePending_ = false;
            StartMove(global);
        }
        if (held) return;
        titlePending_ = false;
    }
    HoverMenuBar(p);
    if (openMenu_ >= 0) HighlightEntries(p);
    HoverCaption(p);
    // Resize cursors are suppressed while maximised, matching Press, which starts no resize then.
    const bool maximized = host_.Frame() && host_.Frame()->IsMaximized();
    host_.SetSizeCursor(maximized ? Qt::Edges() : layout_.ResizeEdgesAt(p));
    // The page sees moves only while no drop-down covers it.
    if (openMenu_ < 0 && ContentShown())
        if (SidePanelPage* page = host_.ShownPage(); page && page->MouseMove(p)) host_.PageUsed();
    HoverButtons(p);
}

void InputRouter::Press(QPointF p, QPoint global) {
    if (!state_.ready) return;
    // A press is activity like a move: controls it brings back do not hide
    // again at the next idle count.
    state_.pointerIdleCount = 0;
    pressGlobal_ = global;
    // A press begins a new press/release pair. The release of the last one
    // may never have come here (a modal window that its command opened took
    // it): what waited for that release is dropped, so this press's own
    // release is not swallowed.
    ignoreNextRelease_ = false;
    titlePending_ = false;
    // A button left pressed by a lost release is reset without a click.
    if (pressedButton_ >= 0) {
        if (ImageButton* b = buttons_.Find(pressedButton_)) b->SetPressed(false);
        pressedButton_ = -1;
    }
    // 1. An open menu closes on any press; on an entry its command runs.
    if (openMenu_ >= 0) {
        const int command = CommandAt(p);
        CloseMenu();
        // The release of this same click must not reach the buttons or the page beneath the closed
        // menu.
        ignoreNextRelease_ = true;
        if (command) host_.RunCommand(command);
        return;
    }
    // 2. Controls hidden by idleness come back on a press in the content area.
    if (state_.hiddenByIdleness && Inside(layout_.contentArea, p)) {
        // This press only restores the controls and goes nowhere else.
        state_.hiddenByIdleness = false;
        state_.controlBarVisible = true;
        state_.sidePanelVisible = true;
        host_.ControlsChanged();
        return;
    }
    FrameOps* frame = host_.Frame();
    // 3. Caption buttons.
    if (Inside(layout_.closeButton, p)) {
        ignoreNextRelease_ = true;
        if (frame) frame->Exit();
        return;
    }
    if (Inside(layout_.maximizeButton, p)) {
        ignoreNextRelease_ = true;
        ToggleMaximize();
        return;
    }
    if (Inside(layout_.minimizeButton, p)) {
        ignoreNextRelease_ = true;
        if (frame) frame->Minimize();
        return;
    }
    // 4. Menu bar items open their menu.
    if (const int item = MenuItemAt(p); item >= 0) {
        OpenMenuAt(item);
        return;
    }
    // 5. Title drag (after the drag distance).
    if (Inside(layout_.titleDragArea, p)) {
        titlePending_ = true;
        return;
    }
    // Resize zones (none while maximised).
    if (const Qt::Edges edges = layout_.ResizeEdgesAt(p); edges && frame && !frame->IsMaximized()) {
        if (!frame->StartResize(edges, global)) {
            manual_ = true;
            manualEdges_ = edges;
            startGeometry_ = frame->Geometry();
        }
        return;
    }
    // 6. Controls toggling.
    if (ToggleControls(p)) return;
    // 7. A press on the control bar's background drags the bar.
    if (state_.controlBarVisible && Inside(layout_.controlBar, p) && !OnSlider(p) && !ButtonAt(p)) {
        barDrag_ = true;
        barDragStart_ = p;
        barStart_ = layout_.controlBar;
        return;
    }
    // 8. Sliders, the shown page, then the image buttons.
    if (PressSliders(p)) return;
    // A page press does not return: a button under the same point is still pressed.
    if (ContentShown() && Inside(layout_.sidePanel, p))
        if (SidePanelPage* page = host_.ShownPage(); page && page->MousePress(p)) {
            pagePressed_ = true;
            host_.PageUsed();
        }
    if (const ImageButton* b = ButtonAt(p)) {
        pressedButton_ = b->Id();
        buttons_.Find(pressedButton_)->SetPressed(true);
        host_.ButtonImage(pressedButton_, ButtonImageState::Pressed);
    }
}

bool InputRouter::ToggleControls(QPointF p) {
    // Video counts as presented only when the engine is not idle and not audio only.
    const bool videoPresented = !state_.idle.load() && !state_.audioOnly.load();
    if (!videoPresented) {
        // Connecting, opening, paused or audio only: a press below the header
        // shows a hidden control bar.
        if (state_.engineActive && !state_.controlBarVisible && !Inside(layout_.header, p)) {
            state_.controlBarVisible = true;
            host_.ControlsChanged();
        }
        return false;
    }
    if (state_.hiddenByIdleness || !Inside(layout_.contentArea, p)) return false;
    const bool panelShown = state_.sidePanelVisible && state_.selectedTab != SideTab::None;
    if ((panelShown && Inside(layout_.sidePanel, p)) ||
        (state_.controlBarVisible && Inside(layout_.controlBar, p)) || Inside(layout_.tabsBar, p))
        return false;
    // Returns true only when it hid the panel and bar, which ends the press; with no panel shown
    // the press goes on.
    if (!panelShown) return false;  // one of the panels must be visible
    state_.controlBarVisible = false;
    state_.sidePanelVisible = false;
    state_.hiddenByIdleness = true;
    host_.ControlsChanged();
    return true;
}

void InputRouter::Release(QPointF p, QPoint) {
    // Release checks in order: bar drag, held seek, held volume, hand-made move, swallowed
    // release, page, button. The first match returns.
    titlePending_ = false;
    pagePressed_ = false;
    if (barDrag_) {
        barDrag_ = false;
        return;
    }
    if (sliders_.seek.Held()) {
        sliders_.seek.SetKnobState(0);
        // The seek requested during a knob drag happens here, once, at the final value.
        host_.SeekTo(sliders_.seek.Value());
        return;
    }
    if (sliders_.volume.Held()) {
        sliders_.volume.SetKnobState(0);
        host_.SetVolume(sliders_.volume.Value(), true);
        return;
    }
    if (manual_) {
        manual_ = false;
        return;
    }
    // The pressed button was already cleared at Press for swallowed releases, so returning here
    // loses no click.
    if (ignoreNextRelease_) {
        ignoreNextRelease_ = false;
        return;
    }
    if (ContentShown())
        if (SidePanelPage* page = host_.ShownPage(); page && page->MouseRelease(p))
            host_.PageUsed();
    if (pressedButton_ < 0) return;
    const int id = pressedButton_;
    pressedButton_ = -1;
    ImageButton* b = buttons_.Find(id);
    if (!b) return;
    b->SetPressed(false);
    // A click counts only if the release lands on the same button that took the press; otherwise
    // its image returns to normal unless selected.
    const bool over = b->Hit(p, state_.sidePanelVisible, state_.controlBarVisible);
    if (over) {
        host_.ButtonClick(id);
    } else if (!b->SelectedLook()) {
        host_.ButtonImage(id, ButtonImageState::Normal);
    }
    // The hover follows the release point, so the next move compares against the right button.
    hoverButton_ = over ? id : -1;
}

void InputRouter::DoubleClick(QPointF p) {
    if (!state_.ready) return;
    titlePending_ = false;
    // A double click on the title maximises or restores. titlePending_ was cleared first so that
    // the second press does not start a move.
    if (Inside(layout_.titleDragArea, p)) {
        ToggleMaximize();
        return;
    }
    // Rows of the shown page open (a stream plays, a conversation opens).
    if (ContentShown() && Inside(layout_.sidePanel, p)) {
        if (SidePanelPage* page = host_.ShownPage(); page && page->MouseDoubleClick(p))
            host_.PageUsed();
        return;
    }
    // On the picture (not the panel, the bar or the tabs bar): full screen.
    const bool videoPresented = !state_.idle.load() && !state_.audioOnly.load();
    // In full screen the whole frame counts as picture, not just the content area.
    const QRectF area = state_.fullScreen ? layout_.frame : layout_.contentArea;
    if (!videoPresented || !Inside(area, p)) return;
    const bool panelShown = state_.sidePanelVisible && state_.selectedTab != SideTab::None;
    if ((panelShown && Inside(layout_.sidePanel, p)) ||
        (state_.controlBarVisible && Inside(layout_.controlBar, p)) ||
        (state_.sidePanelVisible && Inside(layout_.tabsBar, p)))
        return;
    host_.ToggleFullScreen();
}

void InputRouter::RightRelease(QPointF p, QPoint global) {
    if (!state_.ready || !ContentShown()) return;
    SidePanelPage* page = host_.ShownPage();
    if (!page) return;
    page->ClearTextFocus();
    int menu = 0;
    // The right-clicked record is kept by the page itself. A menu id of 0, including any release
    // outside the panel, shows no menu, but the page still counts as used.
    if (Inside(layout_.sidePanel, p)) menu = page->BeginContextMenu(p);
    host_.PageUsed();
    if (menu) host_.ShowPopup(menu, global, page);
}

void InputRouter::Wheel(QPointF p, int delta) {
    // A zero delta or a wheel outside the shown page's panel is dropped.
    if (!state_.ready || delta == 0 || !ContentShown() || !Inside(layout_.sidePanel, p)) return;
    if (SidePanelPage* page = host_.ShownPage(); page && page->Wheel(p, delta)) host_.PageUsed();
}

void InputRouter::Leave() {
    if (state_.captionHover != CaptionButton::None) {
        state_.captionHover = CaptionButton::None;
        host_.Repaint(layout_.captionArea);
    }
    // A point that is off the window clears the menu bar hover; an open menu keeps its look.
    if (openMenu_ < 0) HoverMenuBar(QPointF(-1, -1));
    // A held button keeps its pressed image after the pointer leaves.
    if (hoverButton_ >= 0 && pressedButton_ < 0) {
        const ImageButton* b = buttons_.Find(hoverButton_);
        if (b && !b->SelectedLook()) host_.ButtonImage(hoverButton_, ButtonImageState::Normal);
        hoverButton_ = -1;
    }
    host_.SetSizeCursor({});
}

}  // namespace tvx
