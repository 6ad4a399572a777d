/*
 * Picks the first non-switch argument as the start link and turns a relative path to an existing
 * file into an absolute one; both functions depend only on their input and the file system.
 */
#include "app/CommandLine.h"

#include <QFileInfo>

namespace tvx {

QString StartLinkFromArguments(const QStringList& arguments) {
    bool switchesEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (!switchesEnded) {
            if (arg == QLatin1String("--")) {
                switchesEnded = true;
                continue;
            }
            // This test is skipped once "--" was seen, so "-x" after it is returned as the link.
            if (arg.startsWith('-') ||
                arg.compare(QLatin1String("/restart"), Qt::CaseInsensitive) == 0)
                continue;
        }
        return arg;
    }
    return {};
}

QString NormaliseStartLink(const QString& link) {
    // Empty input and anything containing "://" come back unchanged, without touching the file
    // system.
    if (link.isEmpty() || link.contains(QLatin1String("://"))) return link;
    const QFileInfo info(link);
    if (info.isRelative() && info.exists()) return info.absoluteFilePath();
    return link;
}

}  // namespace tvx
