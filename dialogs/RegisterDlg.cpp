/*
 * Builds a five-field registration form with a red error line and a Register button, then checks
 * the fields and passes them to the view as one JSON object. The constructor sets column widths
 * and row pitch in dialog units and wires the button to Register. Register reads the five edits.
 * If a check fails, it writes the message to the error line and leaves the dialog open; otherwise
 * it sends the form and accepts.
 */
#include "dialogs/RegisterDlg.h"

#include <json/value.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DialogKit.h"
#include "platform/json/JsonText.h"

namespace tvx {

CRegisterDlg::CRegisterDlg(MessageTarget* view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("REGISTER ACCOUNT"));
    setFont(DialogUnitFont());
    QPalette background = palette();
    background.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    setPalette(background);
    setAutoFillBackground(true);

    const QFont font = DialogFont(15, 500);
    // Every edit gets the same font; only the two password rows pass true, so their text is
    // masked.
    auto edit = [this, &font](bool password) {
        auto* e = new QLineEdit(this);
        e->setFont(font);
        if (password) e->setEchoMode(QLineEdit::Password);
        return e;
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(DialogUnitsToPixels(QSize(9, 0)).width());
    grid->setColumnMinimumWidth(0, DialogUnitsToPixels(QSize(69, 0)).width());
    grid->setColumnMinimumWidth(1, DialogUnitsToPixels(QSize(128, 0)).width());
    // Rows 20 units apart, the edits 17 high.
    grid->setVerticalSpacing(DialogUnitsToPixels(QSize(0, 3)).height());
    for (int i = 0; i < 5; ++i)
        grid->setRowMinimumHeight(i, DialogUnitsToPixels(QSize(0, 17)).height());
    const QString labels[5] = {QStringLiteral("Nickname"), QStringLiteral("Email"),
                               QStringLiteral("Retype Email"), QStringLiteral("Password"),
                               QStringLiteral("Retype Password")};
    // Pointers to the member pointers let the loop create each edit and store it in its own field;
    // the order matches labels, and rows 3 and 4 are the password rows.
    QLineEdit** edits[5] = {&nickname_, &email_, &email2_, &pass_, &pass2_};
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(MakeLabel(labels[i], 15, 500, this), i, 0);
        *edits[i] = edit(i >= 3);
        grid->addWidget(*edits[i], i, 1);
    }
    error_ = new QLabel(this);
    error_->setFont(DialogUnitFont());
    QPalette red = error_->palette();
    red.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
    error_->setPalette(red);
    register_ = MakeButton(QStringLiteral("Register"), 15, 500, this);
    register_->setDefault(true);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(error_, 1);
    bottom->addWidget(register_);

    auto* top = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(18, 12));
    top->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    top->addLayout(grid);
    top->addStretch(1);
    top->addLayout(bottom);
    FixDialogSize(*this, QSize(243, 148));

    connect(register_, &QPushButton::clicked, this, [this] { Register(); });
    nickname_->setFocus();
}

void CRegisterDlg::Register() {
    const QString nickname = nickname_->text();
    const QString email = email_->text();
    const QString email2 = email2_->text();
    const QString pass = pass_->text();
    const QString pass2 = pass2_->text();
    // One test covers all five fields and shares one message; an edit holding only spaces counts
    // as filled.
    if (nickname.isEmpty() || pass.isEmpty() || pass2.isEmpty() || email.isEmpty() ||
        email2.isEmpty()) {
        error_->setText(QStringLiteral("* Please fill all fields"));
        return;
    }
    if (pass != pass2 || email != email2) {
        error_->setText(QStringLiteral("* Email or Password don't match"));
        return;
    }
    // Only the first copy of each pair is sent, under the keys "user", "pass" and "email",
    // converted to UTF-8 by toStdString.
    Json::Value form(Json::objectValue);
    form["user"] = nickname.toStdString();
    form["pass"] = pass.toStdString();
    form["email"] = email.toStdString();
    SendJsonResult(view_, WM_REGISTER_RESULT, ToCompactJson(form));
    accept();
}

}  // namespace tvx
