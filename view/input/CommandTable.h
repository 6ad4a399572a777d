// CommandTable: what the menu commands and the image buttons do, for every
// command whose target exists so far (window operations, playback requests
// to the frame, screen modes, themes, always on top, side tabs, the web
// pages and mail links, the signed-out refusals). Commands that open dialogs
// go to the dialog hook the dialog work fills in; until then they do nothing
// visible.
//
// UI thread only. Message boxes go through tvx::ShowMessageBox, pages and
// mail links through tvx::OpenUrl (both hookable).
#pragma once

#include <QPoint>
#include <QString>
#include <functional>

#include "view/input/WebLinks.h"
#include "view/session/StreamActions.h"

class CChildView;

namespace tvx {

class SidePanelPage;

class CommandTable {
public:
    explicit CommandTable(CChildView& view) : view_(view) {}

    // Runs a menu command; false when the number is unknown.
    bool Run(int command);
    // Runs an image button's click action.
    void ButtonClick(int id);

    // Dialog and account commands (22774, 22775 signed in, 22792, 22800,
    // 22806, 22809, 22810, 22812, 22815, 22819, button 11) go here.
    void SetDialogHook(std::function<void(int command)> hook) { dialogHook_ = std::move(hook); }
    // The file chooser of 22773 and button 20: returns the chosen path or
    // an empty text. The default opens the desktop's file chooser.
    void SetOpenFileHook(std::function<QString(const QString& filter)> hook) {
        openFileHook_ = std::move(hook);
    }
    // The Open filter (menu), and the Ctrl+O filter with the audio types,
    // in the file chooser's form.
    static QString OpenFilter();
    static QString OpenKeyFilter();
    // Ctrl+O: the file chooser with the Ctrl+O filter; the chosen file plays.
    void OpenFileWithKeyFilter();
    // Space: play/pause once a stream was started; pausing shows hidden
    // controls and selects the info tab unless the menu or info tab is
    // selected; resuming clears a selected info tab.
    void SpaceKey();

    // Shows pop-up menu `menuId` at `globalPos` and runs the chosen row
    // command; returns it (0: dismissed). Row-specific actions go to `page`
    // (which acts on the record it kept when the menu opened) and to the row
    // hook.
    int Popup(int menuId, QPoint globalPos, SidePanelPage* page = nullptr);
    // A row command: while signed out the commands that need an account
    // show their refusal; the others go to the page and the row hook.
    void RunRowCommand(int command, SidePanelPage* page = nullptr);
    void SetRowHook(std::function<void(int command)> hook) { rowHook_ = std::move(hook); }
    // The stream commands (22775 and 22819 signed in, the row commands
    // Rate, Add Favourite, Block, Report, Edit, Add Channel, the favourite
    // button). Not owned: its owner sets null before it goes.
    void SetStreamActions(StreamActions* actions) { streamActions_ = actions; }
    // The messenger: the send button (26), and "Send Message" (32863) on a
    // stream row once messaging is signed in (until then it is refused).
    void SetSendHook(std::function<void()> hook) { sendHook_ = std::move(hook); }
    void SetSendMessageHook(std::function<void()> hook) { sendMessageHook_ = std::move(hook); }

    // Screen mode (0 fill, 1 fit, 2 wide): check mark, button image, toast.
    void SetScreenMode(int mode);
    // Dark (1) or Blue (0) theme, when not already selected.
    void SelectTheme(int value);

    // The addresses the page and mail commands open (the service work fills
    // in the configuration's links when they arrive).
    WebLinks& Links() { return links_; }
    // The device identity the feedback mail carries (default: this machine's).
    void SetDeviceId(std::string id) { deviceId_ = std::move(id); }

private:
    void Dialog(int command);
    void PlayPause();
    void Stop();
    void OpenFile(const QString& filter);
    void ToggleAlwaysOnTop();
    void SelectTab(int buttonId);
    void OpenPage(const QString& url);
    void ShareStream(bool byMail);

    CChildView& view_;
    std::function<void(int)> dialogHook_;
    std::function<QString(const QString&)> openFileHook_;
    std::function<void(int)> rowHook_;
    StreamActions* streamActions_ = nullptr;
    std::function<void()> sendHook_;
    std::function<void()> sendMessageHook_;
    WebLinks links_;
    std::string deviceId_;
};

}  // namespace tvx
