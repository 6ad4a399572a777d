/*
 * Holds the first schema for each engine and brings a connection's tables to a target version
 * inside one transaction. EnsureSchema reads the recorded version from schema_version and refuses
 * a newer database. It runs the full CREATE script only for a new or version-1 database and leaves
 * later changes to ApplyMigrations. On PostgreSQL the transaction first takes an advisory lock, so
 * instances that start together do this one after another.
 */
#include "server/SqlSchema.h"

#include <string>

#include "server/MessagesSchema.h"
#include "server/Migrations.h"

namespace tvx::server {

namespace {

// SQLite: the tables as the server has always written them, so files of
// earlier versions open unchanged.
constexpr const char* kSqliteSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  email TEXT UNIQUE,
  name TEXT,
  facebook_id TEXT,
  pass_hash TEXT,
  pass_salt TEXT,
  token TEXT,
  created TEXT,
  type INTEGER NOT NULL DEFAULT 0,
  avatar TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX IF NOT EXISTS users_facebook_id ON users(facebook_id)
  WHERE facebook_id IS NOT NULL;
CREATE TABLE IF NOT EXISTS streams(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  code TEXT NOT NULL UNIQUE,
  owner INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL,
  url_local INTEGER NOT NULL DEFAULT 0,
  privacy TEXT NOT NULL DEFAULT '0',
  show_url TEXT NOT NULL DEFAULT '0',
  language TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '0',
  category_id TEXT NOT NULL DEFAULT '0',
  password_protected INTEGER NOT NULL DEFAULT 0,
  daily_encrypted INTEGER NOT NULL DEFAULT 0,
  views INTEGER NOT NULL DEFAULT 0,
  last_online TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS streams_owner ON streams(owner);
CREATE TABLE IF NOT EXISTS favourites(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  created TEXT NOT NULL,
  PRIMARY KEY(user_id, stream_id));
CREATE INDEX IF NOT EXISTS favourites_stream ON favourites(stream_id);
CREATE TABLE IF NOT EXISTS ratings(
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  rate INTEGER NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  updated TEXT NOT NULL,
  PRIMARY KEY(user_id, stream_id));
CREATE INDEX IF NOT EXISTS ratings_stream ON ratings(stream_id);
CREATE TABLE IF NOT EXISTS reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id INTEGER NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS thumbnails(
  code TEXT PRIMARY KEY,
  image BLOB NOT NULL,
  content_type TEXT NOT NULL,
  updated TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS messaging_sessions(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  device_id TEXT NOT NULL DEFAULT '',
  os_version TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '',
  app_id TEXT NOT NULL DEFAULT '',
  peer TEXT NOT NULL DEFAULT '',
  user_id INTEGER,
  started TEXT NOT NULL,
  stopped TEXT);
CREATE TABLE IF NOT EXISTS playback_reports(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  session_id INTEGER,
  user_id INTEGER,
  claimed_user_id TEXT NOT NULL DEFAULT '',
  device_id TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  application_id TEXT NOT NULL DEFAULT '',
  stream_id TEXT NOT NULL DEFAULT '',
  stream_code TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
)sql";

// Mirrors the SQLite tables with PostgreSQL types: BIGSERIAL for AUTOINCREMENT ids, BIGINT for
// references and BYTEA for BLOB. It also adds an index on lower(email) and creates the messages
// table here, where SQLite takes that table from kMessagesSchema.
constexpr const char* kPostgresSchema = R"sql(
CREATE TABLE IF NOT EXISTS users(
  id BIGSERIAL PRIMARY KEY,
  email TEXT UNIQUE,
  name TEXT,
  facebook_id TEXT,
  pass_hash TEXT,
  pass_salt TEXT,
  token TEXT,
  created TEXT,
  type INTEGER NOT NULL DEFAULT 0,
  avatar TEXT NOT NULL DEFAULT '');
CREATE UNIQUE INDEX IF NOT EXISTS users_facebook_id ON users(facebook_id)
  WHERE facebook_id IS NOT NULL;
CREATE INDEX IF NOT EXISTS users_email_lower ON users(lower(email));
CREATE TABLE IF NOT EXISTS streams(
  id BIGSERIAL PRIMARY KEY,
  code TEXT NOT NULL UNIQUE,
  owner BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  url TEXT NOT NULL,
  url_local INTEGER NOT NULL DEFAULT 0,
  privacy TEXT NOT NULL DEFAULT '0',
  show_url TEXT NOT NULL DEFAULT '0',
  language TEXT NOT NULL DEFAULT '',
  type TEXT NOT NULL DEFAULT '0',
  category_id TEXT NOT NULL DEFAULT '0',
  password_protected INTEGER NOT NULL DEFAULT 0,
  daily_encrypted INTEGER NOT NULL DEFAULT 0,
  views BIGINT NOT NULL DEFAULT 0,
  last_online TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS streams_owner ON streams(owner);
CREATE TABLE IF NOT EXISTS favourites(
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id BIGINT NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  created TEXT NOT NULL,
  PRIMARY KEY(user_id, stream_id));
CREATE INDEX IF NOT EXISTS favourites_stream ON favourites(stream_id);
CREATE TABLE IF NOT EXISTS ratings(
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id BIGINT NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  rate INTEGER NOT NULL,
  comment TEXT NOT NULL DEFAULT '',
  updated TEXT NOT NULL,
  PRIMARY KEY(user_id, stream_id));
CREATE INDEX IF NOT EXISTS ratings_stream ON ratings(stream_id);
CREATE TABLE IF NOT EXISTS reports(
  id BIGSERIAL PRIMARY KEY,
  user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  stream_id BIGINT NOT NULL REFERENCES streams(id) ON DELETE CASCADE,
  reason TEXT NOT NULL,
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS thumbnails(
  code TEXT PRIMARY KEY,
  image BYTEA NOT NULL,
  content_type TEXT NOT NULL,
  updated TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS settings(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS messages(
  id BIGSERIAL PRIMARY KEY,
  from_user BIGINT NOT NULL,
  to_user BIGINT NOT NULL,
  body TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 0,
  tag TEXT NOT NULL DEFAULT '',
  state INTEGER NOT NULL DEFAULT 1,
  created TEXT NOT NULL,
  hidden_for_from INTEGER NOT NULL DEFAULT 0,
  hidden_for_to INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS messages_from ON messages(from_user);
CREATE INDEX IF NOT EXISTS messages_to ON messages(to_user);
CREATE TABLE IF NOT EXISTS messaging_sessions(
  id BIGSERIAL PRIMARY KEY,
  device_id TEXT NOT NULL DEFAULT '',
  os_version TEXT NOT NULL DEFAULT '',
  app_version TEXT NOT NULL DEFAULT '',
  app_id TEXT NOT NULL DEFAULT '',
  peer TEXT NOT NULL DEFAULT '',
  user_id BIGINT,
  started TEXT NOT NULL,
  stopped TEXT);
CREATE TABLE IF NOT EXISTS playback_reports(
  id BIGSERIAL PRIMARY KEY,
  session_id BIGINT,
  user_id BIGINT,
  claimed_user_id TEXT NOT NULL DEFAULT '',
  device_id TEXT NOT NULL DEFAULT '',
  state TEXT NOT NULL DEFAULT '',
  application_id TEXT NOT NULL DEFAULT '',
  stream_id TEXT NOT NULL DEFAULT '',
  stream_code TEXT NOT NULL DEFAULT '',
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);
)sql";

// Any advisory-lock key of this server's own: serialises schema work of
// instances starting together.
constexpr const char* kSchemaLock = "SELECT pg_advisory_xact_lock(7419203)";

}  // namespace

// The order matters: lock, make sure schema_version exists, read it, then create or migrate. Any
// throw before Commit leaves the SqlTransaction to roll everything back, so a failed step leaves
// neither a half-changed schema nor a version row without its tables.
void EnsureSchema(SqlConnection& c, int upTo) {
    const bool postgres = c.Dialect().postgres;
    SqlTransaction tx(c);
    // pg_advisory_xact_lock blocks until no other session holds the key and releases it at commit
    // or rollback. A second instance therefore reads schema_version only after the first has
    // finished.
    if (postgres) c.Run(kSchemaLock);
    // Created on its own first so the MAX query below works on a database with no tables at all.
    c.Script("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL);");
    SqlResult found = c.Run("SELECT MAX(version) FROM schema_version");
    // MAX over an empty table yields one row holding NULL. An engine that returns no row at all
    // counts as fresh too.
    const bool fresh = found.Empty() || found.IsNull(0, 0);
    // A fresh database is treated as version 1. Rows 1, 2 and 3 give version 3, so the base script
    // is skipped and only ApplyMigrations runs, from 3.
    int version = fresh ? 1 : static_cast<int>(found.Int(0, 0));
    // Thrown inside the transaction, so the schema_version table created above is rolled back with
    // it.
    if (version > kSchemaVersion) {
        throw SqlError("the database has schema version " + std::to_string(version) +
                       ", newer than this server's " + std::to_string(kSchemaVersion));
    }
    // The first schema: created where nothing is, and completed in files of
    // version 1 written before every table existed. Later versions are
    // changed by their steps only, so no step is undone here.
    if (version <= 1) {
        // Every statement uses IF NOT EXISTS. On an existing version-1 database this adds only the
        // missing tables and indexes and leaves the present ones and their rows as they are.
        c.Script(postgres ? kPostgresSchema : kSqliteSchema);
        // The SQLite script has no messages table; it comes from kMessagesSchema, while the
        // PostgreSQL script already includes one.
        if (!postgres) c.Script(kMessagesSchema);
    }
    // Only a fresh database gets its version-1 row; an existing one keeps its rows, so version 1
    // is not recorded twice.
    if (fresh) c.Run("INSERT INTO schema_version(version) VALUES(?)", {1});
    // Hands the steps from `version` up to `upTo` to ApplyMigrations, still inside the same
    // transaction and, on PostgreSQL, under the same lock.
    ApplyMigrations(c, version, upTo);
    // Commit makes the tables, the version row and the migrations visible together and releases
    // the PostgreSQL lock.
    tx.Commit();
}

}  // namespace tvx::server
