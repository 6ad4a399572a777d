#include "server/Database.h"

#include "server/MessagesSchema.h"

namespace tvx::server {

namespace {

constexpr const char* kSchema = R"sql(
PRAGMA foreign_keys = ON;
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
)sql";

constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%S','now','localtime')";

constexpr const char* kUserColumns =
    "SELECT id, COALESCE(email,''), COALESCE(name,''), COALESCE(facebook_id,''), "
    "COALESCE(pass_hash,''), COALESCE(pass_salt,''), COALESCE(token,''), COALESCE(created,''), "
    "avatar, type FROM users ";

constexpr const char* kStreamColumns =
    "SELECT s.id, s.code, s.owner, COALESCE(u.name,''), s.name, s.description, s.url, "
    "s.url_local, s.privacy, s.show_url, s.language, s.type, s.category_id, "
    "s.password_protected, s.daily_encrypted, s.views, s.last_online, "
    "(SELECT COUNT(*) FROM favourites f WHERE f.stream_id = s.id), "
    "(SELECT COUNT(*) FROM ratings r WHERE r.stream_id = s.id), "
    "(SELECT COALESCE(AVG(r.rate), 0) FROM ratings r WHERE r.stream_id = s.id) "
    "FROM streams s JOIN users u ON u.id = s.owner ";

std::optional<std::string> NullIfEmpty(const std::string& s) {
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}

}  // namespace

Database::Database(const std::string& path) : path_(path), db_(path) {
    db_.Exec("PRAGMA journal_mode = WAL");
    db_.Exec(kSchema);
    db_.Exec(kMessagesSchema);
}

std::optional<std::string> Database::Setting(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT value FROM settings WHERE key = ?");
    st.Bind(1, key);
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

void Database::SetSetting(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        "INSERT INTO settings(key, value) VALUES(?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.Bind(1, key).Bind(2, value).Run();
}

std::vector<std::pair<std::string, std::string>> Database::SettingsWithPrefix(
    const std::string& prefix) {
    std::lock_guard lock(mutex_);
    auto st =
        db_.Prepare("SELECT key, value FROM settings WHERE substr(key, 1, ?) = ? ORDER BY key");
    st.Bind(1, static_cast<std::int64_t>(prefix.size())).Bind(2, prefix);
    std::vector<std::pair<std::string, std::string>> out;
    while (st.Step()) out.emplace_back(st.Text(0).substr(prefix.size()), st.Text(1));
    return out;
}

std::optional<UserRow> Database::ReadUser(Statement& st) {
    if (!st.Step()) return std::nullopt;
    UserRow u;
    u.id = st.Int(0);
    u.email = st.Text(1);
    u.name = st.Text(2);
    u.facebookId = st.Text(3);
    u.passHash = st.Text(4);
    u.passSalt = st.Text(5);
    u.token = st.Text(6);
    u.created = st.Text(7);
    u.avatar = st.Text(8);
    u.type = static_cast<int>(st.Int(9));
    return u;
}

std::optional<std::int64_t> Database::CreateUser(const UserRow& user) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string("INSERT OR IGNORE INTO users(email, name, facebook_id, "
                                      "pass_hash, pass_salt, token, created, type, avatar) "
                                      "VALUES(?, ?, ?, ?, ?, ?, ") +
                          kNow + ", ?, ?)");
    st.BindOptional(1, NullIfEmpty(user.email))
        .Bind(2, user.name)
        .BindOptional(3, NullIfEmpty(user.facebookId))
        .BindOptional(4, NullIfEmpty(user.passHash))
        .BindOptional(5, NullIfEmpty(user.passSalt))
        .Bind(6, user.token)
        .Bind(7, user.type)
        .Bind(8, user.avatar);
    st.Run();
    if (db_.Changes() == 0) return std::nullopt;
    return db_.LastInsertId();
}

std::optional<UserRow> Database::UserByEmail(const std::string& email) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kUserColumns) + "WHERE email = ? COLLATE NOCASE");
    st.Bind(1, email);
    return ReadUser(st);
}

std::optional<UserRow> Database::UserByFacebookId(const std::string& facebookId) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kUserColumns) + "WHERE facebook_id = ?");
    st.Bind(1, facebookId);
    return ReadUser(st);
}

std::optional<UserRow> Database::UserById(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kUserColumns) + "WHERE id = ?");
    st.Bind(1, id);
    return ReadUser(st);
}

bool Database::CheckToken(std::int64_t id, const std::string& token) {
    if (token.empty()) return false;
    auto user = UserById(id);
    if (!user || user->token.size() != token.size()) return false;
    // Constant-time comparison of equal-length texts.
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i) {
        diff |= static_cast<unsigned char>(user->token[i] ^ token[i]);
    }
    return diff == 0;
}

void Database::SetToken(std::int64_t id, const std::string& token) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("UPDATE users SET token = ? WHERE id = ?");
    st.Bind(1, token).Bind(2, id).Run();
}

