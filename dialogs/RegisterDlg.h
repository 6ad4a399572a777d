// CRegisterDlg, "REGISTER ACCOUNT": nickname, e-mail twice, password twice
// and a red error line. "Register" checks, in order: nickname or a password
// field empty, then an e-mail field empty ("* Please fill all fields"), then
// the typed copies differ, exactly ("* Email or Password don't match");
// otherwise it sends 1039 with {"email","pass","user"} and closes with
// Accepted. The e-mail's form and the password's length are not checked.
// Cancel (Escape, the close box) sends nothing.
//
// UI thread only. The view must outlive the dialog.
#pragma once

#include <QDialog>

#include "platform/Messages.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace tvx {

class CRegisterDlg : public QDialog {
    Q_OBJECT
public:
    explicit CRegisterDlg(MessageTarget* view, QWidget* parent = nullptr);

    QLineEdit* NicknameEdit() const { return nickname_; }
    QLineEdit* EmailEdit() const { return email_; }
    QLineEdit* EmailAgainEdit() const { return email2_; }
    QLineEdit* PasswordEdit() const { return pass_; }
    QLineEdit* PasswordAgainEdit() const { return pass2_; }
    QLabel* ErrorLine() const { return error_; }
    QPushButton* RegisterButton() const { return register_; }

private:
    void Register();

    MessageTarget* const view_;
    QLineEdit* nickname_ = nullptr;
    QLineEdit* email_ = nullptr;
    QLineEdit* email2_ = nullptr;
    QLineEdit* pass_ = nullptr;
    QLineEdit* pass2_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* register_ = nullptr;
};

}  // namespace tvx
