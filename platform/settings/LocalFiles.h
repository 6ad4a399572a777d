// Files kept in the data folder (Documents/QNB/Tarvox). Any thread.
#pragma once

#include <QString>

namespace tvx {

// The recent-streams file: DataFolder() + "/recent.data".
QString RecentFilePath();

// The copy of the last custom background image: DataFolder() + "/custom_bg.jpg".
QString CustomBackgroundPath();

}  // namespace tvx
