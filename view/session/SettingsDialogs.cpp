#include "view/session/SettingsDialogs.h"

#include "dialogs/OpenLinkDlg.h"
#include "dialogs/PreferencesDlg.h"
#include "dialogs/ThemeDlg.h"
#include "engine/video/HwProbe.h"
#include "platform/Modal.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "view/ChildView.h"
#include "view/PreferencesApply.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/Themes.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {

bool RunSettingsDialog(int command, CChildView& view, ServiceAnswers& answers) {
    switch (command) {
        case cmd::kOpenStream: {
            COpenLinkDlg dialog(&answers, view.window());
            dialog.SetLink(QString::fromStdString(view.Settings().ReadText(settings::kOpenLink)));
            RunModal(dialog);
            return true;
        }
        case cmd::kPreferences: {
            CPreferencesDlg dialog(&view.PreferencesTarget(), view.window());
            dialog.Open(view.Preferences(), HardwareDecodingAvailable());
            RunModal(dialog);
            return true;
        }
        case cmd::kCustomTheme: {
            CThemeDlg dialog(&view.Theme(), view.window());
            dialog.Open(view.Theme().Color(), view.Theme().ChosenPath());
            RunModal(dialog);
            return true;
        }
        default:
            return false;
    }
}

void RunDecryptDialog(const Channel& record, CChildView& view, ServiceAnswers& answers) {
    answers.SetDecryptTarget(record);
    DecryptChannelDlg dialog(&answers, view.window());
    RunModal(dialog);
    answers.SetDecryptTarget(std::nullopt);
}

}  // namespace tvx
