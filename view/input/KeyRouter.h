// KeyRouter: where a key press of the main view goes, in the order the view
// has always used: an open drop-down menu (Escape closes it), Ctrl+O (the
// file chooser with the audio types), paste and Ctrl+A while a drawn text
// box has the focus, Space (play/pause), the Left and Right arrows (back and
// forward while a video shows its control bar), then the page of the
// selected side tab (arrows, Delete, Escape and typed text). Committed text
// of input methods goes to that page too.
//
// The same style as InputRouter: it decides from the ViewState and the
// pieces it is given, and acts through them and the InputHost.
//
// UI thread only. The pieces and the host must outlive the router.
#pragma once

#include <QString>
#include <functional>

#include "view/input/PlayerKeys.h"

class QKeyEvent;

namespace tvx {

class CommandTable;
class InputHost;
class InputRouter;
class OpenPaths;
class SidePanelPage;
struct ViewState;

class KeyRouter {
public:
    // `selectedPage` gives the page of the selected side tab (null: none).
    KeyRouter(ViewState& state, InputRouter& router, CommandTable& commands, OpenPaths& opens,
              InputHost& host, std::function<SidePanelPage*()> selectedPage);

    // The player keys (full screen, mute, volume): asked before the page and
    // again after it (KeyStage); true when the key acted.
    using PlayerKeyHook = std::function<bool(int key, Qt::KeyboardModifiers modifiers,
                                             KeyStage stage, bool textBoxFocused)>;
    void SetPlayerKeys(PlayerKeyHook hook) { playerKeys_ = std::move(hook); }

    // A key press; false when nothing took it.
    bool Press(QKeyEvent& event);
    // Text an input method committed; false when no page took it.
    bool Commit(const QString& text);

private:
    bool SeekKey(int key);
    bool TextBoxKey(QKeyEvent& event, SidePanelPage* page);

    ViewState& state_;
    InputRouter& router_;
    CommandTable& commands_;
    OpenPaths& opens_;
    InputHost& host_;
    std::function<SidePanelPage*()> selectedPage_;
    PlayerKeyHook playerKeys_;
};

}  // namespace tvx
