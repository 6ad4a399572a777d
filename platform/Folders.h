// The user's folders. Paths use '/' separators and carry no trailing slash.
// Any thread (the values depend only on the environment).
#pragma once

#include <QString>

namespace tvx {

// The XDG Documents folder (xdg-user-dirs, default ~/Documents); empty when
// it cannot be told (no home folder).
QString DocumentsFolder();

// DocumentsFolder() + "/QNB/Tarvox": recordings, recent.data, custom_bg.jpg.
// With an empty Documents folder this is "/QNB/Tarvox".
QString DataFolder();

// DataFolder() + "/crashes": reports waiting for upload.
QString CrashesFolder();

// Creates Documents, QNB and Tarvox, each level only when it is not already a
// directory. Returns true when the whole chain exists afterwards.
bool EnsureDataFolderChain();

}  // namespace tvx
