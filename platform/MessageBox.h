// The one function through which every message box of the program goes.
// UI thread only. Tests install a hook that records each box and answers it,
// so no test ever blocks on a modal box.
#pragma once

#include <QString>
#include <functional>

class QMessageBox;
class QWidget;

namespace tvx {

enum class MbIcon { None, Error, Warning, Information };
enum class MbButtons { Ok, OkCancel };
enum MbResult { IDOK = 1, IDCANCEL = 2 };

struct MessageBoxRequest {
    QWidget* owner = nullptr;
    QString text;
    QString title;
    MbIcon icon = MbIcon::None;
    MbButtons buttons = MbButtons::Ok;
    MbResult defaultButton = IDOK;
};

using MessageBoxHook = std::function<MbResult(const MessageBoxRequest&)>;

// Shows a modal box (or asks the installed hook) and returns the answer.
MbResult ShowMessageBox(QWidget* owner, const QString& text, const QString& title, MbIcon icon,
                        MbButtons buttons = MbButtons::Ok, MbResult defaultButton = IDOK);

// Installs a hook that answers every box instead of showing it; an empty hook
// restores the real boxes. Returns the previous hook.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// Test aid for the program run as a process: the observer sees each real box
// once it is set up, just before it runs (`open` true; it may arm a timer
// that answers the box), and again once it has closed (`open` false). An
// empty observer removes it.
using MessageBoxObserver = std::function<void(QMessageBox& box, bool open)>;
void SetMessageBoxObserver(MessageBoxObserver observer);

}  // namespace tvx
