// CSignInDlg, "SIGN IN": user name and password, a link to the service's
// password-reset page, and a button that switches to registration.
//
// "Sign In" (enabled exactly while both fields hold text) sends 1038 with
// {"pass","user"} to the view and closes with Accepted. "Create Account"
// closes with kCreateAccount; the caller then opens the register dialog
// (RunSignIn does both). Cancel, Escape and the close box send nothing.
//
// UI thread only. The view must outlive the dialog.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/Messages.h"

class QLineEdit;
class QPushButton;
class QLabel;

namespace tvx {

class CSignInDlg : public QDialog {
    Q_OBJECT
public:
    // The result code of "Create Account".
    static constexpr int kCreateAccount = 3;
    static constexpr const char* kResetPath = "/pelmora/user/reset_password.html";

    // `serviceUrl`: the service host the reset page lives on.
    CSignInDlg(MessageTarget* view, const QString& serviceUrl, QWidget* parent = nullptr);

    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return pass_; }
    QPushButton* SignInButton() const { return signIn_; }
    QPushButton* CreateAccountButton() const { return create_; }
    QPushButton* CancelButton() const { return cancel_; }
    QLabel* ResetLink() const { return link_; }
    const QString& ResetUrl() const { return resetUrl_; }

private:
    void UpdateSignIn();
    void SignIn();

    MessageTarget* const view_;
    const QString resetUrl_;
    QLineEdit* user_ = nullptr;
    QLineEdit* pass_ = nullptr;
    QLabel* link_ = nullptr;
    QPushButton* create_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* signIn_ = nullptr;
};

// Runs the sign-in dialog modally and, when the person chose "Create
// Account", the register dialog after it.
void RunSignIn(MessageTarget* view, const QString& serviceUrl, QWidget* parent);

}  // namespace tvx
