/*
 * Turns menu commands, button clicks, the space key and popup menu rows into actions on the view.
 * These are frame operations, playback through the view's Opens and Session, and flag changes in
 * ViewState. Each flag change is followed by Relayout or RefreshButtonImages so the layout and
 * button images follow it. Dialogs, file choice, sending and stream-specific work go through
 * optional hooks and streamActions_; an unset dialog hook makes Dialog do nothing, and an unset
 * file hook falls back to QFileDialog. Run returns false only for commands it does not know, so
 * the caller can handle those.
 */
#include "view/input/CommandTable.h"

#include <QFileDialog>
#include <QFileInfo>
#include <ctime>

#include "engine/RecordTarget.h"
#include "panels/PopupMenus.h"
#include "panels/SidePanelPage.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/identity/DeviceIdentity.h"
#include "platform/settings/SettingsNames.h"
#include "view/ChildView.h"
#include "view/FrameOps.h"
#include "view/chrome/Themes.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {

// The Qt filter syntax uses ";;" between the choices the dialog offers.
QString CommandTable::OpenFilter() {
    return QStringLiteral(
        "Video files (*.mkv *.avi *.mp4 *.h264 *.mov *.flv *.ac3 *.mpeg *.3gp *.mpg);;"
        "All file (*)");
}

QString CommandTable::OpenKeyFilter() {
    // The same list as OpenFilter, with the three audio extensions added.
    return QStringLiteral(
        "Video files (*.mkv *.avi *.mp4 *.h264 *.mov *.flv *.ac3 *.mpeg *.3gp *.mpg *.mp3 *.wma "
        "*.wav);;All file (*)");
}

void CommandTable::OpenFileWithKeyFilter() {
    OpenFile(OpenKeyFilter());
}

void CommandTable::SpaceKey() {
    ViewState& s = view_.State();
    if (!s.streamStarted) return;
    // Read before PlayPause, which flips the paused state this depends on.
    const bool pausing = !view_.IsPausedOrStopped();
    PlayPause();
    if (pausing) {
        // Pausing brings back the panel and bar that idleness hid, and shows the Info tab unless
        // Menu or Info is already open.
        if (s.hiddenByIdleness) {
            s.hiddenByIdleness = false;
            s.sidePanelVisible = true;
            s.controlBarVisible = true;
        }
        if (s.selectedTab != SideTab::Menu && s.selectedTab != SideTab::Info)
            s.selectedTab = SideTab::Info;
    } else if (s.selectedTab == SideTab::Info) {
        // Resuming closes the Info tab that pausing opened; other tabs stay.
        s.selectedTab = SideTab::None;
    }
    view_.Relayout();
    view_.RefreshButtonImages();
}

