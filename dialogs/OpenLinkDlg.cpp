/*
 * Builds the two one-field playback dialogs, sharing one layout: a logo on the left and a column
 * of texts, the field and Cancel/Open on the right. Each constructor creates the field and
 * buttons, passes them to LayOut, then fixes tab order and size. Open, reached from the button or
 * from Return, reads the field, sends a synchronous message to the view with a pointer to the text
 * only when it is non-empty, and then accepts. Cancel only rejects.
 */
#include "dialogs/OpenLinkDlg.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/Assets.h"
#include "dialogs/DialogKit.h"

namespace tvx {

namespace {

// Logo on the left; title, explanation, field label, field and the buttons
// on the right, in that order.
void LayOut(QDialog& dialog, QSize logo, QSize margin, const QList<QWidget*>& column,
            QPushButton* cancel, QPushButton* open) {
    // Layouts created without a parent are owned by the one they are added to; `top` is set on the
    // dialog, so FixDialogSize later finds the whole tree.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    auto* right = new QVBoxLayout;
    for (QWidget* w : column) right->addWidget(w);
    right->addStretch(1);
    right->addLayout(buttons);
    auto* left = new QVBoxLayout;
    left->addWidget(MakePicture(Assets::kAppLogo, logo, &dialog));
    left->addStretch(1);
    auto* top = new QHBoxLayout(&dialog);
    top->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    top->setSpacing(DialogUnitsToPixels(QSize(11, 0)).width());
    top->addLayout(left);
    // Stretch 1 gives the text column all extra width, leaving the logo column at its picture
    // size.
    top->addLayout(right, 1);
}

QLabel* Explanation(const QString& text, QWidget* parent) {
    // "MS Shell Dlg" 15 px: the same sans as the rest on this system.
    QLabel* label = MakeLabel(text, 15, 500, parent);
    // Word wrap gives the layout a height-for-width, which FixDialogSize uses to grow the dialog
    // for the wrapped lines.
    label->setWordWrap(true);
    return label;
}

}  // namespace

// ---- COpenLinkDlg -----------------------------------------------------------------------

COpenLinkDlg::COpenLinkDlg(MessageTarget* view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("OPEN STREAM URL"));
    setFont(DialogUnitFont());
    edit_ = new QPlainTextEdit(this);
    edit_->setFont(DialogFont(15, 500));
    // Tab moves focus to Cancel instead of inserting a tab character.
    edit_->setTabChangesFocus(true);
    edit_->setFixedHeight(DialogUnitsToPixels(QSize(0, 34)).height());
    edit_->installEventFilter(this);
    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    open_ = MakeButton(QStringLiteral("Open"), 15, 500, this);
    // Open answers Return when focus is on a control that does not consume it; the edit's Return
    // is handled by the event filter.
    open_->setDefault(true);
    const QSize button = DialogUnitsToPixels(QSize(60, 16));
    cancel_->setMinimumWidth(button.width());
    open_->setMinimumWidth(button.width());
    LayOut(*this, DialogUnitsToPixels(QSize(48, 44)), DialogUnitsToPixels(QSize(18, 11)),
           {MakeLabel(QStringLiteral("Open Stream URL"), 18, 800, this),
            Explanation(QStringLiteral("Supported protocols: http, rtmp, rtmps, rtmpe, rtsp, mms, "
                                       "mmsh, ums"),
                        this),
            MakeLabel(QStringLiteral("Stream URL"), 15, 500, this), edit_},
           cancel_, open_);
    setTabOrder(edit_, cancel_);
    setTabOrder(cancel_, open_);
    FixDialogSize(*this, QSize(269, 134));
    // A lambda because Open is a private plain method, not a slot.
    connect(open_, &QPushButton::clicked, this, [this] { Open(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void COpenLinkDlg::SetLink(const QString& link) {
    edit_->setPlainText(link);
    edit_->selectAll();
}

void COpenLinkDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Repeated on each show, so a reopened dialog has the last address selected, ready to
    // overwrite.
    edit_->selectAll();
    edit_->setFocus();
}

bool COpenLinkDlg::eventFilter(QObject* watched, QEvent* event) {
    // A several-line edit keeps Return for itself: here it means "Open".
    if (watched == edit_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Shift+Return also counts as Open; only Ctrl or Alt lets the key through to the edit.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            Open();
            // Consuming the key keeps the edit from inserting a line break.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void COpenLinkDlg::Open() {
    link_ = edit_->toPlainText().trimmed();
    if (!link_.isEmpty()) SendMessage(view_, WM_OPEN_LINK, 0, PointerParam(&link_));
    // Accepts even when nothing was sent, so an empty field closes like Open.
    accept();
}

// ---- DecryptChannelDlg --------------------------------------------------------------------

DecryptChannelDlg::DecryptChannelDlg(MessageTarget* view, QWidget* parent)
    : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("DECRYPT CHANNEL"));
    setFont(DialogUnitFont());
    // No password echo mode is set, so the typed characters stay visible.
    pass_ = new QLineEdit(this);  // the characters are shown
    pass_->setFont(DialogFont(15, 500));
    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    open_ = MakeButton(QStringLiteral("Open"), 15, 500, this);
    open_->setDefault(true);
    const QSize button = DialogUnitsToPixels(QSize(60, 16));
    cancel_->setMinimumWidth(button.width());
    open_->setMinimumWidth(button.width());
    LayOut(*this, DialogUnitsToPixels(QSize(48, 44)), DialogUnitsToPixels(QSize(25, 11)),
           {MakeLabel(QStringLiteral("Decrypt Channel"), 18, 800, this),
            Explanation(QStringLiteral("Input password to decrypt url"), this), pass_},
           cancel_, open_);
    setTabOrder(pass_, cancel_);
    setTabOrder(cancel_, open_);
    FixDialogSize(*this, QSize(275, 97));
    connect(open_, &QPushButton::clicked, this, [this] { Open(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

void DecryptChannelDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Cleared on each show so a previous password never reappears.
    pass_->clear();
    pass_->setFocus();
}

void DecryptChannelDlg::Open() {
    const QString password = pass_->text();
    // Points to a local string, valid only during the synchronous call.
    if (!password.isEmpty()) SendMessage(view_, WM_DECRYPT_RESULT, 0, PointerParam(&password));
    accept();
}

}  // namespace tvx
