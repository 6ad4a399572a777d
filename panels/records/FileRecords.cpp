/*
 * Lists a folder's entries as records of name and time, newest first, and shortens names for
 * display.
 */
#include "panels/records/FileRecords.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace tvx {

std::vector<FileRecord> ReadFileRecords(const QString& folder) {
    std::vector<FileRecord> out;
    // An empty path would make QDir list the current directory, so it yields no records.
    if (folder.isEmpty()) return out;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
    for (const QFileInfo& info : entries) {
        const QString name = info.fileName();
        if (name.toUtf8().size() <= kFileRecordMinBytes) continue;
        // The creation time; a modification time before it (a copy that
        // kept its times) is the better account of when it was recorded.
        QDateTime when = info.birthTime();
        const QDateTime modified = info.lastModified();
        if (!when.isValid() || (modified.isValid() && modified < when)) when = modified;
        // With neither time valid, a record gets 0 and sorts last.
        out.push_back({name, when.isValid() ? when.toSecsSinceEpoch() : 0});
    }
    std::sort(out.begin(), out.end(), [](const FileRecord& a, const FileRecord& b) {
        // Equal times fall back to name order, so the result does not depend on the directory's
        // listing order.
        if (a.created != b.created) return a.created > b.created;
        return a.name < b.name;
    });
    return out;
}

QString FileRecordLabel(const QString& name) {
    constexpr int kMaxChars = 55;
    // A 60-character name becomes its first 55 characters plus "...", 58 in all.
    if (name.size() <= kMaxChars) return name;
    return name.left(kMaxChars) + QStringLiteral("...");
}

}  // namespace tvx
