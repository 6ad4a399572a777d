// The one way modal dialogs and file choosers are run. UI thread only.
// Tests install hooks that script the dialog or answer the chooser, so no
// test ever blocks in a nested event loop waiting for a person.
#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

namespace tvx {

// Runs `dialog` modally and returns its result (QDialog::Accepted or
// Rejected). With a hook installed the dialog is shown (not executed) and the
// hook decides: it may fill in controls, click buttons, and returns the
// result; the dialog is closed afterwards if the hook left it open.
using ModalHook = std::function<int(QDialog& dialog)>;
int RunModal(QDialog& dialog);
// An empty hook restores real modal runs. Returns the previous hook.
ModalHook SetModalHook(ModalHook hook);

struct FileChooserRequest {
    enum class Kind { OpenFile, SaveFile, Folder };
    Kind kind = Kind::OpenFile;
    QWidget* owner = nullptr;
    QString caption;
    QString directory;  // where the chooser starts; may be empty
    QString filter;     // Qt filter, e.g. "Images (*.png *.jpg)"; files only
};

// Asks for a file or folder; an empty result means the person cancelled.
// Without a chooser hook a folder is asked with Qt's own folder dialog run by
// RunModal (the modal hook sees a QFileDialog); a path typed into its name
// field is the answer when it names a folder, never the folder shown then.
using FileChooserHook = std::function<QString(const FileChooserRequest&)>;
QString ChooseFile(const FileChooserRequest& request);
FileChooserHook SetFileChooserHook(FileChooserHook hook);

}  // namespace tvx
