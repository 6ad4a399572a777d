/*
 * Lays out the two update dialogs at fixed sizes measured in dialog units of an 11-pixel
 * Liberation Sans font, and ties the download dialog to its UpdateDownloader. The download starts
 * on the first show event. It reports percentages through ShowPercent and its result through
 * Finish, which accepts, rejects or leaves the dialog open depending on the outcome. Both the
 * reject override and the destructor cancel the downloader, so the two callbacks that capture the
 * dialog are stopped before it goes.
 */
#include "dialogs/UpdateCenterDialog.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "assets/Assets.h"

namespace tvx {
namespace {

// "Arial" and "MS Shell Dlg" both draw as Liberation Sans, sized in pixels.
QFont UpdateFont(int pixels, int weight) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setWeight(QFont::Weight(weight));
    return font;
}

// A size in dialog units of the 11-pixel dialog font, in pixels: a
// horizontal unit is a quarter of the average letter width, a vertical one an
// eighth of the line height.
QSize DialogUnits(int width, int height) {
    // Averages the width of the 52 letters to get one letter's width. Example: if they measure 312
    // pixels, a letter is 6, so 269 horizontal units become qRound(269 * 6 / 4) = 404 pixels; with
    // a 13-pixel line height, 88 vertical units become 88 * 13 / 8 = 143.
    const QFontMetrics metrics(UpdateFont(11, 400));
    const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const double letter = metrics.horizontalAdvance(letters) / double(letters.size());
    return QSize(qRound(width * letter / 4.0), qRound(height * metrics.height() / 8.0));
}

QPushButton* MakeButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFont(UpdateFont(16, 500));
    // Without auto-default, a focused button does not take over Enter, so Enter goes only to the
    // button marked default (Yes in the ask dialog).
    button->setAutoDefault(false);
    return button;
}

}  // namespace

UpdateAskDialog::UpdateAskDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Update Center"));
    setFixedSize(DialogUnits(269, 88));

    auto* logo = new QLabel(this);
    // The widget's device pixel ratio is passed to Assets for the logo image.
    const Assets assets(devicePixelRatioF());
    logo->setPixmap(QPixmap::fromImage(assets.Image(Assets::kAppLogo)));
    logo->setAlignment(Qt::AlignCenter);

    auto* text = new QLabel(
        QStringLiteral("New version found !\nDo you wish to download at this time ?"), this);
    text->setFont(UpdateFont(16, 500));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    yes_ = MakeButton(QStringLiteral("Yes"), this);
    no_ = MakeButton(QStringLiteral("No"), this);
    yes_->setFixedSize(DialogUnits(61, 16));
    no_->setFixedSize(DialogUnits(60, 16));
    yes_->setDefault(true);
    connect(yes_, &QPushButton::clicked, this, &QDialog::accept);
    connect(no_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    // Only the width of five horizontal units is used; the zero height is ignored.
    buttons->setSpacing(DialogUnits(5, 0).width());
    buttons->addStretch(1);
    buttons->addWidget(yes_);
    buttons->addWidget(no_);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(20, 16, 20, 14);
    grid->setHorizontalSpacing(18);
    // The logo spans both rows in column 0. The stretch on column 1 and row 0 lets the text take
    // the spare room and pushes the buttons to the bottom.
    grid->addWidget(logo, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(text, 0, 1);
    grid->addLayout(buttons, 1, 1, Qt::AlignBottom);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(0, 1);
    yes_->setFocus();
}

// The download is only stored here; nothing starts until the dialog is shown.
UpdateDownloadDialog::UpdateDownloadDialog(UpdateDownload download, QWidget* parent)
    : QDialog(parent), download_(std::move(download)) {
    setWindowTitle(QStringLiteral("UPDATE SOFTWARE"));
    setFixedSize(DialogUnits(219, 84));

    label_ = new QLabel(QStringLiteral("Downloading 0% complete"), this);
    label_->setFont(UpdateFont(11, 400));
    label_->setAlignment(Qt::AlignCenter);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    bar_->setFixedSize(DialogUnits(163, 14));

    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setFont(UpdateFont(11, 400));
    cancel_->setFixedSize(DialogUnits(50, 14));
    cancel_->setAutoDefault(false);
    // Connected to the overridden reject, so Cancel also stops the download.
    connect(cancel_, &QPushButton::clicked, this, &UpdateDownloadDialog::reject);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 18, 12, 14);
    column->addWidget(label_);
    column->addStretch(1);
    column->addWidget(bar_, 0, Qt::AlignHCenter);
    column->addStretch(2);
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
}

UpdateDownloadDialog::~UpdateDownloadDialog() {
    // Stops the downloader before the labels and bar it updates are destroyed.
    downloader_.Cancel();
}

void UpdateDownloadDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // showEvent runs again each time the dialog is shown, so this guard keeps it to a single
    // download.
    if (started_) return;
    started_ = true;
    // Both callbacks capture this; the Cancel calls in reject and the destructor are what keep
    // them from running after the dialog goes.
    downloader_.Start(
        download_, this, [this](int percent) { ShowPercent(percent); },
        [this](const UpdateResult& result) { Finish(result); });
}

void UpdateDownloadDialog::reject() {
    // Before the dialog closes: no file, no thread and no late result after
    // this point.
    downloader_.Cancel();
    QDialog::reject();
}

void UpdateDownloadDialog::ShowPercent(int percent) {
    // shownPercent_ starts at 0, so a report of 0 leaves the initial "0%" text alone. A repeated
    // value emits no percentShown signal.
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    bar_->setValue(percent);
    label_->setText(QStringLiteral("Downloading %1 % complete").arg(percent));
    emit percentShown(percent);
}

void UpdateDownloadDialog::Finish(const UpdateResult& result) {
    // Every outcome is stored in outcome_. Only Verified and the two digest outcomes close the
    // dialog.
    switch (result.outcome) {
        case UpdateOutcome::Verified:
            outcome_ = result;
            QDialog::accept();
            break;
        case UpdateOutcome::DigestMismatch:
        case UpdateOutcome::NoDigest:
            outcome_ = result;
            QDialog::reject();  // the file is gone already; nothing to stop
            break;
        case UpdateOutcome::Cancelled:
        case UpdateOutcome::FileError:
        case UpdateOutcome::TransferFailed:
        case UpdateOutcome::HttpError:
            // Stays open with the last progress until the person cancels.
            outcome_ = result;
            break;
    }
}

}  // namespace tvx
