/*
 * Builds the program's folder paths under the user's Documents folder and creates the data folder
 * chain one level at a time.
 */
#include "platform/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tvx {

QString DocumentsFolder() {
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    while (docs.size() > 1 && docs.endsWith('/')) docs.chop(1);
    // Trailing slashes were removed above, but a root "/" stays as it is.
    return docs;
}

QString DataFolder() {
    return DocumentsFolder() + "/QNB/Tarvox";
}

QString CrashesFolder() {
    return DataFolder() + "/crashes";
}

bool EnsureDataFolderChain() {
    const QString docs = DocumentsFolder();
    const QString levels[] = {docs, docs + "/QNB", docs + "/QNB/Tarvox"};
    for (const QString& level : levels) {
        // An empty Documents path is skipped, so the chain then starts at "/QNB".
        if (level.isEmpty()) continue;
        if (QFileInfo(level).isDir()) continue;
        if (!QDir().mkdir(level)) return false;
    }
    return QFileInfo(levels[2]).isDir();
}

}  // namespace tvx
