// The catalogue server's storage: one database holding users, streams,
// favourites, ratings, reports, thumbnails, messages and server settings; a
// SQLite file or a PostgreSQL database (SqlConnection.h), named by `target`.
//
// Schema (SqlSchema.cpp creates or migrates it on open; names and columns are
// shared with the messaging server, which opens its own connection):
//   users(id INTEGER PRIMARY KEY AUTOINCREMENT, email TEXT UNIQUE, name TEXT,
//         facebook_id TEXT, pass_hash TEXT, pass_salt TEXT, token TEXT,
//         created TEXT, type INTEGER, avatar TEXT, email_key TEXT UNIQUE)
//       email as the user typed it; email_key its one form (EmailAddress.h)
//       by which accounts are found. token: no longer used (sign-in tokens
//       are kept per device in user_tokens, DeviceTokens.h); every user
//       request and the messaging LOGIN carry a token with the user's id.
//       pass_hash/pass_salt: PBKDF2 of the client's MD5 text
//       (PasswordHash.h); NULL for accounts without a password (Facebook,
//       the demo owner). type: 0 e-mail account, 1 Facebook account.
//   streams(id, code UNIQUE, owner -> users.id, name, description, url,
//           url_local, privacy, show_url, language, type, category_id,
//           password_protected, daily_encrypted, views, last_online, created)
//       url holds the Base64 ciphertext when password_protected is 1 (the
//       password key itself is never stored); url_local 1 means url is a path
//       on this server ("/media/..."), completed with the server's address
//       when answered.
//   favourites(user_id, stream_id), ratings(user_id, stream_id, rate, comment,
//   updated), reports(id, user_id, stream_id, reason, created),
//   thumbnails(code PRIMARY KEY, image BLOB, content_type, updated),
//   settings(key PRIMARY KEY, value).
//   messages(id INTEGER PRIMARY KEY AUTOINCREMENT, from_user INTEGER,
//            to_user INTEGER, body TEXT, type INTEGER, tag TEXT,
//            state INTEGER, created TEXT, hidden_for_from INTEGER,
//            hidden_for_to INTEGER)
//       Private messages. The HTTP delete endpoints only set the hidden_for_*
//       flag of the deleting side; readers skip rows hidden for them.
// Times are local "YYYY-MM-DD HH:MM:SS" texts.
//
// Threading: every public member may be called from any thread; each call
// borrows a connection of pool_ (one for SQLite, a few for PostgreSQL).
// Other processes or connections may use the database at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/SqlPool.h"

namespace tvx::server {

struct UserRow {
    std::int64_t id = -1;
    std::string email;  // "" when the account has none
    std::string name;
    std::string facebookId;
    std::string passHash;  // "" when the account has no password
    std::string passSalt;
    std::string token;  // set only in a sign-in answer, never read from the database
    std::string created;
    std::string avatar;
    int type = 0;
};

// What a publisher sends for a new or changed stream (already validated).
struct StreamInput {
    std::string name;
    std::string description;
    std::string url;  // ciphertext when passwordProtected
    bool urlLocal = false;
    std::string privacy = "0";
    std::string showUrl = "0";
    std::string language;
    std::string type = "0";
    std::string categoryId = "0";
    bool passwordProtected = false;
    bool dailyEncrypted = false;
};

struct StreamRow {
    std::int64_t id = -1;
    std::string code;
    std::int64_t owner = -1;
    std::string ownerName;
    StreamInput data;
    std::int64_t views = 0;
    std::string lastOnline;
    std::int64_t likeCount = 0;
    std::int64_t rateCount = 0;
    double averageRating = 0;
};

struct RatingRow {
    int rate = 0;
    std::string comment;
};

class Database {
public:
    // Opens the database (a file path or a postgresql:// URL), creating or
    // migrating its schema. Throws SqlError.
    explicit Database(const std::string& target);

    const std::string& Path() const { return pool_.Target(); }

    // Server settings (seed, demo flag, ...).
    std::optional<std::string> Setting(const std::string& key);
    void SetSetting(const std::string& key, const std::string& value);
    // Every setting whose key starts with `prefix`, the prefix removed.
    std::vector<std::pair<std::string, std::string>> SettingsWithPrefix(const std::string& prefix);

    // Users. Create* return nothing when the e-mail (or Facebook id) is taken.
    std::optional<std::int64_t> CreateUser(const UserRow& user);
    // By the address's one form (EmailKey), so case variants find the account.
    std::optional<UserRow> UserByEmail(const std::string& email);
    std::optional<UserRow> UserByFacebookId(const std::string& facebookId);
    std::optional<UserRow> UserById(std::int64_t id);
    // Sign-in tokens per device (DeviceTokens.h): whether `token` is a valid
    // one of user `id`; a new one for a sign-in; the end of one (sign-out).
    bool CheckToken(std::int64_t id, const std::string& token);
    std::string IssueToken(std::int64_t id);
    bool RevokeToken(std::int64_t id, const std::string& token);

    // Streams. Codes are unique; AddStream fails (nothing) on a code clash.
    std::optional<std::int64_t> AddStream(std::int64_t owner, const std::string& code,
                                          const StreamInput& input);
    // Changes a stream of `owner`; false when it is not theirs or missing.
    bool UpdateStream(std::int64_t owner, std::int64_t id, const StreamInput& input);
    bool DeleteStream(std::int64_t owner, std::int64_t id);
    std::optional<StreamRow> StreamById(std::int64_t id);
    std::optional<StreamRow> StreamByCode(const std::string& code);
    // Shared streams whose name contains `name` (case-insensitive for ASCII;
    // "" matches all), newest first, `count` from `start`. Daily-encrypted
    // streams only when includeDailyEncrypted.
    std::vector<StreamRow> Search(const std::string& name, std::int64_t start, std::int64_t count,
                                  bool includeDailyEncrypted);
    std::vector<StreamRow> StreamsOf(std::int64_t owner);
    std::vector<StreamRow> FavouritesOf(std::int64_t user);
    // Shared streams that were watched lately, most recent first.
    std::vector<StreamRow> RecentlyWatched(std::int64_t count);
    // Whether `user` may see (like, rate, report) the stream: shared or own.
    bool CanSee(std::int64_t user, const StreamRow& stream) const;

    void SetFavourite(std::int64_t user, std::int64_t stream, bool like);
    void Rate(std::int64_t user, std::int64_t stream, int rate, const std::string& comment);
    std::optional<RatingRow> RatingOf(std::int64_t user, std::int64_t stream);
    void AddReport(std::int64_t user, std::int64_t stream, const std::string& reason);
    std::int64_t ReportCount(std::int64_t stream);
    // Counts a viewing and stamps the last-online time; false for no stream.
    bool RecordViewing(std::int64_t stream);

    // Thumbnails by stream code; false when no stream has that code.
    bool PutThumbnail(const std::string& code, const std::string& image,
                      const std::string& contentType);
    std::optional<std::pair<std::string, std::string>> Thumbnail(const std::string& code);

    // Messages: hide for `user` every message exchanged with `partner`;
    // returns how many were hidden.
    int HideConversation(std::int64_t user, std::int64_t partner);
    // Hides one message for `user`; false when it is not theirs.
    bool HideMessage(std::int64_t user, std::int64_t messageId);

private:
    static std::vector<StreamRow> ReadStreams(const SqlResult& r);
    static std::optional<UserRow> ReadUser(const SqlResult& r);

    SqlPool pool_;
};

}  // namespace tvx::server
