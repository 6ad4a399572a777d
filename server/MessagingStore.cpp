#include "server/MessagingStore.h"

#include "server/MessagesSchema.h"

namespace tvx::server {

namespace {

// The messaging side's own tables (the messages table is in MessagesSchema.h).
constexpr const char* kSchema = R"sql(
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
)sql";

constexpr const char* kNow = "strftime('%Y-%m-%d %H:%M:%S','now','localtime')";

constexpr const char* kMessageColumns =
    "SELECT id, from_user, to_user, body, type, tag, state, created FROM messages ";

}  // namespace

MessagingStore::MessagingStore(const std::string& path) : db_(path) {
    db_.Exec("PRAGMA journal_mode = WAL");
    db_.Exec(kSchema);
    db_.Exec(kMessagesSchema);
}

bool MessagingStore::CheckToken(std::int64_t id, const std::string& token) {
    if (token.empty()) return false;
    auto st = db_.Prepare("SELECT COALESCE(token,'') FROM users WHERE id = ?");
    st.Bind(1, id);
    if (!st.Step()) return false;
    std::string stored = st.Text(0);
    if (stored.size() != token.size()) return false;
    unsigned char diff = 0;  // constant-time comparison
    for (std::size_t i = 0; i < token.size(); ++i) {
        diff |= static_cast<unsigned char>(stored[i] ^ token[i]);
    }
    return diff == 0;
}

std::optional<ChatUser> MessagingStore::User(std::int64_t id) {
    auto st =
        db_.Prepare("SELECT id, COALESCE(name,''), COALESCE(avatar,'') FROM users WHERE id = ?");
    st.Bind(1, id);
    if (!st.Step()) return std::nullopt;
    return ChatUser{st.Int(0), st.Text(1), st.Text(2)};
}

std::int64_t MessagingStore::StartSession(const std::string& deviceId, const std::string& osVersion,
                                          const std::string& appVersion, const std::string& appId,
                                          const std::string& peer) {
    auto st = db_.Prepare(std::string("INSERT INTO messaging_sessions(device_id, os_version, "
                                      "app_version, app_id, peer, started) VALUES(?,?,?,?,?,") +
                          kNow + ")");
    st.Bind(1, deviceId).Bind(2, osVersion).Bind(3, appVersion).Bind(4, appId).Bind(5, peer).Run();
    return db_.LastInsertId();
}

void MessagingStore::SetSessionUser(std::int64_t session, std::int64_t user) {
    auto st = db_.Prepare("UPDATE messaging_sessions SET user_id = ? WHERE id = ?");
    if (user >= 0) {
        st.Bind(1, user);
    } else {
        st.BindNull(1);
    }
    st.Bind(2, session).Run();
}

void MessagingStore::StopSession(std::int64_t session) {
    auto st = db_.Prepare(std::string("UPDATE messaging_sessions SET stopped = ") + kNow +
                          " WHERE id = ? AND stopped IS NULL");
    st.Bind(1, session).Run();
}

ChatMessage MessagingStore::AddMessage(std::int64_t from, std::int64_t to, const std::string& body,
                                       int type, const std::string& tag) {
    auto st = db_.Prepare(std::string("INSERT INTO messages(from_user, to_user, body, type, tag, "
                                      "state, created) VALUES(?,?,?,?,?,1,") +
                          kNow + ")");
    st.Bind(1, from).Bind(2, to).Bind(3, body).Bind(4, type).Bind(5, tag).Run();
    return *Message(db_.LastInsertId());
}

std::optional<ChatMessage> MessagingStore::Message(std::int64_t id) {
    auto st = db_.Prepare(std::string(kMessageColumns) + "WHERE id = ?");
    st.Bind(1, id);
    auto rows = ReadMessages(st);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::vector<ChatMessage> MessagingStore::MessagesOf(std::int64_t user, int limit,
                                                    std::int64_t before) {
    auto st = db_.Prepare(std::string("SELECT * FROM (") + kMessageColumns +
                          "WHERE ((from_user = ? AND hidden_for_from = 0) OR "
                          "(to_user = ? AND hidden_for_to = 0)) AND (? < 0 OR id < ?) "
                          "ORDER BY id DESC LIMIT ?) ORDER BY id");
    st.Bind(1, user).Bind(2, user).Bind(3, before).Bind(4, before).Bind(5, limit);
    return ReadMessages(st);
}

std::optional<ChatMessage> MessagingStore::RaiseState(std::int64_t id, int state) {
    auto st = db_.Prepare("UPDATE messages SET state = ? WHERE id = ? AND state < ?");
    st.Bind(1, state).Bind(2, id).Bind(3, state).Run();
    if (db_.Changes() == 0) return std::nullopt;
    return Message(id);
}

std::vector<ChatMessage> MessagingStore::RaiseStateOfReceived(std::int64_t to, std::int64_t from,
                                                              int state) {
    auto select = db_.Prepare(std::string(kMessageColumns) +
                              "WHERE to_user = ? AND (? < 0 OR from_user = ?) AND state < ? "
                              "ORDER BY id");
    select.Bind(1, to).Bind(2, from).Bind(3, from).Bind(4, state);
    std::vector<ChatMessage> changed = ReadMessages(select);
    if (changed.empty()) return changed;
    Transaction tx(db_);
    auto update = db_.Prepare("UPDATE messages SET state = ? WHERE id = ?");
    for (ChatMessage& m : changed) {
        update.Reset();
        update.Bind(1, state).Bind(2, m.id).Run();
        m.state = state;
    }
    tx.Commit();
    return changed;
}

void MessagingStore::RecordPlayback(const PlaybackReport& r) {
    auto st = db_.Prepare(std::string("INSERT INTO playback_reports(session_id, user_id, "
                                      "claimed_user_id, device_id, state, application_id, "
                                      "stream_id, stream_code, created) VALUES(?,?,?,?,?,?,?,?,") +
                          kNow + ")");
    if (r.sessionId >= 0) {
        st.Bind(1, r.sessionId);
    } else {
        st.BindNull(1);
    }
    if (r.userId >= 0) {
        st.Bind(2, r.userId);
    } else {
        st.BindNull(2);
    }
    st.Bind(3, r.claimedUserId)
        .Bind(4, r.deviceId)
        .Bind(5, r.state)
        .Bind(6, r.applicationId)
        .Bind(7, r.streamId)
        .Bind(8, r.streamCode)
        .Run();
}

std::int64_t MessagingStore::PlaybackCount() {
    auto st = db_.Prepare("SELECT COUNT(*) FROM playback_reports");
    return st.Step() ? st.Int(0) : 0;
}

std::vector<ChatMessage> MessagingStore::ReadMessages(Statement& st) {
    std::vector<ChatMessage> rows;
    while (st.Step()) {
        ChatMessage m;
        m.id = st.Int(0);
        m.from = st.Int(1);
        m.to = st.Int(2);
        m.body = st.Text(3);
        m.type = static_cast<int>(st.Int(4));
        m.tag = st.Text(5);
        m.state = static_cast<int>(st.Int(6));
        m.created = st.Text(7);
        rows.push_back(std::move(m));
    }
    return rows;
}

}  // namespace tvx::server
