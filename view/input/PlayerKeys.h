// PlayerKeys: the keys a media player's users expect, where the view's own
// keys leave them free: F and F11 switch full screen, Escape leaves it, M
// mutes, Up and Down change the volume when the shown list did not take
// them. None of them acts while a text box has the focus (typing goes
// there), and no key of the view's own table (arrows for tabs and seeking,
// Delete, Space, Ctrl+A, Ctrl+O, Escape in a search box) changes meaning:
// the view asks this table before its page for the free keys and after it
// for the arrows.
//
// Pure functions, any thread.
#pragma once

#include <Qt>

namespace tvx {

enum class PlayerAction {
    None,
    ToggleFullScreen,
    LeaveFullScreen,
    ToggleMute,
    VolumeUp,
    VolumeDown
};

// When the view asks: before the selected page had the key, or after the
// page left it unused.
enum class KeyStage { BeforePage, AfterPage };

struct KeyContext {
    bool textBoxFocused = false;
    bool fullScreen = false;
};

PlayerAction PlayerKeyAction(int key, Qt::KeyboardModifiers modifiers, KeyStage stage,
                             const KeyContext& context);

// Volume steps: a key press, and a wheel notch (120 units) over the picture.
inline constexpr int kVolumeKeyStep = 5;
inline constexpr int kVolumeWheelStep = 5;

}  // namespace tvx
