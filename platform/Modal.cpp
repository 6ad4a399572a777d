#include "platform/Modal.h"

#include <QDialog>
#include <QFileDialog>
#include <utility>

#include "platform/WindowLook.h"

namespace tvx {
namespace {

ModalHook& CurrentModalHook() {
    static ModalHook hook;
    return hook;
}

FileChooserHook& CurrentChooserHook() {
    static FileChooserHook hook;
    return hook;
}

}  // namespace

int RunModal(QDialog& dialog) {
    ApplyWindowLook(dialog);
    ModalHook& hook = CurrentModalHook();
    if (!hook) return dialog.exec();
    dialog.setModal(true);
    dialog.show();
    const int result = hook(dialog);
    if (dialog.isVisible()) dialog.done(result);
    return result;
}

ModalHook SetModalHook(ModalHook hook) {
    return std::exchange(CurrentModalHook(), std::move(hook));
}

QString ChooseFile(const FileChooserRequest& request) {
    if (const FileChooserHook& hook = CurrentChooserHook()) return hook(request);
    switch (request.kind) {
        case FileChooserRequest::Kind::Folder:
            return QFileDialog::getExistingDirectory(request.owner, request.caption,
                                                     request.directory);
        case FileChooserRequest::Kind::SaveFile:
            return QFileDialog::getSaveFileName(request.owner, request.caption, request.directory,
                                                request.filter);
        case FileChooserRequest::Kind::OpenFile:
            break;
    }
    return QFileDialog::getOpenFileName(request.owner, request.caption, request.directory,
                                        request.filter);
}

FileChooserHook SetFileChooserHook(FileChooserHook hook) {
    return std::exchange(CurrentChooserHook(), std::move(hook));
}

}  // namespace tvx
