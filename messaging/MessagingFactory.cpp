/*
 * Turns the configured messaging host and port into a live connection. ParseMessagingAddress
 * strips an optional ws or wss scheme and any path. CreateMessagingConnection builds the
 * connection from that result and sends the session start through it before handing it to the
 * caller.
 */
#include "messaging/MessagingFactory.h"

#include "messaging/MessagingCommands.h"
#include "platform/identity/DeviceIdentity.h"

namespace tvx {

MessagingAddress ParseMessagingAddress(const std::string& host, int port) {
    MessagingAddress a;
    std::string rest = host;
    if (rest.rfind("wss://", 0) == 0) {
        a.tls = true;
        rest = rest.substr(6);
    } else if (rest.rfind("ws://", 0) == 0) {
        rest = rest.substr(5);
    }
    // find gives npos when there is no slash, and substr(0, npos) then keeps the whole text, so
    // "h" stays "h" and "h/x" becomes "h".
    rest = rest.substr(0, rest.find('/'));
    a.host = rest;
    // A zero, negative or too large port, such as 0 or 70000, becomes 8888.
    a.port = port > 0 && port <= 65535 ? port : 8888;
    return a;
}

std::unique_ptr<MessagingConnection> CreateMessagingConnection(MessageTarget* window,
                                                               const std::string& host, int port) {
    MessagingAddress a = ParseMessagingAddress(host, port);
    MessagingConnection::Options options;
    options.tls = a.tls;
    auto connection = std::make_unique<MessagingConnection>(window, a.host, a.port, options);
    // The session start goes through the connection before the caller gets it, so it comes ahead
    // of any command the caller adds.
    SendSessionStart(connection.get(), DeviceId(), SystemName());
    return connection;
}

}  // namespace tvx
