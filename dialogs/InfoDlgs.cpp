/*
 * Builds three read-only info dialogs from the dialog kit: channel details in a two-column grid,
 * the about box and the signed-in account. Each constructor sets the unit font, builds a layout
 * sized in dialog units and ends with FixDialogSize. The caller fills the dialog afterwards
 * through Load, SetDeviceId or SetAccount; these only set texts and never resize. The accessors
 * expose child widgets.
 */
#include "dialogs/InfoDlgs.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "assets/Assets.h"
#include "dialogs/DialogKit.h"
#include "platform/text/TextFormat.h"
#include "service/ServiceAddresses.h"

namespace tvx {

namespace {

// A one-pixel-high bar of fixed width; autoFill paints it in the palette's Window colour set here.
QFrame* Separator(QWidget* parent, int width) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedSize(width, 1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(0xDD, 0xDD, 0xDD));
    line->setPalette(p);
    return line;
}

// Returns the same label so creation and centring fit in one expression.
QLabel* Centred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    return label;
}

}  // namespace

// ---- CChannelInfoDlg ------------------------------------------------------------------

CChannelInfoDlg::CChannelInfoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("CHANNEL INFO"));
    setFont(DialogUnitFont());
    auto* grid = new QGridLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(18, 15));
    grid->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    grid->setVerticalSpacing(DialogUnitsToPixels(QSize(0, 8)).height());
    grid->setColumnMinimumWidth(0, DialogUnitsToPixels(QSize(60, 0)).width());
    // Eight captions but only seven value labels: row 7, "Link", holds the plain-text edit
    // instead.
    const char* labels[8] = {"Name",  "Code",    "Language",    "Like",
                             "Views", "Creator", "Last Online", "Link"};
    for (int i = 0; i < 8; ++i)
        grid->addWidget(MakeLabel(QString::fromLatin1(labels[i]), 15, 500, this), i, 0,
                        Qt::AlignLeft | Qt::AlignTop);
    for (int i = 0; i < 7; ++i) {
        // Values are bold (700) against regular captions (500) and can be selected with the mouse
        // for copying.
        values_[i] = MakeLabel(QString(), 15, 700, this);
        values_[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(values_[i], i, 1);
    }
    link_ = new QPlainTextEdit(this);
    link_->setFont(DialogFont(15, 500));
    link_->setReadOnly(true);  // greyed like a disabled field, yet copyable
    // Painting the viewport with the Window role makes the read-only edit look like the dialog
    // background rather than an input field.
    link_->viewport()->setBackgroundRole(QPalette::Window);
    link_->setFixedSize(DialogUnitsToPixels(QSize(118, 50)));
    grid->addWidget(link_, 7, 1);
    // The empty row 8 takes all spare height, keeping the rows packed at the top.
    grid->setRowStretch(8, 1);
    FixDialogSize(*this, QSize(213, 212));
}

void CChannelInfoDlg::Load(const Channel& record) {
    // The order must match values_ rows 0..6 and the captions above; LastOnline is converted to
    // local time text.
    const QString texts[7] = {record.Name,
                              record.Code,
                              record.Language,
                              record.LikeCount,
                              record.ViewByAll,
                              record.UserName,
                              LocalTimeText(record.LastOnline)};
    for (int i = 0; i < 7; ++i) values_[i]->setText(texts[i]);
    // Only the exact text "0" shows the URL; any other value, empty included, shows "N/A".
    link_->setPlainText(record.ShowURL == QStringLiteral("0") ? record.URL : QStringLiteral("N/A"));
}

QString CChannelInfoDlg::ValueText(int row) const {
    // Rows outside 0..6 give an empty string; the link row is read with LinkText.
    return row >= 0 && row < 7 ? values_[row]->text() : QString();
}

QString CChannelInfoDlg::LinkText() const {
    return link_->toPlainText();
}

// ---- CAboutBoxDlg ---------------------------------------------------------------------