bool CommandTable::Run(int command) {
    FrameOps* frame = view_.FrameOperations();
    switch (command) {
        case cmd::kOpen:
            OpenFile(OpenFilter());
            return true;
        case cmd::kCreateStream:
            // Signed out: a message box, and the command still counts as handled.
            if (!view_.State().signedIn) {
                ShowMessageBox(&view_, QStringLiteral("Please login before create new channel!"),
                               QStringLiteral("Add Channel Fail"), MbIcon::Information);
                return true;
            }
            // streamActions_ gets the first try; the dialog opens only when it is absent or
            // returns false.
            if (!streamActions_ || !streamActions_->StreamCommand(command, nullptr))
                Dialog(command);
            return true;
        case cmd::kOpenStream:
        case cmd::kPreferences:
        case cmd::kAbout:
        case cmd::kCustomTheme:
            Dialog(command);
            return true;
        case cmd::kSignInOut:
            Dialog(command);  // sign-in dialog, or the sign-out steps of the account work
            return true;
        case cmd::kAboutAccount:
            // Signed out, the command is consumed silently.
            if (view_.State().signedIn) Dialog(command);
            return true;
        case cmd::kBlockedAccounts:
            if (view_.State().signedIn &&
                (!streamActions_ || !streamActions_->StreamCommand(command, nullptr)))
                Dialog(command);
            return true;
        case cmd::kExit:
            if (frame) frame->Exit();
            return true;
        case cmd::kPlayPause:
            PlayPause();
            return true;
        case cmd::kStop:
            Stop();
            return true;
        case cmd::kMinimise:
            if (frame) frame->Minimize();
            return true;
        case cmd::kEnterFullScreen:
            // The frame is maximised first, so full screen starts from a maximised window.
            if (frame && !frame->IsMaximized()) frame->Maximize();
            view_.EnterFullScreen();  // only while a video is presented
            return true;
        case cmd::kAlwaysOnTop:
            ToggleAlwaysOnTop();
            return true;
        case cmd::kDarkTheme:
            SelectTheme(1);
            return true;
        case cmd::kBlueTheme:
            SelectTheme(0);
            return true;
        // The mode numbers are Full 0, Fit 1, Wide 2, not the order of the cases.
        case cmd::kModeFull:
            SetScreenMode(0);
            return true;
        case cmd::kModeWide:
            SetScreenMode(2);
            return true;
        case cmd::kModeFit:
            SetScreenMode(1);
            return true;
        case cmd::kStreams: {
            ViewState& s = view_.State();
            // Not idle: the panel and bar are shown with the Menu tab.
            if (!s.idle.load()) {
                s.sidePanelVisible = true;
                s.controlBarVisible = true;
                s.hiddenByIdleness = false;
                s.selectedTab = SideTab::Menu;
                view_.Relayout();
                view_.RefreshButtonImages();
            } else if (s.streamStarted && s.sidePanelAutoHidden) {
                s.sidePanelVisible = true;
                s.sidePanelAutoHidden = false;
                s.controlBarNeedsPlacing = true;
                view_.Relayout();
            }
            return true;
        }
        case cmd::kManageStreams:
            OpenPage(ManageStreamsPage(links_));
            return true;
        case cmd::kHelp:
            OpenPage(HelpPage(links_));
            return true;
        case cmd::kApps:
            // An empty URL, as before configuration, is dropped by OpenPage.
            OpenPage(QString::fromStdString(links_.appsUrl));  // known once configured
            return true;
        case cmd::kFanPage:
            OpenPage(QString::fromStdString(links_.fanPageUrl));
            return true;
        case cmd::kShareFacebook:
            OpenPage(FacebookShare(links_, StorePage(links_)));
            return true;
        case cmd::kShareEmail:
            OpenPage(AppShareMail(links_));
            return true;
        case cmd::kFeedback:
            // The stored device id is used when set; otherwise it is looked up with DeviceId().
            OpenPage(FeedbackMail(links_, deviceId_.empty() ? DeviceId() : deviceId_));
            return true;
        case cmd::kFacebookLogin:
        case cmd::kCheckUpdate:
            Dialog(command);  // the account and service work
            return true;
        case cmd::kPrevious:
            view_.Opens().Step(-1);
            return true;
        case cmd::kNext:
            view_.Opens().Step(+1);
            return true;
        default:
            return false;
    }
}

int CommandTable::Popup(int menuId, QPoint globalPos, SidePanelPage* page) {
    const int command = ShowPopupMenu(&view_, menuId, PopupEntries(menuId), globalPos);
    // The menu ran its own event loop: the page may have been replaced.
    if (page && !view_.HasPage(page)) page = nullptr;
    // A zero command means no row was chosen, and nothing runs.
    if (command) RunRowCommand(command, page);
    return command;
}

void CommandTable::RunRowCommand(int command, SidePanelPage* page) {
    constexpr int kSendMessage = 32863;
    // Send Message needs the messaging service's acknowledgement too.
    const bool messaging = view_.Service() && view_.Service()->Conversations().MessagingSignedIn();
    if (!view_.State().signedIn || (command == kSendMessage && !messaging)) {
        // No refusal for this command lets it go through even when signed out.
        if (const std::optional<Refusal> refusal = SignedOutRefusal(command, messaging)) {
            ShowMessageBox(&view_, refusal->text, refusal->title, refusal->icon);
            return;
        }
    }
    if (page && command == popup::kPasteCommand) {
        // As Ctrl+V: the clipboard's text without line breaks into the
        // focused box.
        QString text = ClipboardText();
        // Both CR and LF are removed, so "a\r\nb" pastes as "ab".
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        page->Paste(text);
    } else if (page) {
        page->ContextCommand(command);
    }
    // The page handles the command first, then streamActions_ (only with a page), then the send
    // hook, and then the row hook for every command that reaches here.
    if (streamActions_ && page) streamActions_->StreamCommand(command, page);
    if (command == kSendMessage && sendMessageHook_) sendMessageHook_();
    if (rowHook_) rowHook_(command);
}

void CommandTable::OpenPage(const QString& url) {
    if (!url.isEmpty()) OpenUrl(url);
}

void CommandTable::ShareStream(bool byMail) {
    // The stream shown (the catalogue entry playing); links and files have
    // no page to share.
    const OpenPaths& opens = view_.Opens();
    // An empty stream id means a link or file is playing, and nothing is shared.
    if (opens.StreamId().isEmpty()) return;
    const QString page = StreamPage(links_, opens.StreamId());
    OpenPage(byMail ? StreamShareMail(opens.StreamName(), page) : FacebookShare(links_, page));
}

void CommandTable::Dialog(int command) {
    if (dialogHook_) dialogHook_(command);
}

