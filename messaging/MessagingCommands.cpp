/*
 * Builds the program's own reports with the protocol builders and queues them on a connection.
 * Nothing is queued when the connection is null, and the playback reports also require a stream
 * code.
 */
#include "messaging/MessagingCommands.h"

#include "messaging/MessagingConnection.h"

namespace tvx {

using namespace messaging;

void SendSessionStart(MessagingConnection* connection, const std::string& deviceId,
                      const std::string& systemName, std::time_t now) {
    if (!connection) return;
    std::string command = BuildSessionStart(deviceId, systemName, now);
    // Stored before sending so the connection puts it ahead of the queue again after each
    // reconnection.
    connection->SetSessionCommand(command);
    connection->Send(std::move(command));
}

void SendSessionStop(MessagingConnection* connection) {
    if (connection) connection->Send(BuildSessionStop());
}

bool ReportPlaybackState(MessagingConnection* connection, const std::string& deviceId,
                         const std::string& state, const std::string& userId,
                         const PlayingStream& stream, std::time_t now) {
    if (!connection || stream.code.empty()) return false;
    connection->Send(
        BuildPlaybackState(deviceId, state, userId.empty() ? "-1" : userId, stream, now));
    return true;
}

bool ReportStreamConnecting(MessagingConnection* connection, const std::string& deviceId,
                            const Credentials* user, const PlayingStream& stream, std::time_t now) {
    if (!connection || stream.code.empty()) return false;
    // Queued first, so UPDATE_STREAM leaves before the CONNECTING state report.
    if (user) connection->Send(BuildUpdateStream(*user, stream, now));
    connection->Send(
        BuildPlaybackState(deviceId, "CONNECTING", user ? user->userId : "-1", stream, now));
    return true;
}

}  // namespace tvx
