// CStreamEditorDlg: the stream editor, one form in two modes.
//  - Add ("ADD CHANNEL", button "Add"): a new stream; its record goes to the
//    view as 1055 (lParam: const Channel*, valid during the call).
//  - Update ("UPDATE CHANNEL", button "Update"): a stream of the account,
//    loaded with Load() before it opens; its record goes as 1056 (wParam:
//    const QString* password, lParam: const Channel*).
// The dialog sends, then closes with Accepted. Escape, the close box and
// every refused input send nothing.
//
// Form: name, description (the record's CategoryName), link (several
// lines; Return presses the default button), language (editable, the 75
// languages sorted; any typed text is kept), "Share with the community"
// (Privacy "0" when checked, "1" when not), "Show URL" (ShowURL likewise),
// "Encrypt link" (EncryptedPassword 1/0) with the password and its retyped
// copy, enabled only while it is checked. Field lengths are the record's
// capacities in UTF-16 units; a link longer than the record holds is
// refused with a note, never cut.
//
// Refused (the dialog stays open with a note under the fields):
//  - "Encrypt link" checked with an empty password or a retyped copy that
//    differs;
//  - Add: an empty name or link; both modes: a link over the capacity;
//  - Update of an encrypted stream whose link is still locked (see below).
//
// The password travels only while "Encrypt link" is checked: a password
// typed before unchecking it is dropped.
//
// An encrypted stream's record holds its link sealed with the stream's
// password. Update opens such a stream with "Encrypt link" checked and the
// link locked (read-only, empty, with a hint); typing the current password
// unlocks it (the link appears and can be edited). Saving a locked stream
// needs the current password (a wrong one keeps the dialog open with a
// note), so the plain link is sent with the password and the service seals
// it again; the sealed text is never sent back as a plain link. A locked
// link cannot be published unencrypted either: the note asks for the
// password first.
//
// UI thread only. The view must outlive the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/Messages.h"
#include "service/LinkCipher.h"
#include "service/Records.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tvx {

class CStreamEditorDlg : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Add, Update };

    // The 75 languages in the order they are added (the list shows them
    // sorted).
    static const QStringList& Languages();

    // `iv`: the link IV the service seals links with.
    CStreamEditorDlg(Mode mode, MessageTarget* view, const LinkIv& iv = kDefaultLinkIv,
                     QWidget* parent = nullptr);

    // Update: fills the form from `record` (see above). Call before opening.
    void Load(const Channel& record);

    Mode EditorMode() const { return mode_; }
    // Whether the link is still sealed (Update of an encrypted stream).
    bool LinkLocked() const { return !sealedUrl_.isEmpty(); }

    QLineEdit* NameEdit() const { return name_; }
    QLineEdit* DescriptionEdit() const { return description_; }
    QPlainTextEdit* LinkEdit() const { return link_; }
    QComboBox* LanguageBox() const { return language_; }
    QCheckBox* ShareCheck() const { return share_; }
    QCheckBox* ShowUrlCheck() const { return showUrl_; }
    QCheckBox* EncryptCheck() const { return encrypt_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QLineEdit* RetypeEdit() const { return retype_; }
    QPushButton* OkButton() const { return ok_; }
    // The note under the fields (empty while nothing was refused).
    QString Note() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void EncryptToggled();
    void PasswordEdited();
    void Submit();
    void SetNote(const QString& text);
    void ShowLinkLength();
    void Unlock(const QString& link);

    const Mode mode_;
    MessageTarget* const view_;
    const LinkIv iv_;
    Channel loaded_;     // Update: the record as loaded
    QString sealedUrl_;  // Update: the sealed link while it is locked

    QLineEdit* name_ = nullptr;
    QLineEdit* description_ = nullptr;
    QPlainTextEdit* link_ = nullptr;
    QComboBox* language_ = nullptr;
    QCheckBox* share_ = nullptr;
    QCheckBox* showUrl_ = nullptr;
    QCheckBox* encrypt_ = nullptr;
    QLineEdit* password_ = nullptr;
    QLineEdit* retype_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* ok_ = nullptr;
};

// The plain link a sealed link opens to with `password`, when it opens to a
// readable link (valid UTF-8 without control characters); nothing otherwise.
std::optional<QString> UnsealLink(const QString& sealed, const QString& password,
                                  const LinkIv& iv = kDefaultLinkIv);

}  // namespace tvx
