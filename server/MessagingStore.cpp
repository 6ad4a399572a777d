/*
 * Stores and reads the messaging server's sessions, messages, playback reports and token checks
 * through one SQL connection. Every member first goes through Db(), which reconnects a broken link
 * before handing the connection out. Queries that return messages list the same eight columns in
 * the same order, and ReadMessages turns their rows into ChatMessage values. Message states only
 * ever rise: the update statements match rows whose state is below the new one. Sent message 1 can
 * be raised to 2 or 3, but a later request for 2 on a message at 3 changes nothing.
 */
#include "server/MessagingStore.h"

#include "server/DeviceTokens.h"

namespace tvx::server {

namespace {

// Column order here must match the indexes ReadMessages reads. The trailing space lets a WHERE
// clause be appended directly.
constexpr const char* kMessageColumns =
    "SELECT id, from_user, to_user, body, type, tag, state, created FROM messages ";

}  // namespace

MessagingStore::MessagingStore(const std::string& target) : db_(OpenSql(target)) {}

// Checks the link before each use, so a dropped database is reopened on the next call rather than
// failing all later ones.
SqlConnection& MessagingStore::Db() {
    if (!db_->Healthy()) db_->Reconnect();
    return *db_;
}

bool MessagingStore::CheckToken(std::int64_t id, const std::string& token) {
    return CheckDeviceToken(Db(), id, token);
}

void MessagingStore::RevokeToken(std::int64_t id, const std::string& token) {
    RevokeDeviceToken(Db(), id, token);
}

std::optional<ChatUser> MessagingStore::User(std::int64_t id) {
    auto r =
        Db().Run("SELECT id, COALESCE(name,''), COALESCE(avatar,'') FROM users WHERE id = ?", {id});
    if (r.Empty()) return std::nullopt;
    return ChatUser{r.Int(0, 0), r.Text(0, 1), r.Text(0, 2)};
}

std::int64_t MessagingStore::StartSession(const std::string& deviceId, const std::string& osVersion,
                                          const std::string& appVersion, const std::string& appId,
                                          const std::string& peer) {
    SqlConnection& c = Db();
    // The dialect's current-time expression is spliced in as SQL text, not as a parameter.
    // RETURNING hands back the new row's id in the same round trip.
    auto r = c.Run(std::string("INSERT INTO messaging_sessions(device_id, os_version, "
                               "app_version, app_id, peer, started) VALUES(?,?,?,?,?,") +
                       c.Dialect().now + ") RETURNING id",
                   {deviceId, osVersion, appVersion, appId, peer});
    return r.Int(0, 0);
}

void MessagingStore::SetSessionUser(std::int64_t session, std::int64_t user) {
    // The user goes through SqlParam::NullIfNegative, so a negative id is written differently from
    // a real one.
    Db().Run("UPDATE messaging_sessions SET user_id = ? WHERE id = ?",
             {SqlParam::NullIfNegative(user), session});
}

void MessagingStore::StopSession(std::int64_t session) {
    SqlConnection& c = Db();
    // The "stopped IS NULL" condition keeps the first stop time if a session is stopped twice.
    c.Run(std::string("UPDATE messaging_sessions SET stopped = ") + c.Dialect().now +
              " WHERE id = ? AND stopped IS NULL",
          {session});
}

ChatMessage MessagingStore::AddMessage(std::int64_t from, std::int64_t to, const std::string& body,
                                       int type, const std::string& tag) {
    SqlConnection& c = Db();
    // The state is fixed at 1 in the statement. The RETURNING list mirrors kMessageColumns so
    // ReadMessages can decode the inserted row.
    auto r = c.Run(std::string("INSERT INTO messages(from_user, to_user, body, type, tag, state, "
                               "created) VALUES(?,?,?,?,?,1,") +
                       c.Dialect().now +
                       ") RETURNING id, from_user, to_user, body, type, tag, "
                       "state, created",
                   {from, to, body, type, tag});
    // Takes the first row of the RETURNING result, which holds the single inserted message.
    return ReadMessages(r).front();
}

std::optional<ChatMessage> MessagingStore::Message(std::int64_t id) {
    auto rows = ReadMessages(Db().Run(std::string(kMessageColumns) + "WHERE id = ?", {id}));
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<ChatMessage> MessagingStore::MessagesOf(std::int64_t user, int limit,
                                                    std::int64_t before) {
    // The inner query takes the newest `limit` rows by descending id, and the outer one puts them
    // back in ascending order. With ids 1..10 and limit 3, before -1 gives 8,9,10 and before 8
    // gives 5,6,7. A negative `before` switches the id filter off.
    return ReadMessages(Db().Run(std::string("SELECT * FROM (") + kMessageColumns +
                                     "WHERE ((from_user = ?1 AND hidden_for_from = 0) OR "
                                     "(to_user = ?1 AND hidden_for_to = 0)) "
                                     "AND (CAST(?2 AS BIGINT) < 0 OR id < ?2) "
                                     "ORDER BY id DESC LIMIT ?3) AS page ORDER BY id",
                                 {user, before, limit}));
}

std::optional<ChatMessage> MessagingStore::RaiseState(std::int64_t id, int state) {
    // One statement: the raised row comes back with the update.
    auto rows =
        ReadMessages(Db().Run("UPDATE messages SET state = ?1 WHERE id = ?2 AND state < ?1 "
                              "RETURNING id, from_user, to_user, body, type, tag, state, "
                              "created",
                              {state, id}));
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

// Inside one transaction it selects the matching rows, then updates each by id. The vector
// returned holds exactly the rows that changed, already carrying the new state.
std::vector<ChatMessage> MessagingStore::RaiseStateOfReceived(std::int64_t to, std::int64_t from,
                                                              int state) {
    SqlConnection& c = Db();
    SqlTransaction tx(c);
    std::vector<ChatMessage> changed =
        ReadMessages(c.Run(std::string(kMessageColumns) +
                               "WHERE to_user = ?1 AND (CAST(?2 AS BIGINT) < 0 OR from_user = ?2) "
                               "AND state < ?3 ORDER BY id",
                           {to, from, state}));
    for (ChatMessage& m : changed) {
        c.Run("UPDATE messages SET state = ? WHERE id = ?", {state, m.id});
        // Keeps the returned copy in step with the row just written, without reading it back.
        m.state = state;
    }
    tx.Commit();
    return changed;
}

void MessagingStore::Notify(const char* channel, std::int64_t id) {
    Db().Run("SELECT pg_notify(?, ?)", {channel, std::to_string(id)});
}

void MessagingStore::RecordPlayback(const PlaybackReport& r) {
    SqlConnection& c = Db();
    c.Run(std::string("INSERT INTO playback_reports(session_id, user_id, claimed_user_id, "
                      "device_id, state, application_id, stream_id, stream_code, created) "
                      "VALUES(?,?,?,?,?,?,?,?,") +
              c.Dialect().now + ")",
          {SqlParam::NullIfNegative(r.sessionId), SqlParam::NullIfNegative(r.userId),
           r.claimedUserId, r.deviceId, r.state, r.applicationId, r.streamId, r.streamCode});
}

std::int64_t MessagingStore::PlaybackCount() {
    auto r = Db().Run("SELECT COUNT(*) FROM playback_reports");
    // An empty result counts as zero.
    return r.Empty() ? 0 : r.Int(0, 0);
}

std::int64_t MessagingStore::WaitingFrom(std::int64_t from, std::int64_t to) {
    auto r =
        Db().Run("SELECT COUNT(*) FROM messages WHERE to_user = ? AND from_user = ? AND state < 2",
                 {to, from});
    return r.Empty() ? 0 : r.Int(0, 0);
}

// Decodes by column position: id, from, to, body, type, tag, state, created. Type and state are
// narrowed to int.
std::vector<ChatMessage> MessagingStore::ReadMessages(const SqlResult& r) {
    std::vector<ChatMessage> rows;
    rows.reserve(r.Rows());
    for (std::size_t i = 0; i < r.Rows(); ++i) {
        ChatMessage m;
        m.id = r.Int(i, 0);
        m.from = r.Int(i, 1);
        m.to = r.Int(i, 2);
        m.body = r.Text(i, 3);
        m.type = static_cast<int>(r.Int(i, 4));
        m.tag = r.Text(i, 5);
        m.state = static_cast<int>(r.Int(i, 6));
        m.created = r.Text(i, 7);
        rows.push_back(std::move(m));
    }
    return rows;
}

}  // namespace tvx::server
