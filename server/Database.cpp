#include "server/Database.h"

#include "server/DeviceTokens.h"
#include "server/EmailAddress.h"

namespace tvx::server {

namespace {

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

// PostgreSQL keeps a few connections so HTTP workers do not queue behind
// each other; SQLite writes one at a time anyway.
constexpr std::size_t kPostgresPoolSize = 4;

std::optional<std::int64_t> InsertedId(const SqlResult& r) {
    if (r.Empty()) return std::nullopt;
    return r.Int(0, 0);
}

}  // namespace

Database::Database(const std::string& target)
    : pool_(target, IsPostgresTarget(target) ? kPostgresPoolSize : 1) {}

std::optional<std::string> Database::Setting(const std::string& key) {
    auto c = pool_.Take();
    auto r = c->Run("SELECT value FROM settings WHERE key = ?", {key});
    if (r.Empty()) return std::nullopt;
    return r.Text(0, 0);
}

void Database::SetSetting(const std::string& key, const std::string& value) {
    auto c = pool_.Take();
    c->Run(
        "INSERT INTO settings(key, value) VALUES(?, ?) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        {key, value});
}

std::vector<std::pair<std::string, std::string>> Database::SettingsWithPrefix(
    const std::string& prefix) {
    auto c = pool_.Take();
    auto r = c->Run("SELECT key, value FROM settings WHERE substr(key, 1, ?) = ? ORDER BY key",
                    {static_cast<std::int64_t>(prefix.size()), prefix});
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t i = 0; i < r.Rows(); ++i) {
        out.emplace_back(r.Text(i, 0).substr(prefix.size()), r.Text(i, 1));
    }
    return out;
}

std::optional<UserRow> Database::ReadUser(const SqlResult& r) {
    if (r.Empty()) return std::nullopt;
    UserRow u;
    u.id = r.Int(0, 0);
    u.email = r.Text(0, 1);
    u.name = r.Text(0, 2);
    u.facebookId = r.Text(0, 3);
    u.passHash = r.Text(0, 4);
    u.passSalt = r.Text(0, 5);
    u.token = r.Text(0, 6);
    u.created = r.Text(0, 7);
    u.avatar = r.Text(0, 8);
    u.type = static_cast<int>(r.Int(0, 9));
    return u;
}

std::optional<std::int64_t> Database::CreateUser(const UserRow& user) {
    auto c = pool_.Take();
    auto r = c->Run(
        std::string("INSERT INTO users(email, email_key, name, facebook_id, pass_hash, "
                    "pass_salt, created, type, avatar) VALUES(?, ?, ?, ?, ?, ?, ") +
            c->Dialect().now + ", ?, ?) ON CONFLICT DO NOTHING RETURNING id",
        {SqlParam::NullIfEmpty(user.email), SqlParam::NullIfEmpty(EmailKey(user.email)), user.name,
         SqlParam::NullIfEmpty(user.facebookId), SqlParam::NullIfEmpty(user.passHash),
         SqlParam::NullIfEmpty(user.passSalt), user.type, user.avatar});
    return InsertedId(r);
}

std::optional<UserRow> Database::UserByEmail(const std::string& email) {
    auto c = pool_.Take();
    return ReadUser(c->Run(std::string(kUserColumns) + "WHERE email_key = ?", {EmailKey(email)}));
}

std::optional<UserRow> Database::UserByFacebookId(const std::string& facebookId) {
    auto c = pool_.Take();
    return ReadUser(c->Run(std::string(kUserColumns) + "WHERE facebook_id = ?", {facebookId}));
}

std::optional<UserRow> Database::UserById(std::int64_t id) {
    auto c = pool_.Take();
    return ReadUser(c->Run(std::string(kUserColumns) + "WHERE id = ?", {id}));
}

bool Database::CheckToken(std::int64_t id, const std::string& token) {
    auto c = pool_.Take();
    return CheckDeviceToken(*c, id, token);
}

std::string Database::IssueToken(std::int64_t id) {
    auto c = pool_.Take();
    return IssueDeviceToken(*c, id);
}

bool Database::RevokeToken(std::int64_t id, const std::string& token) {
    auto c = pool_.Take();
    return RevokeDeviceToken(*c, id, token);
}

std::optional<std::int64_t> Database::AddStream(std::int64_t owner, const std::string& code,
                                                const StreamInput& in) {
    auto c = pool_.Take();
    auto r =
        c->Run(std::string("INSERT INTO streams(code, owner, name, description, url, "
                           "url_local, privacy, show_url, language, type, category_id, "
                           "password_protected, daily_encrypted, created) "
                           "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ") +
                   c->Dialect().now + ") ON CONFLICT DO NOTHING RETURNING id",
               {code, owner, in.name, in.description, in.url, in.urlLocal, in.privacy, in.showUrl,
                in.language, in.type, in.categoryId, in.passwordProtected, in.dailyEncrypted});
    return InsertedId(r);
}

bool Database::UpdateStream(std::int64_t owner, std::int64_t id, const StreamInput& in) {
    auto c = pool_.Take();
    auto r = c->Run(
        "UPDATE streams SET name = ?, description = ?, url = ?, url_local = ?, privacy = ?, "
        "show_url = ?, language = ?, category_id = ?, password_protected = ? "
        "WHERE id = ? AND owner = ?",
        {in.name, in.description, in.url, in.urlLocal, in.privacy, in.showUrl, in.language,
         in.categoryId, in.passwordProtected, id, owner});
    return r.Changed() > 0;
}

bool Database::DeleteStream(std::int64_t owner, std::int64_t id) {
    auto c = pool_.Take();
    SqlTransaction tx(*c);
    auto code = c->Run("SELECT code FROM streams WHERE id = ? AND owner = ?", {id, owner});
    if (code.Empty()) return false;
    c->Run("DELETE FROM thumbnails WHERE code = ?", {code.Text(0, 0)});
    bool deleted =
        c->Run("DELETE FROM streams WHERE id = ? AND owner = ?", {id, owner}).Changed() > 0;
    tx.Commit();
    return deleted;
}

std::vector<StreamRow> Database::ReadStreams(const SqlResult& q) {
    std::vector<StreamRow> rows;
    rows.reserve(q.Rows());
    for (std::size_t i = 0; i < q.Rows(); ++i) {
        StreamRow r;
        r.id = q.Int(i, 0);
        r.code = q.Text(i, 1);
        r.owner = q.Int(i, 2);
        r.ownerName = q.Text(i, 3);
        r.data.name = q.Text(i, 4);
        r.data.description = q.Text(i, 5);
        r.data.url = q.Text(i, 6);
        r.data.urlLocal = q.Int(i, 7) != 0;
        r.data.privacy = q.Text(i, 8);
        r.data.showUrl = q.Text(i, 9);
        r.data.language = q.Text(i, 10);
        r.data.type = q.Text(i, 11);
        r.data.categoryId = q.Text(i, 12);
        r.data.passwordProtected = q.Int(i, 13) != 0;
        r.data.dailyEncrypted = q.Int(i, 14) != 0;
        r.views = q.Int(i, 15);
        r.lastOnline = q.Text(i, 16);
        r.likeCount = q.Int(i, 17);
        r.rateCount = q.Int(i, 18);
        r.averageRating = q.Double(i, 19);
        rows.push_back(std::move(r));
    }
    return rows;
}

std::optional<StreamRow> Database::StreamById(std::int64_t id) {
    auto c = pool_.Take();
    auto rows = ReadStreams(c->Run(std::string(kStreamColumns) + "WHERE s.id = ?", {id}));
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<StreamRow> Database::StreamByCode(const std::string& code) {
    auto c = pool_.Take();
    auto rows = ReadStreams(c->Run(std::string(kStreamColumns) + "WHERE s.code = ?", {code}));
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<StreamRow> Database::Search(const std::string& name, std::int64_t start,
                                        std::int64_t count, bool includeDailyEncrypted) {
    auto c = pool_.Take();
    std::string sql = std::string(kStreamColumns) + "WHERE s.privacy = '0' AND (?1 = '' OR " +
                      ContainsFold(c->Dialect(), "s.name", "?1") +
                      ") AND (?2 = 1 OR s.daily_encrypted = 0) "
                      "ORDER BY s.id DESC LIMIT ?3 OFFSET ?4";
    return ReadStreams(c->Run(sql, {name, includeDailyEncrypted ? 1 : 0, count, start}));
}

std::vector<StreamRow> Database::StreamsOf(std::int64_t owner) {
    auto c = pool_.Take();
    return ReadStreams(
        c->Run(std::string(kStreamColumns) + "WHERE s.owner = ? ORDER BY s.id DESC", {owner}));
}

std::vector<StreamRow> Database::FavouritesOf(std::int64_t user) {
    auto c = pool_.Take();
    return ReadStreams(
        c->Run(std::string(kStreamColumns) +
                   "JOIN favourites fav ON fav.stream_id = s.id AND fav.user_id = ?1 "
                   "WHERE s.privacy = '0' OR s.owner = ?1 ORDER BY fav.created DESC, s.id DESC",
               {user}));
}

std::vector<StreamRow> Database::RecentlyWatched(std::int64_t count) {
    auto c = pool_.Take();
    return ReadStreams(c->Run(std::string(kStreamColumns) +
                                  "WHERE s.privacy = '0' AND s.last_online <> '' "
                                  "ORDER BY s.last_online DESC, s.id DESC LIMIT ?",
                              {count}));
}

bool Database::CanSee(std::int64_t user, const StreamRow& stream) const {
    return stream.data.privacy == "0" || stream.owner == user;
}

void Database::SetFavourite(std::int64_t user, std::int64_t stream, bool like) {
    auto c = pool_.Take();
    if (like) {
        c->Run(std::string("INSERT INTO favourites(user_id, stream_id, created) VALUES(?, ?, ") +
                   c->Dialect().now + ") ON CONFLICT DO NOTHING",
               {user, stream});
    } else {
        c->Run("DELETE FROM favourites WHERE user_id = ? AND stream_id = ?", {user, stream});
    }
}

void Database::Rate(std::int64_t user, std::int64_t stream, int rate, const std::string& comment) {
    auto c = pool_.Take();
    c->Run(std::string("INSERT INTO ratings(user_id, stream_id, rate, comment, updated) "
                       "VALUES(?, ?, ?, ?, ") +
               c->Dialect().now +
               ") ON CONFLICT(user_id, stream_id) DO UPDATE SET rate = excluded.rate, "
               "comment = excluded.comment, updated = excluded.updated",
           {user, stream, rate, comment});
}

std::optional<RatingRow> Database::RatingOf(std::int64_t user, std::int64_t stream) {
    auto c = pool_.Take();
    auto r = c->Run("SELECT rate, comment FROM ratings WHERE user_id = ? AND stream_id = ?",
                    {user, stream});
    if (r.Empty()) return std::nullopt;
    return RatingRow{static_cast<int>(r.Int(0, 0)), r.Text(0, 1)};
}

void Database::AddReport(std::int64_t user, std::int64_t stream, const std::string& reason) {
    auto c = pool_.Take();
    c->Run(
        std::string("INSERT INTO reports(user_id, stream_id, reason, created) VALUES(?, ?, ?, ") +
            c->Dialect().now + ")",
        {user, stream, reason});
}

std::int64_t Database::ReportCount(std::int64_t stream) {
    auto c = pool_.Take();
    auto r = c->Run("SELECT COUNT(*) FROM reports WHERE stream_id = ?", {stream});
    return r.Empty() ? 0 : r.Int(0, 0);
}

bool Database::RecordViewing(std::int64_t stream) {
    auto c = pool_.Take();
    return c->Run(std::string("UPDATE streams SET views = views + 1, last_online = ") +
                      c->Dialect().now + " WHERE id = ?",
                  {stream})
               .Changed() > 0;
}

bool Database::PutThumbnail(const std::string& code, const std::string& image,
                            const std::string& contentType) {
    auto c = pool_.Take();
    if (c->Run("SELECT 1 FROM streams WHERE code = ?", {code}).Empty()) return false;
    c->Run(std::string("INSERT INTO thumbnails(code, image, content_type, updated) VALUES(?, ?, "
                       "?, ") +
               c->Dialect().now +
               ") ON CONFLICT(code) DO UPDATE SET image = excluded.image, "
               "content_type = excluded.content_type, updated = excluded.updated",
           {code, SqlParam::Blob(image), contentType});
    return true;
}

std::optional<std::pair<std::string, std::string>> Database::Thumbnail(const std::string& code) {
    auto c = pool_.Take();
    auto r = c->Run("SELECT image, content_type FROM thumbnails WHERE code = ?", {code});
    if (r.Empty()) return std::nullopt;
    return std::make_pair(r.Text(0, 0), r.Text(0, 1));
}

int Database::HideConversation(std::int64_t user, std::int64_t partner) {
    auto c = pool_.Take();
    SqlTransaction tx(*c);
    int count = c->Run(
                     "UPDATE messages SET hidden_for_from = 1 WHERE from_user = ? AND to_user = ? "
                     "AND hidden_for_from = 0",
                     {user, partner})
                    .Changed();
    count += c->Run(
                  "UPDATE messages SET hidden_for_to = 1 WHERE to_user = ? AND from_user = ? "
                  "AND hidden_for_to = 0",
                  {user, partner})
                 .Changed();
    tx.Commit();
    return count;
}

bool Database::HideMessage(std::int64_t user, std::int64_t messageId) {
    auto c = pool_.Take();
    return c->Run(
                "UPDATE messages SET "
                "hidden_for_from = CASE WHEN from_user = ?1 THEN 1 ELSE hidden_for_from END, "
                "hidden_for_to = CASE WHEN to_user = ?1 THEN 1 ELSE hidden_for_to END "
                "WHERE id = ?2 AND (from_user = ?1 OR to_user = ?1)",
                {user, messageId})
               .Changed() > 0;
}

}  // namespace tvx::server
