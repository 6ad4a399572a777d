// The read-only info dialogs:
//  - CChannelInfoDlg, "CHANNEL INFO": a stream's catalogue details; the link
//    shows only when the record's ShowURL is "0" ("N/A" otherwise);
//  - CAboutBoxDlg, "About": product name, version, the device identity
//    (selectable and copyable, not editable), the maker;
//  - CUserInfoDlg, "About": the signed-in account and "Sign Out", which
//    closes the dialog with Accepted (the caller then sends 1054: the
//    sign-out runs after the dialog is gone).
// Escape and the close box close them. UI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include "service/Records.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tvx {

class CChannelInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CChannelInfoDlg(QWidget* parent = nullptr);
    // Keeps the seven texts, the link and whether it may be shown.
    void Load(const Channel& record);

    // The value labels in the order of the rows, then the link's text.
    QString ValueText(int row) const;
    QString LinkText() const;
    QPlainTextEdit* LinkEdit() const { return link_; }

private:
    QLabel* values_[7] = {};
    QPlainTextEdit* link_ = nullptr;
};

class CAboutBoxDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kRightsNotice = "Copyright (C) QNB. All rights reserved.";

    explicit CAboutBoxDlg(QWidget* parent = nullptr);
    void SetDeviceId(const QString& id);

    QLineEdit* DeviceIdEdit() const { return deviceId_; }
    QLabel* ProductLabel() const { return product_; }
    QLabel* VersionLabel() const { return version_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* product_ = nullptr;
    QLabel* version_ = nullptr;
    QLineEdit* deviceId_ = nullptr;
};

class CUserInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit CUserInfoDlg(QWidget* parent = nullptr);
    void SetAccount(const QString& name, const QString& email);

    QLabel* NameLabel() const { return name_; }
    QLabel* EmailLabel() const { return email_; }
    QPushButton* SignOutButton() const { return signOut_; }

private:
    QLabel* name_ = nullptr;
    QLabel* email_ = nullptr;
    QPushButton* signOut_ = nullptr;
};

}  // namespace tvx
