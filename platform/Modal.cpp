#include "platform/Modal.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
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

// The folder chosen in an accepted folder dialog. What the person typed into
// the name field wins when it names a folder (absolute, relative to the
// folder shown, or under "~"): the selection may still be the folder that
// was shown while the path was typed, its parent.
QString ChosenFolder(const QFileDialog& dialog) {
    if (const auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        QString typed = edit->text().trimmed();
        if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
            typed = QDir::homePath() + typed.mid(1);
        if (!typed.isEmpty()) {
            const QFileInfo info(dialog.directory(), typed);
            if (info.isDir()) return QDir::cleanPath(info.absoluteFilePath());
        }
    }
    const QStringList files = dialog.selectedFiles();
    return files.isEmpty() ? QString() : QDir::cleanPath(files.first());
}

// Qt's own folder dialog, run like every other modal dialog (so the modal
// hook can drive it): the same typed-path rule on every desktop.
QString ChooseFolder(const FileChooserRequest& request) {
    QFileDialog dialog(request.owner, request.caption, request.directory);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    if (RunModal(dialog) != QDialog::Accepted) return {};
    return ChosenFolder(dialog);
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
            return ChooseFolder(request);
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
