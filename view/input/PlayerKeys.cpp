#include "view/input/PlayerKeys.h"

namespace tvx {

namespace {

struct Row {
    int key;
    KeyStage stage;
    PlayerAction action;
};

// Keys with a modifier other than the keypad's are left to the view.
constexpr Row kRows[] = {
    {Qt::Key_F, KeyStage::BeforePage, PlayerAction::ToggleFullScreen},
    {Qt::Key_F11, KeyStage::BeforePage, PlayerAction::ToggleFullScreen},
    {Qt::Key_Escape, KeyStage::BeforePage, PlayerAction::LeaveFullScreen},
    {Qt::Key_M, KeyStage::BeforePage, PlayerAction::ToggleMute},
    {Qt::Key_Up, KeyStage::AfterPage, PlayerAction::VolumeUp},
    {Qt::Key_Down, KeyStage::AfterPage, PlayerAction::VolumeDown},
};

}  // namespace

PlayerAction PlayerKeyAction(int key, Qt::KeyboardModifiers modifiers, KeyStage stage,
                             const KeyContext& context) {
    if (context.textBoxFocused) return PlayerAction::None;
    if (modifiers & ~Qt::KeyboardModifiers(Qt::KeypadModifier)) return PlayerAction::None;
    for (const Row& row : kRows) {
        if (row.key != key || row.stage != stage) continue;
        // Escape means something here only in full screen.
        if (row.action == PlayerAction::LeaveFullScreen && !context.fullScreen)
            return PlayerAction::None;
        return row.action;
    }
    return PlayerAction::None;
}

}  // namespace tvx