CAboutBoxDlg::CAboutBoxDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setFont(DialogUnitFont());
    auto* box = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(7, 7));
    box->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    box->addWidget(MakePicture(Assets::kAppLogo, DialogUnitsToPixels(QSize(48, 44)), this), 0,
                   Qt::AlignHCenter);
    product_ = Centred(MakeLabel(QStringLiteral("Tarvox"), 19, 800, this));
    // Labels take no focus by default; StrongFocus lets showEvent give focus to the product name.
    product_->setFocusPolicy(Qt::StrongFocus);
    box->addWidget(product_);
    version_ = Centred(MakeLabel(QStringLiteral("Version ") + QString::fromLatin1(kProgramVersion),
                                 16, 500, this));
    box->addWidget(version_);
    box->addSpacing(DialogUnitsToPixels(QSize(0, 24)).height());
    box->addWidget(Centred(MakeLabel(QStringLiteral("Devide ID:"), 16, 500, this)));
    deviceId_ = new QLineEdit(this);
    deviceId_->setFont(DialogFont(15, 500));
    deviceId_->setReadOnly(true);
    deviceId_->setAlignment(Qt::AlignCenter);
    deviceId_->setFrame(false);
    box->addWidget(deviceId_);
    // The dialog's width in pixels; the separators below are 180 and 110 px narrower, and max(1,
    // …) keeps them at least one pixel wide on small fonts.
    const int width = DialogUnitsToPixels(QSize(209, 0)).width();
    box->addSpacing(DialogUnitsToPixels(QSize(0, 6)).height());
    box->addWidget(Separator(this, std::max(1, width - 180)), 0, Qt::AlignHCenter);
    box->addWidget(MakePicture(Assets::kMakerLogo, DialogUnitsToPixels(QSize(64, 22)), this), 0,
                   Qt::AlignHCenter);
    box->addWidget(Centred(MakeLabel(QStringLiteral("Developed by QNB"), 16, 500, this)));
    box->addWidget(Centred(MakeLabel(QString::fromLatin1(kRightsNotice), 16, 500, this)));
    box->addWidget(Separator(this, std::max(1, width - 110)), 0, Qt::AlignHCenter);
    box->addStretch(1);
    FixDialogSize(*this, QSize(209, 226));
}

void CAboutBoxDlg::SetDeviceId(const QString& id) {
    deviceId_->setText(id);
    // Moving the cursor to 0 keeps the start of a long identifier visible in the frameless field.
    deviceId_->setCursorPosition(0);
}

void CAboutBoxDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Runs after the base show so the focus request applies to the visible window.
    product_->setFocus();
}

// ---- CUserInfoDlg ---------------------------------------------------------------------

CUserInfoDlg::CUserInfoDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About"));
    setFont(DialogUnitFont());
    auto* box = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(16, 7));
    box->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    box->addWidget(MakePicture(Assets::kAccountPicture, DialogUnitsToPixels(QSize(67, 62)), this),
                   0, Qt::AlignHCenter);
    box->addSpacing(DialogUnitsToPixels(QSize(0, 10)).height());
    name_ = Centred(MakeLabel(QString(), 15, 800, this));
    box->addWidget(name_);
    email_ = Centred(MakeLabel(QString(), 15, 500, this));
    email_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->addWidget(email_);
    box->addStretch(1);
    signOut_ = MakeButton(QStringLiteral("Sign Out"), 15, 500, this);
    signOut_->setFixedWidth(DialogUnitsToPixels(QSize(92, 0)).width());
    box->addWidget(signOut_, 0, Qt::AlignHCenter);
    FixDialogSize(*this, QSize(173, 162));
    // Sign Out only accepts; the caller reads the Accepted result and acts after the dialog
    // closes.
    connect(signOut_, &QPushButton::clicked, this, &QDialog::accept);
}

void CUserInfoDlg::SetAccount(const QString& name, const QString& email) {
    name_->setText(name);
    email_->setText(email);
}

}  // namespace tvx
