// FileRecords: the entries of the record folder that the File Record list
// shows. An entry is listed when its name, as UTF-8, is longer than 20 bytes
// (the program's recordings are named "<name>_YYYY_MM_DD_hh_mm_ss.<ext>";
// this leaves out "." and ".." and short names); entries of any kind are
// listed alike. Newest first by creation time, or by the modification time
// where the file system keeps no creation time or where the modification
// time is the earlier one (a copy that kept its times); equal times by name.
//
// Plain functions and values; any thread (the File Record page calls them
// on the UI thread).
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace tvx {

struct FileRecord {
    QString name;              // the entry's name inside the folder
    std::int64_t created = 0;  // seconds since 1970
};

// Names of this many UTF-8 bytes or fewer are not listed.
inline constexpr int kFileRecordMinBytes = 20;

// Reads `folder` (a missing or unreadable folder gives an empty list).
std::vector<FileRecord> ReadFileRecords(const QString& folder);

// The name as shown in a row: names over 55 characters show their first 55
// followed by "...".
QString FileRecordLabel(const QString& name);

}  // namespace tvx