std::optional<std::int64_t> Database::AddStream(std::int64_t owner, const std::string& code,
                                                const StreamInput& in) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        std::string("INSERT OR IGNORE INTO streams(code, owner, name, description, url, "
                    "url_local, privacy, show_url, language, type, category_id, "
                    "password_protected, daily_encrypted, created) "
                    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ") +
        kNow + ")");
    st.Bind(1, code)
        .Bind(2, owner)
        .Bind(3, in.name)
        .Bind(4, in.description)
        .Bind(5, in.url)
        .Bind(6, in.urlLocal ? 1 : 0)
        .Bind(7, in.privacy)
        .Bind(8, in.showUrl)
        .Bind(9, in.language)
        .Bind(10, in.type)
        .Bind(11, in.categoryId)
        .Bind(12, in.passwordProtected ? 1 : 0)
        .Bind(13, in.dailyEncrypted ? 1 : 0);
    st.Run();
    if (db_.Changes() == 0) return std::nullopt;
    return db_.LastInsertId();
}

bool Database::UpdateStream(std::int64_t owner, std::int64_t id, const StreamInput& in) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        "UPDATE streams SET name = ?, description = ?, url = ?, url_local = ?, privacy = ?, "
        "show_url = ?, language = ?, category_id = ?, password_protected = ? "
        "WHERE id = ? AND owner = ?");
    st.Bind(1, in.name)
        .Bind(2, in.description)
        .Bind(3, in.url)
        .Bind(4, in.urlLocal ? 1 : 0)
        .Bind(5, in.privacy)
        .Bind(6, in.showUrl)
        .Bind(7, in.language)
        .Bind(8, in.categoryId)
        .Bind(9, in.passwordProtected ? 1 : 0)
        .Bind(10, id)
        .Bind(11, owner);
    st.Run();
    return db_.Changes() > 0;
}

bool Database::DeleteStream(std::int64_t owner, std::int64_t id) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    auto code = db_.Prepare("SELECT code FROM streams WHERE id = ? AND owner = ?");
    code.Bind(1, id).Bind(2, owner);
    if (!code.Step()) return false;
    auto thumb = db_.Prepare("DELETE FROM thumbnails WHERE code = ?");
    thumb.Bind(1, code.Text(0)).Run();
    auto st = db_.Prepare("DELETE FROM streams WHERE id = ? AND owner = ?");
    st.Bind(1, id).Bind(2, owner).Run();
    bool deleted = db_.Changes() > 0;
    tx.Commit();
    return deleted;
}

std::vector<StreamRow> Database::ReadStreams(Statement& st) {
    std::vector<StreamRow> rows;
    while (st.Step()) {
        StreamRow r;
        r.id = st.Int(0);
        r.code = st.Text(1);
        r.owner = st.Int(2);
        r.ownerName = st.Text(3);
        r.data.name = st.Text(4);
        r.data.description = st.Text(5);
        r.data.url = st.Text(6);
        r.data.urlLocal = st.Int(7) != 0;
        r.data.privacy = st.Text(8);
        r.data.showUrl = st.Text(9);
        r.data.language = st.Text(10);
        r.data.type = st.Text(11);
        r.data.categoryId = st.Text(12);
        r.data.passwordProtected = st.Int(13) != 0;
        r.data.dailyEncrypted = st.Int(14) != 0;
        r.views = st.Int(15);
        r.lastOnline = st.Text(16);
        r.likeCount = st.Int(17);
        r.rateCount = st.Int(18);
        r.averageRating = st.Double(19);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<StreamRow> Database::StreamById(std::int64_t id) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kStreamColumns) + "WHERE s.id = ?");
    st.Bind(1, id);
    auto rows = ReadStreams(st);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<StreamRow> Database::StreamByCode(const std::string& code) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kStreamColumns) + "WHERE s.code = ?");
    st.Bind(1, code);
    auto rows = ReadStreams(st);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<StreamRow> Database::Search(const std::string& name, std::int64_t start,
                                        std::int64_t count, bool includeDailyEncrypted) {
    std::lock_guard lock(mutex_);
    auto st =
        db_.Prepare(std::string(kStreamColumns) +
                    "WHERE s.privacy = '0' AND (?1 = '' OR instr(lower(s.name), lower(?1)) > 0) "
                    "AND (?2 OR s.daily_encrypted = 0) "
                    "ORDER BY s.id DESC LIMIT ?3 OFFSET ?4");
    st.Bind(1, name).Bind(2, includeDailyEncrypted ? 1 : 0).Bind(3, count).Bind(4, start);
    return ReadStreams(st);
}

std::vector<StreamRow> Database::StreamsOf(std::int64_t owner) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kStreamColumns) + "WHERE s.owner = ? ORDER BY s.id DESC");
    st.Bind(1, owner);
    return ReadStreams(st);
}

std::vector<StreamRow> Database::FavouritesOf(std::int64_t user) {
    std::lock_guard lock(mutex_);
    auto st =
        db_.Prepare(std::string(kStreamColumns) +
                    "JOIN favourites fav ON fav.stream_id = s.id AND fav.user_id = ?1 "
                    "WHERE s.privacy = '0' OR s.owner = ?1 ORDER BY fav.created DESC, s.id DESC");
    st.Bind(1, user);
    return ReadStreams(st);
}

