/*
 * Thin wrappers that hand URLs and local paths to QDesktopServices and read or set the clipboard's
 * text, checking the input or the clipboard object before calling Qt.
 */
#include "platform/Shell.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace tvx {

bool OpenUrl(const QString& url) {
    const QUrl parsed(url, QUrl::TolerantMode);
    // Text that does not parse, or has no scheme such as a bare host name, is refused without
    // asking the desktop.
    if (!parsed.isValid() || parsed.scheme().isEmpty()) return false;
    return QDesktopServices::openUrl(parsed);
}

bool OpenFolder(const QString& path) {
    if (path.isEmpty()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString ClipboardText() {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text() : QString();
}

void SetClipboardText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(text);
}

}  // namespace tvx
