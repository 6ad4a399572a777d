/*
 * Opens the settings dialogs modally, using values from a SettingsDialogContext the caller fills
 * in. RunSettingsDialog picks a dialog from the command id and passes it the context's link,
 * preferences or theme. RunDecryptDialog sets the stream to decrypt on ServiceAnswers only while
 * its dialog runs.
 */
#include "view/session/SettingsDialogs.h"

#include "dialogs/OpenLinkDlg.h"
#include "dialogs/PreferencesDlg.h"
#include "dialogs/ThemeDlg.h"
#include "engine/video/HwProbe.h"
#include "platform/Modal.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/Themes.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {

bool RunSettingsDialog(int command, const SettingsDialogContext& context, ServiceAnswers& answers) {
    switch (command) {
        case cmd::kOpenStream: {
            COpenLinkDlg dialog(&answers, context.owner);
            // With no settings store, the link field is not prefilled.
            if (context.settings)
                dialog.SetLink(
                    QString::fromStdString(context.settings->ReadText(settings::kOpenLink)));
            RunModal(dialog);
            return true;
        }
        case cmd::kPreferences: {
            CPreferencesDlg dialog(context.preferencesTarget, context.owner);
            dialog.Open(context.preferences, HardwareDecodingAvailable());
            RunModal(dialog);
            return true;
        }
        case cmd::kCustomTheme: {
            // Without a theme the command still counts as handled, but no dialog opens.
            if (!context.theme) return true;
            CThemeDlg dialog(context.theme, context.owner);
            dialog.Open(context.theme->Color(), context.theme->ChosenPath());
            RunModal(dialog);
            return true;
        }
        default:
            return false;
    }
}

void RunDecryptDialog(const Channel& record, QWidget* owner, ServiceAnswers& answers) {
    answers.SetDecryptTarget(record);
    DecryptChannelDlg dialog(&answers, owner);
    RunModal(dialog);
    // Cleared once the modal run returns, so the target lives only as long as the dialog.
    answers.SetDecryptTarget(std::nullopt);
}

}  // namespace tvx