std::vector<StreamRow> Database::RecentlyWatched(std::int64_t count) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string(kStreamColumns) +
                          "WHERE s.privacy = '0' AND s.last_online <> '' "
                          "ORDER BY s.last_online DESC, s.id DESC LIMIT ?");
    st.Bind(1, count);
    return ReadStreams(st);
}

bool Database::CanSee(std::int64_t user, const StreamRow& stream) const {
    return stream.data.privacy == "0" || stream.owner == user;
}

void Database::SetFavourite(std::int64_t user, std::int64_t stream, bool like) {
    std::lock_guard lock(mutex_);
    if (like) {
        auto st = db_.Prepare(std::string("INSERT OR IGNORE INTO favourites(user_id, stream_id, "
                                          "created) VALUES(?, ?, ") +
                              kNow + ")");
        st.Bind(1, user).Bind(2, stream).Run();
    } else {
        auto st = db_.Prepare("DELETE FROM favourites WHERE user_id = ? AND stream_id = ?");
        st.Bind(1, user).Bind(2, stream).Run();
    }
}

void Database::Rate(std::int64_t user, std::int64_t stream, int rate, const std::string& comment) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string("INSERT INTO ratings(user_id, stream_id, rate, comment, "
                                      "updated) VALUES(?, ?, ?, ?, ") +
                          kNow +
                          ") ON CONFLICT(user_id, stream_id) DO UPDATE SET rate = excluded.rate, "
                          "comment = excluded.comment, updated = excluded.updated");
    st.Bind(1, user).Bind(2, stream).Bind(3, rate).Bind(4, comment).Run();
}

std::optional<RatingRow> Database::RatingOf(std::int64_t user, std::int64_t stream) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT rate, comment FROM ratings WHERE user_id = ? AND stream_id = ?");
    st.Bind(1, user).Bind(2, stream);
    if (!st.Step()) return std::nullopt;
    return RatingRow{static_cast<int>(st.Int(0)), st.Text(1)};
}

void Database::AddReport(std::int64_t user, std::int64_t stream, const std::string& reason) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        std::string("INSERT INTO reports(user_id, stream_id, reason, created) VALUES(?, ?, ?, ") +
        kNow + ")");
    st.Bind(1, user).Bind(2, stream).Bind(3, reason).Run();
}

std::int64_t Database::ReportCount(std::int64_t stream) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT COUNT(*) FROM reports WHERE stream_id = ?");
    st.Bind(1, stream);
    return st.Step() ? st.Int(0) : 0;
}

bool Database::RecordViewing(std::int64_t stream) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(std::string("UPDATE streams SET views = views + 1, last_online = ") +
                          kNow + " WHERE id = ?");
    st.Bind(1, stream).Run();
    return db_.Changes() > 0;
}

bool Database::PutThumbnail(const std::string& code, const std::string& image,
                            const std::string& contentType) {
    std::lock_guard lock(mutex_);
    auto exists = db_.Prepare("SELECT 1 FROM streams WHERE code = ?");
    exists.Bind(1, code);
    if (!exists.Step()) return false;
    auto st = db_.Prepare(std::string("INSERT INTO thumbnails(code, image, content_type, updated) "
                                      "VALUES(?, ?, ?, ") +
                          kNow +
                          ") ON CONFLICT(code) DO UPDATE SET image = excluded.image, "
                          "content_type = excluded.content_type, updated = excluded.updated");
    st.Bind(1, code).BindBlob(2, image).Bind(3, contentType).Run();
    return true;
}

std::optional<std::pair<std::string, std::string>> Database::Thumbnail(const std::string& code) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare("SELECT image, content_type FROM thumbnails WHERE code = ?");
    st.Bind(1, code);
    if (!st.Step()) return std::nullopt;
    return std::make_pair(st.Blob(0), st.Text(1));
}

int Database::HideConversation(std::int64_t user, std::int64_t partner) {
    std::lock_guard lock(mutex_);
    Transaction tx(db_);
    auto sent = db_.Prepare(
        "UPDATE messages SET hidden_for_from = 1 WHERE from_user = ? AND to_user = ? "
        "AND hidden_for_from = 0");
    sent.Bind(1, user).Bind(2, partner).Run();
    int count = db_.Changes();
    auto received = db_.Prepare(
        "UPDATE messages SET hidden_for_to = 1 WHERE to_user = ? AND from_user = ? "
        "AND hidden_for_to = 0");
    received.Bind(1, user).Bind(2, partner).Run();
    count += db_.Changes();
    tx.Commit();
    return count;
}

bool Database::HideMessage(std::int64_t user, std::int64_t messageId) {
    std::lock_guard lock(mutex_);
    auto st = db_.Prepare(
        "UPDATE messages SET "
        "hidden_for_from = CASE WHEN from_user = ?1 THEN 1 ELSE hidden_for_from END, "
        "hidden_for_to = CASE WHEN to_user = ?1 THEN 1 ELSE hidden_for_to END "
        "WHERE id = ?2 AND (from_user = ?1 OR to_user = ?1)");
    st.Bind(1, user).Bind(2, messageId).Run();
    return db_.Changes() > 0;
}

}  // namespace tvx::server
