// Numbered schema steps after the first schema (SqlSchema.cpp creates
// version 1). Each step moves a database from version N-1 to N on either
// engine; EnsureSchema runs the missing ones at start inside its
// transaction, so a failing step leaves the database as it was, and records
// each version reached in schema_version.
//
// A new step goes at the end with the next number, and kSchemaVersion
// (SqlSchema.h) becomes that number. Steps never change once released.
//
// Threading: plain functions; the connection is the caller's.
#pragma once

#include <vector>

#include "server/SqlConnection.h"

namespace tvx::server {

struct MigrationStep {
    int version;           // the version the step produces
    const char* what;      // for the log
    const char* sqlite;    // script for SQLite
    const char* postgres;  // script for PostgreSQL
    // Work SQL cannot do the same way on both engines (e-mail keys, token
    // digests), run after the script; may be empty.
    void (*after)(SqlConnection&) = nullptr;
};

// Every step, in order of version (2, 3, ...).
const std::vector<MigrationStep>& MigrationSteps();

// Runs the steps from version `from` up to `to` on `c`, inside the caller's
// transaction, recording each version. Returns the version reached.
int ApplyMigrations(SqlConnection& c, int from, int to);

}  // namespace tvx::server
