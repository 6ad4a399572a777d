/*
 * RunModal and ChooseFile pass a shown dialog, or a file request, to a hook that can be replaced,
 * so a test can answer them without a user. Each setter returns the hook it replaced; the tests
 * put that one back when they finish.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

#include "platform/Modal.h"

namespace tvx {
namespace {

TEST(Modal, TheHookScriptsAShownDialogAndItsResultIsReturned) {
    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    auto* ok = new QPushButton("OK", &dialog);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    bool wasVisible = false;
    // The hook runs while the dialog is shown: it types into the editor, clicks OK, which accepts
    // the dialog, and returns the dialog's result.
    const ModalHook previous = SetModalHook([&](QDialog& d) {
        wasVisible = d.isVisible();
        edit->setText("typed");
        ok->click();
        return d.result();
    });
    EXPECT_EQ(RunModal(dialog), QDialog::Accepted);
    EXPECT_TRUE(wasVisible);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit->text(), "typed");

    // A hook that answers without closing: the dialog is closed for it.
    SetModalHook([](QDialog&) { return int(QDialog::Rejected); });
    EXPECT_EQ(RunModal(dialog), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    SetModalHook(previous);
}

TEST(Modal, TheChooserHookSeesTheRequestAndAnswersIt) {
    FileChooserRequest seen;
    const FileChooserHook previous = SetFileChooserHook([&](const FileChooserRequest& r) {
        seen = r;
        // Answers a path for folder requests and an empty string, which means cancelled, for any
        // other kind.
        return r.kind == FileChooserRequest::Kind::Folder ? QString("/tmp/Vidéos") : QString();
    });
    FileChooserRequest folder;
    folder.kind = FileChooserRequest::Kind::Folder;
    folder.caption = "Record folder";
    EXPECT_EQ(ChooseFile(folder), "/tmp/Vidéos");
    EXPECT_EQ(seen.caption, "Record folder");
    FileChooserRequest file;
    // The kind is left at its default, so the hook takes it as not a folder and cancels, while
    // still seeing the filter.
    file.filter = "Images (*.png *.jpg)";
    EXPECT_EQ(ChooseFile(file), "") << "cancelled";
    EXPECT_EQ(seen.filter, "Images (*.png *.jpg)");
    SetFileChooserHook(previous);
}

}  // namespace
}  // namespace tvx
