// The dialogs that change what plays and how the program looks: "Open
// Stream...", the decrypt dialog of an encrypted stream, "Preferences..."
// and the theme dialog ("Custom..."). Each runs modally (platform/Modal.h)
// and sends its result to the part that acts on it: the link and the
// password to the service side (1058, 1049), the preferences and the theme
// to the view (1057, 1060).
//
// What a dialog needs of the view comes in a SettingsDialogContext, which
// the view fills (view/ChildViewDialogs.cpp, beside the overloads taking
// the view itself); nothing here sees the hub.
//
// UI thread only; never from inside a worker's synchronous send.
#pragma once

#include "platform/settings/Preferences.h"
#include "service/Records.h"

class CChildView;
class QWidget;

namespace tvx {

class MessageTarget;
class ServiceAnswers;
class SettingsStore;
class Themes;

// Borrowed for the length of one dialog; every pointer must outlive it.
struct SettingsDialogContext {
    QWidget* owner = nullptr;                    // the dialogs' owner window
    SettingsStore* settings = nullptr;           // the last opened link
    MessageTarget* preferencesTarget = nullptr;  // receives the preferences (1057)
    PreferenceRecord preferences;                // what the preferences dialog shows
    Themes* theme = nullptr;                     // receives the theme (1060)
};

// Runs the dialog of `command` (cmd::kOpenStream, kPreferences,
// kCustomTheme); false for any other command.
bool RunSettingsDialog(int command, const SettingsDialogContext& context, ServiceAnswers& answers);
bool RunSettingsDialog(int command, CChildView& view, ServiceAnswers& answers);

// The decrypt dialog for `record` (captured now: the password decrypts this
// stream even if the selection moves while the dialog is open).
void RunDecryptDialog(const Channel& record, QWidget* owner, ServiceAnswers& answers);
void RunDecryptDialog(const Channel& record, CChildView& view, ServiceAnswers& answers);

}  // namespace tvx
