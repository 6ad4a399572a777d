#include "server/Migrations.h"

#include <cstdio>
#include <ctime>
#include <set>

#include "server/DeviceTokens.h"
#include "server/EmailAddress.h"
#include "server/PasswordHash.h"

namespace tvx::server {

namespace {

// Every account's e-mail key (EmailKey). Two accounts whose addresses differ
// only by case cannot both keep theirs: the older one does, the newer one
// can then sign in with Facebook only, and the log names both.
void FillEmailKeys(SqlConnection& c) {
    auto rows = c.Run("SELECT id, email FROM users WHERE email IS NOT NULL ORDER BY id");
    std::set<std::string> taken;
    for (std::size_t i = 0; i < rows.Rows(); ++i) {
        std::string key = EmailKey(rows.Text(i, 1));
        if (!taken.insert(key).second) {
            std::fprintf(stderr,
                         "tarvox-server: user %lld has the e-mail address of an older account "
                         "(case aside); it cannot sign in with it\n",
                         static_cast<long long>(rows.Int(i, 0)));
            continue;
        }
        c.Run("UPDATE users SET email_key = ? WHERE id = ?", {key, rows.Int(i, 0)});
    }
    // Not "users_email_key": PostgreSQL already names the index of the
    // email column's UNIQUE constraint so.
    c.Script(
        "CREATE UNIQUE INDEX IF NOT EXISTS users_by_email_key ON users(email_key) "
        "WHERE email_key IS NOT NULL;");
}

// The one token each account had, kept as a device token (its digest) with a
// full lifetime, and no longer stored in clear.
void MoveTokens(SqlConnection& c) {
    auto rows = c.Run("SELECT id, token FROM users WHERE token IS NOT NULL AND token <> ''");
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    for (std::size_t i = 0; i < rows.Rows(); ++i) {
        c.Run("INSERT INTO user_tokens(user_id, token_hash, created, expires) VALUES(?, ?, ?, ?)",
              {rows.Int(i, 0), TokenDigest(rows.Text(i, 1)), now, now + kTokenLifetimeSeconds});
    }
    c.Run("UPDATE users SET token = NULL");
}

}  // namespace

const std::vector<MigrationStep>& MigrationSteps() {
    static const std::vector<MigrationStep> steps = {
        // Counting a stream's reports, and deleting a stream (the reports
        // go with it), read reports by stream.
        {2, "index reports by stream",
         "CREATE INDEX IF NOT EXISTS reports_stream ON reports(stream_id);",
         "CREATE INDEX IF NOT EXISTS reports_stream ON reports(stream_id);"},
        // Accounts are looked up by one form of their e-mail address, the
        // same on both engines (EmailAddress.h).
        {3, "e-mail keys", "ALTER TABLE users ADD COLUMN email_key TEXT;",
         "ALTER TABLE users ADD COLUMN email_key TEXT;", FillEmailKeys},
        // Sign-in tokens per device, stored as digests, with an expiry
        // (DeviceTokens.h).
        {4, "device tokens",
         "CREATE TABLE user_tokens(id INTEGER PRIMARY KEY AUTOINCREMENT, "
         "user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
         "token_hash TEXT NOT NULL UNIQUE, created INTEGER NOT NULL, expires INTEGER NOT NULL);"
         "CREATE INDEX user_tokens_user ON user_tokens(user_id);",
         "CREATE TABLE user_tokens(id BIGSERIAL PRIMARY KEY, "
         "user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE, "
         "token_hash TEXT NOT NULL UNIQUE, created BIGINT NOT NULL, expires BIGINT NOT NULL);"
         "CREATE INDEX user_tokens_user ON user_tokens(user_id);",
         MoveTokens},
    };
    return steps;
}

int ApplyMigrations(SqlConnection& c, int from, int to) {
    int version = from;
    for (const auto& step : MigrationSteps()) {
        if (step.version <= version || step.version > to) continue;
        if (step.version != version + 1) {
            throw SqlError("schema step " + std::to_string(version + 1) + " is missing");
        }
        c.Script(c.Dialect().postgres ? step.postgres : step.sqlite);
        if (step.after) step.after(c);
        c.Run("INSERT INTO schema_version(version) VALUES(?)", {step.version});
        std::fprintf(stderr, "tarvox-server: database schema %d -> %d (%s)\n", version,
                     step.version, step.what);
        version = step.version;
    }
    return version;
}

}  // namespace tvx::server
