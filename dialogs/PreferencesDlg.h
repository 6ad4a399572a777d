// CPreferencesDlg, "Preferences": signing in automatically at start-up,
// playing without video, the connection time-out (5..120 s, shown as
// "%ds"), hardware-accelerated decoding (greyed out on a machine without
// it, still showing and writing back the stored value), the recording
// container (an editable list; a typed container is taken as it is, and
// Return there only ends the typing) and
// the recording folder (chosen with the folder chooser, "Select Folder").
//
// "OK" sends 1057 WM_PREFERENCES_RESULT to the view (lParam: const char* to
// the compact JSON text of the preference record, UTF-8, valid during the
// call) and closes with Accepted; Cancel, Escape and the close box send
// nothing. A stored time-out outside 5..120 shows (and is written back)
// clamped to that range.
//
// UI thread only. The view must outlive the dialog.
#pragma once

#include <QDialog>

#include "platform/Messages.h"
#include "platform/settings/Preferences.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace tvx {

class CPreferencesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinTimeout = 5;
    static constexpr int kMaxTimeout = 120;

    explicit CPreferencesDlg(MessageTarget* view, QWidget* parent = nullptr);

    // Fills the controls from `record`; `hardwareAvailable` false greys
    // "Hardware Acceleration" out.
    void Open(const PreferenceRecord& record, bool hardwareAvailable);
    // The record the controls describe now.
    PreferenceRecord Record() const;

    QCheckBox* AutoLoginBox() const { return autoLogin_; }
    QCheckBox* DisableVideoBox() const { return disableVideo_; }
    QCheckBox* HardwareBox() const { return hardware_; }
    QSlider* TimeoutSlider() const { return timeout_; }
    QLabel* TimeoutLabel() const { return timeoutText_; }
    QComboBox* FormatBox() const { return format_; }
    QLineEdit* FolderEdit() const { return folder_; }
    QPushButton* FolderButton() const { return browse_; }
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ChooseFolder();
    void Ok();

    MessageTarget* const view_;
    PreferenceRecord record_;  // as opened: the fields no control holds
    QCheckBox* autoLogin_ = nullptr;
    QCheckBox* disableVideo_ = nullptr;
    QSlider* timeout_ = nullptr;
    QLabel* timeoutText_ = nullptr;
    QCheckBox* hardware_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* folder_ = nullptr;
    QPushButton* browse_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace tvx
