// Test pieces shared by the messaging tests: a window that records every
// WM_MESSAGING_EVENT (and hands it to a conversation model), a signed-in
// chat client made of the real connection and model, and users seeded into a
// reference-server database.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging/Conversations.h"
#include "messaging/MessagingConnection.h"
#include "messaging/MessagingProtocol.h"
#include "platform/Messages.h"

namespace tvx::test {

// Records every messaging event; forwards it to the model when one is set.
class EventWindow : public MessageTarget {
public:
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    std::vector<std::string> Commands() const;  // received texts, in order
    // Received texts whose "Command" is `name`.
    std::vector<std::string> CommandsNamed(const std::string& name) const;
    int Failures() const;

    ConversationModel* model = nullptr;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    int failures_ = 0;
};

// One program's messaging side: window, model and connection.
struct ChatClient {
    ChatClient(int port, messaging::Credentials user);
    ~ChatClient();
    // Sends LOGIN and waits until the conversations are loaded.
    bool SignInAndLoad();
    // Opens the conversation with `partner` in a visible messenger.
    void Open(int partner, const QString& name);

    messaging::Credentials user;
    EventWindow window;
    ConversationModel model;
    std::unique_ptr<MessagingConnection> connection;
};

struct SeededUser {
    int id;
    messaging::Credentials credentials;
    std::string name;
};
// Creates users with sign-in tokens in a server database file.
std::vector<SeededUser> SeedUsers(const std::string& dbPath, const std::vector<std::string>& names);
// The credentials of another device of `user`: a token of its own.
messaging::Credentials AnotherDevice(const std::string& dbPath, const SeededUser& user);

}  // namespace tvx::test