void CommandTable::PlayPause() {
    ViewState& s = view_.State();
    if (!s.streamStarted) return;  // nothing was ever opened
    const bool pausing = !view_.IsPausedOrStopped();
    // Resuming a finished run replays it through Opens. When Replay returns true, the pause flag,
    // session and images are left alone.
    if (!pausing && view_.Opens().Replay()) return;  // the run was over: play it again
    view_.SetPausedOrStopped(pausing);
    // Pausing also marks the view idle.
    if (pausing) s.idle.store(true);
    view_.Session().TogglePause();
    view_.RefreshButtonImages();
}

void CommandTable::Stop() {
    view_.Opens().Stop();
}

void CommandTable::OpenFile(const QString& filter) {
    const QString path = openFileHook_
                             ? openFileHook_(filter)
                             : QFileDialog::getOpenFileName(&view_, QString(), QString(), filter);
    if (path.isEmpty()) return;
    view_.Opens().PlayLocalFile(path);
}

void CommandTable::ToggleAlwaysOnTop() {
    ViewState& s = view_.State();
    s.alwaysOnTop = !s.alwaysOnTop;
    // The choice is saved as 1 or 0, applied to the frame if there is one, and mirrored in the
    // menu check.
    view_.Settings().WriteNumber(settings::kAlwaysOnTop, s.alwaysOnTop ? 1 : 0);
    if (FrameOps* frame = view_.FrameOperations()) frame->SetAlwaysOnTop(s.alwaysOnTop);
    view_.Menus().SetAlwaysOnTopCheck(s.alwaysOnTop);
}

void CommandTable::SetScreenMode(int mode) {
    // Values outside 0..2 are ignored, with no state change or toast.
    if (mode < 0 || mode > 2) return;
    ViewState& s = view_.State();
    s.aspectMode = static_cast<ScreenMode>(mode);
    view_.Menus().SetScreenModeCheck(mode);
    view_.Relayout();  // the picture's target follows the mode
    view_.RefreshButtonImages();
    // The toast names the new mode.
    view_.ShowToast(ScreenModeName(s.aspectMode));
}

void CommandTable::SelectTheme(int value) {
    view_.Theme().Select(value);  // only when not already selected
}

void CommandTable::SelectTab(int buttonId) {
    ViewState& s = view_.State();
    const SideTab tab = ButtonSet::TabOfButton(buttonId);
    if (tab == SideTab::None) return;
    // Switching to another tab hides the control bar.
    if (tab != s.selectedTab) {
        s.selectedTab = tab;
        s.controlBarVisible = false;
    } else if (!s.idle.load()) {
        // Clicking the selected tab deselects it only while a picture is
        // presented; otherwise the panel stays as it is.
        s.selectedTab = SideTab::None;
    }
    view_.RefreshButtonImages();
}

void CommandTable::ButtonClick(int id) {
    switch (id) {
        case button::kPlayPause:
            PlayPause();
            break;
        case button::kStop:
            Stop();
            break;
        case button::kRecord:
            view_.Opens().ToggleRecording();
            break;
        case button::kPrevious:
            view_.Opens().Step(-1);
            break;
        case button::kNext:
            view_.Opens().Step(+1);
            break;
        case button::kSpeaker:
            view_.Opens().ToggleMute();
            break;
        case button::kForward:
            view_.Opens().Skip(OpenPaths::kSkipSeconds);
            break;
        case button::kRewind:
            view_.Opens().Skip(-OpenPaths::kSkipSeconds);
            break;
        case button::kScreenMode:
            // Cycles through the modes via NextScreenMode, with the same toast and check update as
            // the menu commands.
            SetScreenMode(static_cast<int>(NextScreenMode(view_.State().aspectMode)));
            break;
        case button::kMenuTab:
        case button::kSearchTab:
        case button::kMessengerTab:
        case button::kInfoTab:
            SelectTab(id);
            break;
        case button::kFullScreen:
            view_.ToggleFullScreen();
            break;
        case button::kSend:
            if (sendHook_) sendHook_();
            // Images are refreshed after the send hook so the button leaves its pressed look.
            view_.RefreshButtonImages();
            break;
        case button::kOpenFile:
            OpenFile(OpenKeyFilter());  // as Ctrl+O
            break;
        case button::kOpenLink:
            Dialog(cmd::kOpenStream);
            break;
        case button::kFacebook:
            ShareStream(false);
            break;
        case button::kEmail:
            ShareStream(true);
            break;
        case button::kFavourite:
            if (!view_.State().signedIn)
                ShowMessageBox(&view_, QStringLiteral("Please login before add to Favourites!"),
                               QStringLiteral("Add Favourite Fail"), MbIcon::Information);
            else if (streamActions_)
                streamActions_->FavouriteButton();
            break;
        default:
            // Unknown ids only restore the normal button images.
            view_.RefreshButtonImages();  // back to the normal image
            break;
    }
}

}  // namespace tvx
