// The two one-field dialogs that start playback:
//  - COpenLinkDlg, "OPEN STREAM URL": a stream address typed or pasted. It
//    opens with the last address (SetLink) fully selected and focused; the
//    edit has the standard shortcuts (select all, copy, cut, paste, undo);
//    Return is "Open". "Open" trims surrounding white space and line breaks
//    (a pasted address often ends in a line feed) and, when something is
//    left, sends 1058 WM_OPEN_LINK (lParam: const QString*); it closes with
//    Accepted either way.
//  - DecryptChannelDlg, "DECRYPT CHANNEL": the password of a stream published
//    encrypted. It opens empty and focused; "Open" sends 1049
//    WM_DECRYPT_RESULT (lParam: const QString* password) when the password is
//    not empty and closes with Accepted either way.
// Cancel, Escape and the close box send nothing.
//
// UI thread only. The view must outlive the dialogs.
#pragma once

#include <QDialog>
#include <QString>

#include "platform/Messages.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tvx {

class COpenLinkDlg : public QDialog {
    Q_OBJECT
public:
    explicit COpenLinkDlg(MessageTarget* view, QWidget* parent = nullptr);

    // The address shown at opening (the last one opened).
    void SetLink(const QString& link);
    // The address as it was when the dialog closed with "Open", trimmed.
    const QString& Link() const { return link_; }

    QPlainTextEdit* Edit() const { return edit_; }
    QPushButton* OpenButton() const { return open_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Open();

    MessageTarget* const view_;
    QString link_;
    QPlainTextEdit* edit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* open_ = nullptr;
};

class DecryptChannelDlg : public QDialog {
    Q_OBJECT
public:
    explicit DecryptChannelDlg(MessageTarget* view, QWidget* parent = nullptr);

    QLineEdit* PasswordEdit() const { return pass_; }
    QPushButton* OpenButton() const { return open_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Open();

    MessageTarget* const view_;
    QLineEdit* pass_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* open_ = nullptr;
};

}  // namespace tvx
