/*
 * Builds the stream form, fills it from a loaded record, and turns the fields into a Channel for
 * the view. Control runs from Load (Update only) through the signal handlers to Submit. sealedUrl_
 * is the state they share: while it holds text the link edit is read-only and empty. Load,
 * PasswordEdited and Submit each try UnsealLink, and Unlock clears sealedUrl_ to end the locked
 * state. Submit checks its inputs in a fixed order and stops at the first refusal, so each refusal
 * leaves exactly one note.
 */
#include "dialogs/StreamEditorDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <algorithm>

#include "dialogs/DialogKit.h"

namespace tvx {

namespace {

// Languages() returns these in this order; the constructor sorts a copy for the combo box, so
// reordering here changes only what Languages() callers see.
constexpr const char* kLanguages[] = {"Afrikaans",    "Albanian",
                                      "Amharic",      "Arabic",
                                      "Basque",       "Bengali",
                                      "Byelorussian", "Burmese",
                                      "Bulgarian",    "Catalan",
                                      "Czech",        "Chinese",
                                      "Croatian",     "Danish",
                                      "Dari",         "Dutch",
                                      "Dzongkha",     "English",
                                      "Esperanto",    "Estonian",
                                      "Faroese",      "Farsi",
                                      "Finnish",      "French",
                                      "Gaelic",       "Galician",
                                      "German",       "Greek",
                                      "Hebrew",       "Hindi",
                                      "Hungarian",    "Icelandic",
                                      "Indonesian",   "Inuktitut (Eskimo)",
                                      "Italian",      "Japanese",
                                      "Khmer",        "Korean",
                                      "Kurdish",      "Laotian",
                                      "Latvian",      "Lappish",
                                      "Lithuanian",   "Macedonian",
                                      "Malay",        "Maltese",
                                      "Nepali",       "Norwegian",
                                      "Pashto",       "Polish",
                                      "Portuguese",   "Romanian",
                                      "Russian",      "Scots",
                                      "Serbian",      "Slovak",
                                      "Slovenian",    "Somali",
                                      "Spanish",      "Swedish",
                                      "Swahili",      "Tagalog-Filipino",
                                      "Tajik",        "Tamil",
                                      "Thai",         "Tibetan",
                                      "Tigrinya",     "Tongan",
                                      "Turkish",      "Turkmen",
                                      "Ucrainian",    "Urdu",
                                      "Uzbek",        "Vietnamese",
                                      "Welsh"};

// The longest texts the record holds (its capacities count a terminating
// zero).
constexpr int kMaxName = Channel::kName - 1;
// The description field is stored in the record's CategoryName (see Submit), hence this capacity.
constexpr int kMaxDescription = Channel::kCategoryName - 1;
// A QPlainTextEdit has no maximum length, so this bound is enforced by ShowLinkLength and Submit
// rather than by the widget.
constexpr int kMaxLink = Channel::kURL - 1;
constexpr int kMaxLanguage = Channel::kLanguage - 1;
constexpr int kMaxPassword = Channel::kPassword - 1;

// Set as the link's placeholder only while the link is sealed; Load's unsealed branch and Unlock
// reset the placeholder to empty.
const QString kLockedHint = QStringLiteral("Locked: type the password below.");

QLabel* FormLabel(const QString& text, QWidget* parent) {
    return MakeLabel(text, 15, 500, parent);
}

// Any form widget gets the same font; the parent takes ownership, so callers never delete the
// result.
template <class W>
W* FormWidget(QWidget* parent) {
    auto* w = new W(parent);
    w->setFont(DialogFont(15, 500));
    return w;
}

// A link as typed: surrounding spaces and line breaks (a pasted link often
// ends in one) are not part of it.
QString LinkText(const QPlainTextEdit& edit) {
    return edit.toPlainText().trimmed();
}

}  // namespace

// Returns nothing at the first step that fails: empty input, a rejected key, a refused decryption,
// invalid UTF-8, an empty result or a control character. Any value it does return can be shown as
// the link.
std::optional<QString> UnsealLink(const QString& sealed, const QString& password,
                                  const LinkIv& iv) {
    if (sealed.isEmpty() || password.isEmpty()) return std::nullopt;
    LinkCipher cipher(iv);
    // The password reaches the key derivation as UTF-8 bytes from toStdString().
    if (!cipher.SetKey(DerivePasswordKey(password.toStdString()))) return std::nullopt;
    const std::optional<std::string> plain = cipher.Decrypt(sealed.toStdString());
    if (!plain) return std::nullopt;
    // A wrong key still passes the padding check now and then; what it
    // gives is not readable text.
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(plain->data(), plain->size()));
    // hasError() is read after decode() because the decoder records invalid sequences instead of
    // stopping at them.
    if (decoder.hasError() || text.isEmpty()) return std::nullopt;
    // Other_Control covers characters such as tab and line breaks, so output that is valid UTF-8
    // but holds them is still treated as a failed unseal.
    for (const QChar c : text)
        if (c.category() == QChar::Other_Control) return std::nullopt;
    return text;
}

