/*
 * Routes every message box through ShowMessageBox, which either passes the request to an installed
 * hook or builds, shows and reads a real QMessageBox. The hook and the observer live in
 * function-local statics shared by all calls.
 */
#include "platform/MessageBox.h"

#include <QMessageBox>
#include <QPushButton>

#include "platform/WindowLook.h"

namespace tvx {
namespace {
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}
MessageBoxObserver& Observer() {
    static MessageBoxObserver observer;
    return observer;
}
}  // namespace

void SetMessageBoxObserver(MessageBoxObserver observer) {
    Observer() = std::move(observer);
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    // The old hook is moved out before the new one is stored, so it can be handed back to the
    // caller.
    MessageBoxHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

MbResult ShowMessageBox(QWidget* owner, const QString& text, const QString& title, MbIcon icon,
                        MbButtons buttons, MbResult defaultButton) {
    MessageBoxRequest request{owner, text, title, icon, buttons, defaultButton};
    // With a hook installed, no widget is made and the hook's answer is returned unchanged.
    if (Hook()) return Hook()(request);

    QMessageBox box(owner);
    ApplyWindowLook(box);
    box.setWindowTitle(title);
    box.setText(text);
    switch (icon) {
        case MbIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MbIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MbIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MbIcon::None:
            break;
    }
    auto* ok = box.addButton(QMessageBox::Ok);
    QPushButton* cancel = nullptr;
    if (buttons == MbButtons::OkCancel) cancel = box.addButton(QMessageBox::Cancel);
    // Cancel becomes the default only when it exists; an Ok-only box keeps Ok as default even if
    // IDCANCEL was asked for.
    if (defaultButton == IDCANCEL && cancel)
        box.setDefaultButton(cancel);
    else
        box.setDefaultButton(ok);
    if (Observer()) Observer()(box, true);
    box.exec();
    if (Observer()) Observer()(box, false);
    // Only a click on Ok gives IDOK; Cancel, or no clicked button at all, gives IDCANCEL.
    return box.clickedButton() == static_cast<QAbstractButton*>(ok) ? IDOK : IDCANCEL;
}

}  // namespace tvx
