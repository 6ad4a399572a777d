// The messages table, shared by the catalogue side (which hides messages)
// and the messaging side (which stores and delivers them); either may be the
// first to open a fresh database file.
#pragma once

namespace tvx::server {

inline constexpr const char* kMessagesSchema = R"sql(
CREATE TABLE IF NOT EXISTS messages(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  from_user INTEGER NOT NULL,
  to_user INTEGER NOT NULL,
  body TEXT NOT NULL,
  type INTEGER NOT NULL DEFAULT 0,
  tag TEXT NOT NULL DEFAULT '',
  state INTEGER NOT NULL DEFAULT 1,
  created TEXT NOT NULL,
  hidden_for_from INTEGER NOT NULL DEFAULT 0,
  hidden_for_to INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS messages_from ON messages(from_user);
CREATE INDEX IF NOT EXISTS messages_to ON messages(to_user);
)sql";

}  // namespace tvx::server
