// Queueing the program's own reports on the messaging connection: session
// start and stop, and what is being played. Each function does nothing when
// there is no connection. UI thread (like every MessagingConnection::Send).
#pragma once

#include <ctime>
#include <string>

#include "messaging/MessagingProtocol.h"

namespace tvx {

class MessagingConnection;

// SESSION_START with the device id, the program version and the system name;
// the connection also repeats it after every reconnection.
void SendSessionStart(MessagingConnection* connection, const std::string& deviceId,
                      const std::string& systemName, std::time_t now = std::time(nullptr));
// SESSION_STOP, queued before the connection is closed.
void SendSessionStop(MessagingConnection* connection);

// PLAYBACK_STATE for one change of the playback state ("CONNECTING",
// "BUFFERING", "PLAYING", "STOPPING"). Sent only when the connection exists
// and the stream has a code; `userId` is "-1" when nobody is signed in.
// Returns whether it was queued.
bool ReportPlaybackState(MessagingConnection* connection, const std::string& deviceId,
                         const std::string& state, const std::string& userId,
                         const messaging::PlayingStream& stream,
                         std::time_t now = std::time(nullptr));

// A catalogue stream starts connecting: UPDATE_STREAM when a user is signed in
// (`user` not null), then PLAYBACK_STATE "CONNECTING". Same conditions as
// above; returns whether anything was queued.
bool ReportStreamConnecting(MessagingConnection* connection, const std::string& deviceId,
                            const messaging::Credentials* user,
                            const messaging::PlayingStream& stream,
                            std::time_t now = std::time(nullptr));

}  // namespace tvx
