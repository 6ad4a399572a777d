// The server's tables, for either engine, and their version. Every
// connection runs EnsureSchema() when it opens: it creates what is missing
// and moves an older schema to the current version, recording it in
// schema_version(version). On PostgreSQL an advisory lock lets several
// instances start at once. Table and column meanings: Database.h and
// MessagingStore.h.
#pragma once

#include "server/SqlConnection.h"

namespace tvx::server {

inline constexpr int kSchemaVersion = 4;

// Creates the first schema where nothing is, then runs the numbered steps
// (Migrations.h) up to `upTo` (tests build older schemas with it), all in one
// transaction. Throws SqlError, also for a database written by a newer
// server.
void EnsureSchema(SqlConnection& c, int upTo = kSchemaVersion);

}  // namespace tvx::server
