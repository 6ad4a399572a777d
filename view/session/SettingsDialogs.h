// The dialogs that change what plays and how the program looks: "Open
// Stream...", the decrypt dialog of an encrypted stream, "Preferences..."
// and the theme dialog ("Custom..."). Each runs modally (platform/Modal.h)
// and sends its result to the view's part that acts on it: the link and the
// password to the service side (1058, 1049), the preferences and the theme
// to the view (1057, 1060).
//
// UI thread only; never from inside a worker's synchronous send.
#pragma once

#include "service/Records.h"

class CChildView;

namespace tvx {

class ServiceAnswers;

// Runs the dialog of `command` (cmd::kOpenStream, kPreferences,
// kCustomTheme); false for any other command.
bool RunSettingsDialog(int command, CChildView& view, ServiceAnswers& answers);

// The decrypt dialog for `record` (captured now: the password decrypts this
// stream even if the selection moves while the dialog is open).
void RunDecryptDialog(const Channel& record, CChildView& view, ServiceAnswers& answers);

}  // namespace tvx
