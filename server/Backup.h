// `tarvox-server --backup FILE`: a consistent copy of the SQLite database
// while the server may be writing to it, by SQLite's online backup API. The
// copy is written beside FILE and renamed over it when complete, so FILE is
// either the previous file or a whole backup. PostgreSQL databases are
// backed up with pg_dump instead (README, "Run the service").
//
// Threading: blocking; uses its own connections.
#pragma once

#include <string>

namespace tvx::server {

// Copies the SQLite database at `source` to `target`. False with `error`
// set when `source` is missing or not a database, or `target` cannot be
// written.
bool BackupSqlite(const std::string& source, const std::string& target, std::string& error);

}  // namespace tvx::server
