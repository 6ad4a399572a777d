// The desktop's default handlers and the clipboard. UI thread only.
#pragma once

#include <QString>

namespace tvx {

// Opens a web page, a "mailto:" link or any other URL with the desktop's
// default handler. Returns false when no handler took it.
bool OpenUrl(const QString& url);

// Opens a local folder (or file) in the desktop's file manager.
bool OpenFolder(const QString& path);

// The clipboard's text; empty when it holds none.
QString ClipboardText();
void SetClipboardText(const QString& text);

}  // namespace tvx
