#include "app/ServiceWiring.h"

#include <QString>

#include "app/MainFrame.h"
#include "dialogs/InfoDlgs.h"
#include "dialogs/SignInDlg.h"
#include "dialogs/UpdateCenter.h"
#include "panels/channels/ChannelsPage.h"
#include "platform/HandOff.h"
#include "platform/Modal.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/identity/DeviceIdentity.h"
#include "service/ServiceAddresses.h"
#include "view/ChildView.h"
#include "view/chrome/MenuModel.h"
#include "view/session/ServiceAnswers.h"
#include "view/session/SettingsDialogs.h"
#include "view/session/StreamCommands.h"

namespace tvx {

ServiceWiring::ServiceWiring(CMainFrame& frame, SettingsStore& settings,
                             std::unique_ptr<SecretStore> secrets)
    : frame_(frame), secrets_(secrets ? std::move(secrets) : SecretStore::Open(settings)) {
    CChildView& view = *frame_.View();
    answers_ = std::make_unique<ServiceAnswers>(view, settings, *secrets_,
                                                LoadServiceAddresses(&settings));
    // Links that need the service wait in ServiceAnswers until its configuration has answered.
    frame_.SetOpenLinkHook([this](const QString& link) { answers_->OpenWhenConfigured(link); });
    frame_.SetFacebookSignInHook(
        [this](const std::string& token) { answers_->FacebookSignIn(token); });
    view.Commands().SetDialogHook([this](int command) { RunCommand(command); });
    view.Channels().SetDecryptHook([this](const Channel& record) {
        // The view is fetched at call time and the dialog is skipped when there is none.
        if (CChildView* v = frame_.View()) RunDecryptDialog(record, *v, *answers_);
    });
    view.SetService(answers_.get());
    // StreamCommands uses both the view and the answers, so it is destroyed first.
    streams_ = std::make_unique<StreamCommands>(view, *answers_);
    // A newer version in the configuration: the update center's offer.
    answers_->SetUpdateCenterHook([this] {
        if (CChildView* v = frame_.View())
            UpdateCenter::Offer(answers_->Config().config, v->window(), answers_->Client());
    });
    // Started only once every hook is in place.
    answers_->Start();
    // A sign-in link that started the program (the browser's hand-off while
    // no player ran) signs in as a hand-off to a running one does.
    if (frame_.StartLink().startsWith(QStringLiteral("qnb://")))
        frame_.HandleCopyData(MakeHandOffBlock(frame_.StartLink()));
}

ServiceWiring::~ServiceWiring() {
    // Hooks are removed first, so no frame or view call reaches this object during teardown.
    frame_.SetOpenLinkHook({});
    frame_.SetFacebookSignInHook({});
    streams_.reset();
    if (CChildView* view = frame_.View()) {
        view->Commands().SetDialogHook({});
        view->Channels().SetDecryptHook({});
        view->SetService(nullptr);
    }
    answers_.reset();
}

void ServiceWiring::RunCommand(int command) {
    CChildView* view = frame_.View();
    if (!view) return;
    switch (command) {
        case cmd::kSignInOut:
            // The same command signs out when signed in and opens the sign-in dialog otherwise.
            if (answers_->SignedIn())
                answers_->SignOut();
            else
                RunSignIn(answers_.get(), QString::fromStdString(answers_->Addresses().serviceUrl),
                          view->window());
            break;
        case cmd::kFacebookLogin:
            answers_->OpenFacebookLogin();
            break;
        case cmd::kCheckUpdate:
            answers_->CheckForUpdate();
            break;
        case cmd::kAbout: {
            CAboutBoxDlg dialog(view->window());
            dialog.SetDeviceId(QString::fromStdString(DeviceId()));
            RunModal(dialog);
            break;
        }
        case cmd::kAboutAccount: {
            // Does nothing while signed out.
            if (!answers_->SignedIn()) break;
            const UserRecord& user = answers_->User();
            CUserInfoDlg dialog(view->window());
            dialog.SetAccount(QString::fromStdString(user.Nickname),
                              QString::fromStdString(user.Email));
            // Accepting the dialog means Sign Out; it is sent as WM_SIGN_OUT to ServiceAnswers
            // rather than called directly.
            const bool signOut = RunModal(dialog) == QDialog::Accepted;
            // After the dialog has closed.
            if (signOut) SendMessage(answers_.get(), WM_SIGN_OUT, 0, 0);
            break;
        }
        default:
            RunSettingsDialog(command, *view, *answers_);  // open link, preferences, theme
            break;
    }
}

}  // namespace tvx
