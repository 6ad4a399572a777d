// CommandTable: what the menu commands and the image buttons do, for every
// command whose target exists so far (window operations, playback requests
// to the frame, screen modes, themes, always on top, side tabs, the
// signed-out refusals). Commands that open dialogs go to the dialog hook the
// dialog work fills in; until then they do nothing visible.
//
// UI thread only. Message boxes go through tvx::ShowMessageBox (hookable).
#pragma once

#include <QString>
#include <functional>

class CChildView;

namespace tvx {

class CommandTable {
public:
    explicit CommandTable(CChildView& view) : view_(view) {}

    // Runs a menu command; false when the number is unknown.
    bool Run(int command);
    // Runs an image button's click action.
    void ButtonClick(int id);

    // Dialog commands (22774, 22775 signed in, 22792, 22806 signed out,
    // 22809, 22812, 22815, 22819, button 11) go here.
    void SetDialogHook(std::function<void(int command)> hook) { dialogHook_ = std::move(hook); }
    // The file chooser of 22773 and button 20: returns the chosen path or
    // an empty text. The default opens the desktop's file chooser.
    void SetOpenFileHook(std::function<QString(const QString& filter)> hook) {
        openFileHook_ = std::move(hook);
    }
    // The Open filter, in the file chooser's form.
    static QString OpenFilter();

    // Screen mode (0 fill, 1 fit, 2 wide): check mark, button image, toast.
    void SetScreenMode(int mode);
    // Dark (1) or Blue (0) theme, when not already selected.
    void SelectTheme(int value);

private:
    void Dialog(int command);
    void PlayPause();
    void Stop();
    void OpenFile();
    void ToggleAlwaysOnTop();
    void SelectTab(int buttonId);

    CChildView& view_;
    std::function<void(int)> dialogHook_;
    std::function<QString(const QString&)> openFileHook_;
};

}  // namespace tvx
