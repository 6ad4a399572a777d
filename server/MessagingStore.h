// The messaging server's storage: its own connection to the server's
// database (SQLite file or PostgreSQL, SqlConnection.h). It shares the users and messages tables
// with the catalogue server (Database.h) and keeps two tables of its own:
//   messaging_sessions(id, device_id, os_version, app_version, app_id, peer,
//                      user_id, started, stopped)
//   playback_reports(id, session_id, user_id, claimed_user_id, device_id,
//                    state, application_id, stream_id, stream_code, created)
// Message states: 1 sent (stored), 2 delivered to the recipient, 3 seen.
// Times are local "YYYY-MM-DD HH:MM:SS" texts.
//
// Threading: one thread at a time (the messaging server's service thread).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/SqlConnection.h"

namespace tvx::server {

struct ChatUser {
    std::int64_t id = -1;
    std::string name;
    std::string avatar;
};

struct ChatMessage {
    std::int64_t id = -1;
    std::int64_t from = -1;
    std::int64_t to = -1;
    std::string body;
    int type = 0;
    std::string tag;
    int state = 1;
    std::string created;
};

struct PlaybackReport {
    std::int64_t sessionId = -1;
    std::int64_t userId = -1;  // the connection's signed-in user, -1 none
    std::string claimedUserId;
    std::string deviceId;
    std::string state;
    std::string applicationId;
    std::string streamId;
    std::string streamCode;
};

class MessagingStore {
public:
    // Opens the database (file path or postgresql:// URL) and creates the
    // tables when missing. Throws SqlError.
    explicit MessagingStore(const std::string& target);

    bool Postgres() const { return db_->Dialect().postgres; }
    // PostgreSQL: the connection's backend process id (which NOTIFY names as
    // the sender); 0 on SQLite.
    std::int64_t SessionId() const { return db_->SessionId(); }
    // PostgreSQL: NOTIFY `channel` with the id as payload.
    void Notify(const char* channel, std::int64_t id);

    // True when `token` is a valid sign-in token of user `id` (DeviceTokens.h).
    bool CheckToken(std::int64_t id, const std::string& token);
    // Ends that token (LOGOUT): the device must sign in again.
    void RevokeToken(std::int64_t id, const std::string& token);
    std::optional<ChatUser> User(std::int64_t id);

    std::int64_t StartSession(const std::string& deviceId, const std::string& osVersion,
                              const std::string& appVersion, const std::string& appId,
                              const std::string& peer);
    void SetSessionUser(std::int64_t session, std::int64_t user);
    void StopSession(std::int64_t session);

    // Stores a new message in state 1 and returns it with its id and time.
    ChatMessage AddMessage(std::int64_t from, std::int64_t to, const std::string& body, int type,
                           const std::string& tag);
    std::optional<ChatMessage> Message(std::int64_t id);
    // Messages the user sent or received and has not deleted, oldest first:
    // the newest `limit` of them, or of those older than message `before`
    // when it is not -1.
    std::vector<ChatMessage> MessagesOf(std::int64_t user, int limit, std::int64_t before = -1);
    // Raises the state of one message; returns the message when it changed.
    std::optional<ChatMessage> RaiseState(std::int64_t id, int state);
    // Raises every message to `to` (from `from`, or from anyone with -1)
    // below `state` to it; returns the changed messages.
    std::vector<ChatMessage> RaiseStateOfReceived(std::int64_t to, std::int64_t from, int state);

    void RecordPlayback(const PlaybackReport& report);
    std::int64_t PlaybackCount();
    // Messages from `from` to `to` not yet delivered (state below 2).
    std::int64_t WaitingFrom(std::int64_t from, std::int64_t to);

private:
    static std::vector<ChatMessage> ReadMessages(const SqlResult& r);
    // Borrows the connection, reconnecting first when its link broke.
    SqlConnection& Db();

    std::unique_ptr<SqlConnection> db_;
};

}  // namespace tvx::server
