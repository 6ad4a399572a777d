// Recording base names for the open paths. Pure functions, any thread.
#pragma once

#include <QString>
#include <ctime>
#include <string>

namespace tvx {

// A catalogue entry's recording base name: the entry's name with every
// character that is not a letter or a digit removed (spaces too), cut to its
// first 9 characters when 11 or more remain, then "_" and the local time as
// TimeBaseName writes it. UTF-8.
std::string CatalogueBaseName(const QString& entryName, std::time_t when);

}  // namespace tvx
