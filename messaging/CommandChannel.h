// Where outgoing messaging commands go. MessagingConnection is the real one;
// tests put their own in its place.
#pragma once

#include <string>

namespace tvx {

class CommandChannel {
public:
    virtual ~CommandChannel() = default;
    // Queues one command text for sending, in order.
    virtual void Send(std::string command) = 0;
    // The LOGIN of the signed-in user, sent again first whenever the link is
    // re-established so that the server knows the connection's user; an
    // empty text forgets it (signing out).
    virtual void SetSignInCommand(std::string command) { (void)command; }
};

}  // namespace tvx