// The list is built once, on the first call; the returned reference stays valid for the rest of
// the program.
const QStringList& CStreamEditorDlg::Languages() {
    static const QStringList list = [] {
        QStringList l;
        for (const char* name : kLanguages) l << QString::fromLatin1(name);
        return l;
    }();
    return list;
}

// Every field is created before the layout, because the field lambda compares against link_ and
// the tab order needs all widgets to exist. EncryptToggled is called at the end because the box
// starts unchecked and no toggled signal fires for that.
CStreamEditorDlg::CStreamEditorDlg(Mode mode, MessageTarget* view, const LinkIv& iv,
                                   QWidget* parent)
    : QDialog(parent), mode_(mode), view_(view), iv_(iv) {
    const bool add = mode_ == Mode::Add;
    setWindowTitle(add ? QStringLiteral("ADD CHANNEL") : QStringLiteral("UPDATE CHANNEL"));
    setFont(DialogUnitFont());

    name_ = FormWidget<QLineEdit>(this);
    name_->setMaxLength(kMaxName);
    description_ = FormWidget<QLineEdit>(this);
    description_->setMaxLength(kMaxDescription);
    link_ = FormWidget<QPlainTextEdit>(this);
    link_->setTabChangesFocus(true);
    link_->setFixedHeight(DialogUnitsToPixels(QSize(0, 38)).height());
    // The dialog filters the link's key presses so Return submits instead of breaking the line
    // (see eventFilter).
    link_->installEventFilter(this);
    language_ = FormWidget<QComboBox>(this);
    language_->setEditable(true);
    language_->setInsertPolicy(QComboBox::NoInsert);  // Enter keeps the list as it is
    // Sorts a copy, so Languages() keeps its own order; the comparison ignores case.
    QStringList sorted = Languages();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    language_->addItems(sorted);
    // Typed language text is capped at the record's capacity; Submit still passes it through
    // Channel::Bounded.
    language_->lineEdit()->setMaxLength(kMaxLanguage);
    // The default for Add; Load replaces it with the record's language.
    language_->setCurrentText(QStringLiteral("English"));
    share_ = FormWidget<QCheckBox>(this);
    share_->setText(QStringLiteral("Share with the community"));
    // Checked means Privacy "0" in Submit, so a new stream is shared unless unchecked.
    share_->setChecked(true);
    showUrl_ = FormWidget<QCheckBox>(this);
    showUrl_->setText(QStringLiteral("Show URL"));
    showUrl_->setChecked(true);
    encrypt_ = FormWidget<QCheckBox>(this);
    encrypt_->setText(QStringLiteral("Encrypt link"));
    password_ = FormWidget<QLineEdit>(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setMaxLength(kMaxPassword);
    retype_ = FormWidget<QLineEdit>(this);
    retype_->setEchoMode(QLineEdit::Password);
    retype_->setMaxLength(kMaxPassword);
    note_ = MakeLabel(QString(), 13, 500, this);
    note_->setWordWrap(true);
    QPalette notePalette = note_->palette();
    notePalette.setColor(QPalette::WindowText, QColor(0xD0, 0x10, 0x10));
    note_->setPalette(notePalette);
    // Reserves two lines of height even while the note is empty.
    note_->setMinimumHeight(2 * QFontMetrics(note_->font()).lineSpacing());
    note_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ok_ = MakeButton(add ? QStringLiteral("Add") : QStringLiteral("Update"), 15, 500, this);
    ok_->setDefault(true);
    ok_->setMinimumSize(DialogUnitsToPixels(add ? QSize(50, 20) : QSize(50, 14)));

    // Labels on the left, fields on the right, in the form's order.
    auto* grid = new QGridLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(12, 9));
    grid->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    grid->setColumnMinimumWidth(0, DialogUnitsToPixels(QSize(55, 0)).width());
    grid->setColumnStretch(1, 1);
    // Advanced by the field lambda and by each full-width row, so rows follow the order of the
    // calls below.
    int row = 0;
    auto field = [&](const QString& label, QWidget* widget) {
        // Beside a one-line field the label is centred; beside the link, on top.
        const Qt::Alignment v = widget == link_ ? Qt::AlignTop : Qt::AlignVCenter;
        grid->addWidget(FormLabel(label, this), row, 0, Qt::AlignLeft | v);
        grid->addWidget(widget, row++, 1);
    };
    field(QStringLiteral("Name"), name_);
    field(QStringLiteral("Description"), description_);
    field(QStringLiteral("Link (URL)"), link_);
    field(QStringLiteral("Language"), language_);
    // Check boxes and the note span both columns, with no label.
    grid->addWidget(share_, row++, 0, 1, 2);
    grid->addWidget(showUrl_, row++, 0, 1, 2);
    grid->addWidget(encrypt_, row++, 0, 1, 2);
    field(QStringLiteral("Password"), password_);
    field(QStringLiteral("Retype Pass"), retype_);
    grid->addWidget(note_, row++, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    grid->addLayout(buttons, row++, 0, 1, 2);

    // The order is set explicitly, matching the form from top to bottom.
    setTabOrder(name_, description_);
    setTabOrder(description_, link_);
    setTabOrder(link_, language_);
    setTabOrder(language_, share_);
    setTabOrder(share_, showUrl_);
    setTabOrder(showUrl_, encrypt_);
    setTabOrder(encrypt_, password_);
    setTabOrder(password_, retype_);
    setTabOrder(retype_, ok_);
    FixDialogSize(*this, QSize(209, 238));

    connect(encrypt_, &QCheckBox::toggled, this, [this] { EncryptToggled(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { PasswordEdited(); });
    // Fires on every change, including the setPlainText calls in Load and Unlock, so a too-long
    // loaded link is reported at once.
    connect(link_, &QPlainTextEdit::textChanged, this, [this] { ShowLinkLength(); });
    connect(ok_, &QPushButton::clicked, this, [this] { Submit(); });
    EncryptToggled();
    name_->setFocus();
}

// The whole record is kept in loaded_ so that an Update in Submit starts from it and keeps the
// fields the form does not show.
void CStreamEditorDlg::Load(const Channel& record) {
    loaded_ = record;
    name_->setText(record.Name);
    description_->setText(record.CategoryName);
    language_->setCurrentText(record.Language);
    // Only the exact text "0" checks the box; any other value, empty included, leaves it
    // unchecked.
    share_->setChecked(record.Privacy == QStringLiteral("0"));
    showUrl_->setChecked(record.ShowURL == QStringLiteral("0"));
    password_->clear();
    retype_->clear();
    SetNote(QString());
    // A sealed link stays locked until the password opens it.
    sealedUrl_ = record.EncryptedPassword == 1 ? record.URL : QString();
    if (LinkLocked()) {
        link_->clear();
        link_->setReadOnly(true);
        link_->setPlaceholderText(kLockedHint);
        // Tries the record's own password, when it carries one, so the link opens without typing;
        // an empty password yields nothing and the link stays locked.
        if (std::optional<QString> plain = UnsealLink(sealedUrl_, record.Password, iv_))
            Unlock(*plain);
    } else {
        link_->setReadOnly(false);
        link_->setPlaceholderText(QString());
        link_->setPlainText(record.URL);
    }
    // Checked when the record is marked encrypted or carries a password, so a locked link always
    // opens with the box checked.
    encrypt_->setChecked(record.EncryptedPassword == 1 || !record.Password.isEmpty());
    // Called directly because setChecked with an unchanged value emits no toggled signal.
    EncryptToggled();
    name_->setFocus();
}

QString CStreamEditorDlg::Note() const {
    return note_->text();
}

void CStreamEditorDlg::SetNote(const QString& text) {
    note_->setText(text);
}

// Only the enabled state changes; any typed text stays, and Submit ignores it while the box is
// unchecked.
void CStreamEditorDlg::EncryptToggled() {
    const bool on = encrypt_->isChecked();
    password_->setEnabled(on);
    retype_->setEnabled(on);
}

// Runs on every keystroke; the first text that unseals the link unlocks it. After that,
// LinkLocked() is false and the handler returns at once.
void CStreamEditorDlg::PasswordEdited() {
    if (!LinkLocked()) return;
    if (std::optional<QString> plain = UnsealLink(sealedUrl_, password_->text(), iv_))
        Unlock(*plain);
}

// Clearing sealedUrl_ first makes LinkLocked() false, which stops PasswordEdited's attempts and
// lets Submit take the link from the edit.
void CStreamEditorDlg::Unlock(const QString& link) {
    sealedUrl_.clear();
    link_->setReadOnly(false);
    link_->setPlaceholderText(QString());
    link_->setPlainText(link);
    SetNote(QString());
}

// Counts UTF-16 units of the trimmed link. At kMaxLink + 1 units the note appears; back at
// kMaxLink it clears, but only when the note is this one, so other refusal notes stay.
void CStreamEditorDlg::ShowLinkLength() {
    const int length = static_cast<int>(LinkText(*link_).size());
    if (length > kMaxLink)
        SetNote(QStringLiteral("The link is too long: %1 characters, at most %2.")
                    .arg(length)
                    .arg(kMaxLink));
    else if (note_->text().startsWith(QStringLiteral("The link is too long")))
        SetNote(QString());
}

// Returning true swallows Return even when the button is disabled, so no line break is ever typed;
// every other event goes to the base filter.
bool CStreamEditorDlg::eventFilter(QObject* watched, QEvent* event) {
    // A link has no line breaks: Return in the link presses the default
    // button, as it does in the one-line fields.
    if (watched == link_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (ok_->isEnabled()) ok_->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CStreamEditorDlg::Submit() {
    const bool add = mode_ == Mode::Add;
    const bool encrypted = encrypt_->isChecked();
    const QString name = name_->text();
    // With the box unchecked the password is empty, so text typed before unchecking is never sent.
    const QString password = encrypted ? password_->text() : QString();
    if (encrypted && password.isEmpty()) {
        SetNote(QStringLiteral("Type a password to encrypt the link."));
        return;
    }
    if (encrypted && password != retype_->text()) {
        SetNote(QStringLiteral("The passwords don't match."));
        return;
    }
    QString link = LinkText(*link_);
    // A locked edit is empty, so the link must come from the sealed text, opened with the password
    // just typed.
    if (LinkLocked()) {
        if (!encrypted) {
            SetNote(
                QStringLiteral("The link is locked: check \"Encrypt link\" and type the stream's "
                               "password to change it."));
            return;
        }
        // The same password that unseals the link becomes the record's password below.
        const std::optional<QString> plain = UnsealLink(sealedUrl_, password, iv_);
        if (!plain) {
            SetNote(QStringLiteral("Wrong password: the stream's link stays locked."));
            return;
        }
        link = *plain;
    }
    // Update accepts an empty name or link; only Add requires both.
    if (add && (name.isEmpty() || link.isEmpty())) {
        SetNote(QStringLiteral("The stream needs a name and a link."));
        return;
    }
    // Refuses without cutting; ShowLinkLength writes the note.
    if (link.size() > kMaxLink) {
        ShowLinkLength();
        return;
    }

    // Update starts from the loaded record so the fields the form lacks keep their values.
    Channel record = add ? Channel() : loaded_;
    record.Name = name;
    record.CategoryName = description_->text();
    record.URL = link;
    record.Language = Channel::Bounded(language_->currentText(), Channel::kLanguage);
    record.Privacy = share_->isChecked() ? QStringLiteral("0") : QStringLiteral("1");
    record.ShowURL = showUrl_->isChecked() ? QStringLiteral("0") : QStringLiteral("1");
    record.EncryptedPassword = encrypted ? 1 : 0;
    record.Password = password;
    SetNote(QString());
    if (add)
        SendMessage(view_, WM_ADD_STREAM, 0, PointerParam(&record));
    else
        SendMessage(view_, WM_UPDATE_STREAM, static_cast<WPARAM>(PointerParam(&password)),
                    PointerParam(&record));
    // Closes only after the message was sent; every refusal above returns before this point, so
    // the dialog stays open.
    accept();
}

}  // namespace tvx
