/*
 * Edits a preference record in a modal dialog: sign-in at startup, audio-only playback, connection
 * timeout, hardware acceleration, recording format and folder. The constructor builds and lays out
 * the controls, then loads defaults through Open; the caller loads the stored record with Open
 * again before showing. Record starts from the loaded record and overwrites only the fields the
 * dialog edits; Ok sends it as JSON to the view before accepting.
 */
#include "dialogs/PreferencesDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/DialogKit.h"
#include "platform/Modal.h"

namespace tvx {

namespace {

QCheckBox* MakeCheck(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(DialogFont(15, 700));
    return box;
}

// A #DDDDDD line between two sections.
QFrame* Separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    p.setColor(QPalette::Window, QColor(0xDD, 0xDD, 0xDD));
    line->setPalette(p);
    return line;
}

// Example: 30 becomes "30s".
QString SecondsText(int seconds) {
    return QStringLiteral("%1s").arg(seconds);
}

}  // namespace

CPreferencesDlg::CPreferencesDlg(MessageTarget* view, QWidget* parent)
    : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("Preferences"));
    setFont(DialogUnitFont());

    autoLogin_ = MakeCheck(QStringLiteral("Automatically Login"), this);
    auto* autoText =
        MakeLabel(QStringLiteral("Logging in when the application startup."), 15, 500, this);
    disableVideo_ = MakeCheck(QStringLiteral("Disable Video"), this);
    auto* videoText = MakeLabel(QStringLiteral("Save battery when play only audio with no\nvideo"),
                                15, 500, this);
    auto* timeoutTitle = MakeLabel(QStringLiteral("Connection Timeout"), 15, 700, this);
    timeout_ = new QSlider(Qt::Horizontal, this);
    timeout_->setRange(kMinTimeout, kMaxTimeout);
    // Starts at the widest value so the label has its largest width when the dialog is sized.
    timeoutText_ = MakeLabel(SecondsText(kMaxTimeout), 15, 500, this);
    timeoutText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    timeoutText_->setMinimumWidth(DialogUnitsToPixels(QSize(24, 0)).width());
    hardware_ = MakeCheck(QStringLiteral("Hardware Acceleration"), this);
    auto* formatTitle = MakeLabel(QStringLiteral("Record Format"), 15, 700, this);
    format_ = new QComboBox(this);
    format_->setFont(DialogFont(15, 500));
    // Editable so a format not in the list can be typed; Record keeps such typed text.
    format_->setEditable(true);
    format_->setInsertPolicy(QComboBox::NoInsert);  // Return must not add a typed entry
    // Return in the typed container ends the typing, not the dialog.
    format_->lineEdit()->installEventFilter(this);
    QStringList formats{QStringLiteral(".mp4"), QStringLiteral(".mkv"), QStringLiteral(".flv"),
                        QStringLiteral(".mpeg")};
    // Sorted by character code: .flv, .mkv, .mp4, .mpeg.
    formats.sort();
    format_->addItems(formats);
    auto* folderTitle = MakeLabel(QStringLiteral("Record Directory"), 15, 700, this);
    folder_ = new QLineEdit(this);
    folder_->setFont(DialogFont(15, 500));
    // Changed only through the browse button, so the text is always a chosen path or the loaded
    // one.
    folder_->setReadOnly(true);
    browse_ = MakeButton(QStringLiteral("..."), 15, 500, this);
    browse_->setFixedWidth(DialogUnitsToPixels(QSize(22, 0)).width());
    ok_ = MakeButton(QStringLiteral("OK"), 15, 500, this);
    // Return in the other fields triggers OK unless an event filter consumes it.
    ok_->setDefault(true);
    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    const int buttonWidth = DialogUnitsToPixels(QSize(53, 0)).width();
    ok_->setMinimumWidth(buttonWidth);
    cancel_->setMinimumWidth(buttonWidth);

    auto* box = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(20, 10));
    box->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    box->addWidget(autoLogin_);
    box->addWidget(autoText);
    box->addWidget(Separator(this));
    box->addWidget(disableVideo_);
    box->addWidget(videoText);
    box->addWidget(Separator(this));
    box->addWidget(timeoutTitle);
    auto* sliderRow = new QHBoxLayout;
    sliderRow->addWidget(timeout_, 1);
    sliderRow->addWidget(timeoutText_);
    box->addLayout(sliderRow);
    box->addWidget(Separator(this));
    box->addWidget(hardware_);
    box->addWidget(Separator(this));
    auto* formatRow = new QHBoxLayout;
    formatRow->addWidget(formatTitle);
    formatRow->addStretch(1);
    formatRow->addWidget(format_);
    box->addLayout(formatRow);
    box->addWidget(folderTitle);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folder_, 1);
    folderRow->addWidget(browse_);
    box->addLayout(folderRow);
    box->addWidget(Separator(this));
    box->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    box->addLayout(buttons);
    // Called last, after every widget and row is in the layout it measures.
    FixDialogSize(*this, QSize(205, 270));

    connect(timeout_, &QSlider::valueChanged, this,
            [this](int value) { timeoutText_->setText(SecondsText(value)); });
    connect(browse_, &QPushButton::clicked, this, [this] { ChooseFolder(); });
    connect(ok_, &QPushButton::clicked, this, [this] { Ok(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Loads defaults with hardware enabled so the dialog is valid before the caller's own Open.
    Open(DefaultPreferences(), true);
}

bool CPreferencesDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == format_->lineEdit() && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Consumed so Return in the format box does not reach the default OK button and close the
        // dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CPreferencesDlg::Open(const PreferenceRecord& record, bool hardwareAvailable) {
    // Kept whole so fields the dialog does not show pass through Record unchanged.
    record_ = record;
    autoLogin_->setChecked(record.autoLogin);
    disableVideo_->setChecked(record.disableVideo);
    hardware_->setChecked(record.useHardware);
    // A disabled box still shows the record's value, and Record still returns it.
    hardware_->setEnabled(hardwareAvailable);
    // An out-of-range stored timeout is shown clamped, so Record then returns the clamped value.
    timeout_->setValue(std::clamp(record.timeout, kMinTimeout, kMaxTimeout));
    timeoutText_->setText(SecondsText(timeout_->value()));
    folder_->setText(QString::fromStdString(record.outputDir));
    folder_->setCursorPosition(0);
    // On an editable combo this sets the edit text, even for a format not in the list.
    format_->setCurrentText(QString::fromStdString(record.recordFormat));
}

PreferenceRecord CPreferencesDlg::Record() const {
    PreferenceRecord r = record_;
    r.autoLogin = autoLogin_->isChecked();
    r.disableVideo = disableVideo_->isChecked();
    r.timeout = timeout_->value();
    r.useHardware = hardware_->isChecked();
    r.outputDir = folder_->text().toStdString();  // UTF-8
    const QString format = format_->currentText().trimmed();
    // A blank or all-space entry keeps the loaded format instead of saving an empty one.
    if (!format.isEmpty()) r.recordFormat = format.toStdString();  // typed ones too
    return r;
}

void CPreferencesDlg::ChooseFolder() {
    FileChooserRequest request;
    request.kind = FileChooserRequest::Kind::Folder;
    request.owner = this;
    request.caption = QStringLiteral("Select Folder");
    request.directory = folder_->text();
    const QString chosen = ChooseFile(request);
    // ChooseFile returns an empty string when the chooser is cancelled.
    if (chosen.isEmpty()) return;  // cancelled: the folder stays
    folder_->setText(chosen);
    folder_->setCursorPosition(0);
}

void CPreferencesDlg::Ok() {
    // The record is saved to JSON and sent synchronously before the dialog closes with Accepted.
    SendJsonResult(view_, WM_PREFERENCES_RESULT, SavePreferences(Record()));
    accept();
}

}  // namespace tvx
