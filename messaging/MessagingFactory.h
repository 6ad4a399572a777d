// Creating the messaging connection from the configured address. Called once,
// by the first configuration answer, on the UI thread.
#pragma once

#include <memory>
#include <string>

#include "messaging/MessagingConnection.h"

namespace tvx {

// The configured messaging address split into its parts. `host` may still
// carry a scheme: "wss://" selects TLS, "ws://" is dropped, and anything from
// the first "/" after the host name on is ignored. A port outside 1..65535
// gives 8888.
struct MessagingAddress {
    std::string host;
    int port = 8888;
    bool tls = false;
};
MessagingAddress ParseMessagingAddress(const std::string& host, int port);

// Creates the connection for the configured host and port and queues
// SESSION_START with this machine's device id and system name. `window`
// receives WM_MESSAGING_EVENT and must outlive the connection.
std::unique_ptr<MessagingConnection> CreateMessagingConnection(MessageTarget* window,
                                                               const std::string& host, int port);

}  // namespace tvx
