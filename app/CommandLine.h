// The start link of the command line. Pure functions; any thread.
#pragma once

#include <QString>
#include <QStringList>

namespace tvx {

// The first parameter (after the program name) that is not a switch.
// Switches are parameters starting with "-" and the Windows-style "/restart"
// (accepted and ignored); after "--" every parameter counts as a non-switch.
// Empty when there is none.
QString StartLinkFromArguments(const QStringList& arguments);

// A start link that names an existing local file by a relative path becomes
// absolute (a running instance may have another working folder); anything
// else (URLs, "live://" and "qnb://" links) is kept as it is.
QString NormaliseStartLink(const QString& link);

}  // namespace tvx
