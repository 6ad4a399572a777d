// The Recent list on disk: the recent-streams file holding Channel records,
// newest first. Any thread, one caller per file at a time.
#pragma once

#include <QString>
#include <vector>

#include "service/Records.h"

namespace tvx {

// Every element of the file that parses as a stream record (ParseChannel);
// a missing or corrupt file gives an empty list.
std::vector<Channel> LoadRecentChannels(const QString& path);

// Writes the list in one piece; an empty list writes an empty file. Returns
// false when the file could not be written.
bool SaveRecentChannels(const QString& path, const std::vector<Channel>& list);

}  // namespace tvx
