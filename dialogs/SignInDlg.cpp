/*
 * Builds and runs the sign-in dialog, with registration following when the person asks for it. The
 * layout puts a logo column beside a column holding the title, the explanation, the user and
 * password edits, a password-reset link and three buttons. The reset URL is built once from the
 * service URL and kResetPath. It is used both in the link's HTML and as the only URL the link will
 * open. Sign In stays disabled until UpdateSignIn sees both edits non-empty; SignIn then sends the
 * pair as JSON and accepts. RunSignIn opens the register dialog only when the sign-in dialog ended
 * with kCreateAccount.
 */
#include "dialogs/SignInDlg.h"

#include <json/value.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/Assets.h"
#include "dialogs/DialogKit.h"
#include "dialogs/RegisterDlg.h"
#include "platform/Modal.h"
#include "platform/Shell.h"
#include "platform/json/JsonText.h"

namespace tvx {

CSignInDlg::CSignInDlg(MessageTarget* view, const QString& serviceUrl, QWidget* parent)
    : QDialog(parent), view_(view), resetUrl_(serviceUrl + QString::fromLatin1(kResetPath)) {
    setWindowTitle(QStringLiteral("SIGN IN"));
    setFont(DialogUnitFont());
    const QSize logo = DialogUnitsToPixels(QSize(43, 39));

    auto* title = MakeLabel(QStringLiteral("Sign In to the Tarvox?"), 18, 800, this);
    auto* text = MakeLabel(
        QStringLiteral("If you have an account, enter it here. If you don't have an account, "
                       "click button Create Account to Register new."),
        15, 500, this);
    text->setWordWrap(true);
    auto* userLabel = MakeLabel(QStringLiteral("Username"), 15, 500, this);
    user_ = new QLineEdit(this);
    user_->setFont(DialogFont(15, 500));
    auto* passLabel = MakeLabel(QStringLiteral("Password"), 15, 500, this);
    pass_ = new QLineEdit(this);
    pass_->setFont(DialogFont(15, 500));
    pass_->setEchoMode(QLineEdit::Password);
    // The URL is HTML-escaped so that an '&' or a quote in the service URL cannot break the href
    // attribute.
    link_ = new QLabel(
        QStringLiteral("<a href=\"%1\">Forgot your password?</a>").arg(resetUrl_.toHtmlEscaped()),
        this);
    link_->setTextFormat(Qt::RichText);
    link_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    create_ = MakeButton(QStringLiteral("Create Account"), 15, 500, this);
    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    signIn_ = MakeButton(QStringLiteral("Sign In"), 15, 500, this);
    signIn_->setDefault(true);
    // Starts disabled because both edits start empty; the textChanged connections below keep it in
    // step.
    signIn_->setEnabled(false);

    // Logo on the left; on the right, in order: title, explanation, the two
    // fields side by side, the link, the buttons.
    auto* fields = new QGridLayout;
    fields->setHorizontalSpacing(DialogUnitsToPixels(QSize(20, 0)).width());
    fields->addWidget(userLabel, 0, 0);
    fields->addWidget(passLabel, 0, 1);
    fields->addWidget(user_, 1, 0);
    fields->addWidget(pass_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(create_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(signIn_);
    auto* right = new QVBoxLayout;
    right->addWidget(title);
    right->addWidget(text);
    right->addLayout(fields);
    right->addWidget(link_);
    right->addStretch(1);
    right->addLayout(buttons);
    auto* left = new QVBoxLayout;
    left->addWidget(MakePicture(Assets::kAppLogo, logo, this));
    left->addStretch(1);
    auto* top = new QHBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(18, 11));
    top->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    top->setSpacing(DialogUnitsToPixels(QSize(16, 0)).width());
    top->addLayout(left);
    top->addLayout(right, 1);

    setTabOrder(user_, pass_);
    setTabOrder(pass_, link_);
    setTabOrder(link_, create_);
    setTabOrder(create_, cancel_);
    setTabOrder(cancel_, signIn_);
    FixDialogSize(*this, QSize(365, 128));

    connect(user_, &QLineEdit::textChanged, this, [this] { UpdateSignIn(); });
    connect(pass_, &QLineEdit::textChanged, this, [this] { UpdateSignIn(); });
    connect(signIn_, &QPushButton::clicked, this, [this] { SignIn(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // kCreateAccount is 3, apart from Rejected (0) and Accepted (1), so the caller can tell this
    // exit from the others.
    connect(create_, &QPushButton::clicked, this, [this] { done(kCreateAccount); });
    // Only the URL built in the constructor is opened; any other href reaching this slot is
    // ignored.
    connect(link_, &QLabel::linkActivated, this, [this](const QString& url) {
        if (url == resetUrl_) OpenUrl(url);
    });
    user_->setFocus();
}

void CSignInDlg::UpdateSignIn() {
    signIn_->setEnabled(!user_->text().isEmpty() && !pass_->text().isEmpty());
}

void CSignInDlg::SignIn() {
    // Repeats the enabled test, so SignIn does nothing while either edit is empty, whatever
    // triggered it.
    if (!signIn_->isEnabled()) return;
    Json::Value form(Json::objectValue);
    form["user"] = user_->text().toStdString();
    form["pass"] = pass_->text().toStdString();
    const std::string json = ToCompactJson(form);
    SendJsonResult(view_, WM_SIGNIN_RESULT, json);
    accept();
}

void RunSignIn(MessageTarget* view, const QString& serviceUrl, QWidget* parent) {
    int result = 0;
    {
        // The scope destroys the sign-in dialog before the register dialog is created; only its
        // result code is kept.
        CSignInDlg dialog(view, serviceUrl, parent);
        result = RunModal(dialog);
    }
    // Accepted and Rejected both end here; the register dialog's own result is not looked at.
    if (result != CSignInDlg::kCreateAccount) return;
    CRegisterDlg dialog(view, parent);
    RunModal(dialog);
}

}  // namespace tvx
