// The settings dialogs opened on the view: what they need of it, handed
// over as a SettingsDialogContext.
#include "view/ChildView.h"
#include "view/PreferencesApply.h"
#include "view/session/SettingsDialogs.h"

namespace tvx {

bool RunSettingsDialog(int command, CChildView& view, ServiceAnswers& answers) {
    SettingsDialogContext context;
    context.owner = view.window();
    context.settings = &view.Settings();
    context.preferencesTarget = &view.PreferencesTarget();
    context.preferences = view.Preferences();
    context.theme = &view.Theme();
    return RunSettingsDialog(command, context, answers);
}

void RunDecryptDialog(const Channel& record, CChildView& view, ServiceAnswers& answers) {
    RunDecryptDialog(record, view.window(), answers);
}

}  // namespace tvx
