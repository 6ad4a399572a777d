/*
 * Maps player keys and wheel turns to view actions. RunPlayerKey asks PlayerKeyAction for the
 * key's action, passing whether a text box has focus and whether full screen is on, then carries
 * that action out. WheelOverPicture turns wheel notches over the picture into volume steps. Both
 * volume paths end in StepVolume, which clamps the value, moves the slider, sets the volume and
 * shows the toast.
 */
#include "view/PlayerShortcuts.h"

#include <algorithm>

#include "view/ChildView.h"

namespace tvx {

void StepVolume(CChildView& view, int delta) {
    PlaybackSlider& slider = view.Playback().Volume();
    // The value is clamped to 0..100: from 95 a step of +10 gives 100, and from 3 a step of -10
    // gives 0.
    const int value = std::clamp(slider.Value() + delta, 0, 100);
    slider.SetValue(value);
    view.SetVolume(value, true);  // unmutes, as the slider does
    view.ShowToast(QStringLiteral("Volume %1%").arg(value));
}

bool RunPlayerKey(CChildView& view, int key, Qt::KeyboardModifiers modifiers, KeyStage stage,
                  bool textBoxFocused) {
    const PlayerAction action =
        PlayerKeyAction(key, modifiers, stage, {textBoxFocused, view.State().fullScreen});
    switch (action) {
        case PlayerAction::None:
            return false;
        case PlayerAction::ToggleFullScreen:
            view.ToggleFullScreen();
            return true;
        case PlayerAction::LeaveFullScreen:
            view.LeaveFullScreen();
            return true;
        case PlayerAction::ToggleMute:
            view.Opens().ToggleMute();
            // The muted flag is read after ToggleMute, so the toast names the new state.
            view.ShowToast(
                view.State().muted
                    ? QStringLiteral("Muted")
                    : QStringLiteral("Volume %1%").arg(view.Playback().Volume().Value()));
            return true;
        case PlayerAction::VolumeUp:
            StepVolume(view, kVolumeKeyStep);
            return true;
        case PlayerAction::VolumeDown:
            StepVolume(view, -kVolumeKeyStep);
            return true;
    }
    // This is reached only for an action value outside the cases above.
    return false;
}

bool WheelOverPicture(CChildView& view, QPointF p, int delta) {
    const ViewState& s = view.State();
    const ViewLayout& l = view.Layout();
    if (!s.ready || delta == 0) return false;
    // In full screen the whole frame counts; otherwise only the content area does.
    if (!(s.fullScreen ? l.frame : l.contentArea).contains(p)) return false;
    if (s.sidePanelVisible && s.selectedTab != SideTab::None && l.sidePanel.contains(p))
        return false;  // the lists scroll
    if (s.sidePanelVisible && l.tabsBar.contains(p)) return false;
    // One step per notch (120 units); a fine wheel's part notch counts as one.
    const int notches = delta / 120 != 0 ? delta / 120 : (delta > 0 ? 1 : -1);
    StepVolume(view, notches * kVolumeWheelStep);
    return true;
}

}  // namespace tvx
