/*
 * Builds the full paths of the two files kept in the data folder.
 */
#include "platform/settings/LocalFiles.h"

#include "platform/Folders.h"

namespace tvx {

QString RecentFilePath() {
    return DataFolder() + QStringLiteral("/recent.data");
}

QString CustomBackgroundPath() {
    return DataFolder() + QStringLiteral("/custom_bg.jpg");
}

}  // namespace tvx
