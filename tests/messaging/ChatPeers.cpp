/*
 * Shared helpers for the messaging tests. EventWindow keeps the texts and failure count of each
 * messaging event under a mutex, so a test can poll them while events arrive, and passes every
 * event on to an attached model. ChatClient builds a window, a model and a real connection and
 * links them. SeedUsers and AnotherDevice open the server database file on each call and add users
 * and sign-in tokens to it.
 */
#include "ChatPeers.h"

#include "server/Database.h"
#include "support/TestSupport.h"

namespace tvx::test {

// Only WM_MESSAGING_EVENT is handled. lParam is read as a C string only for that message, and
// every other message returns 0 untouched.
LRESULT EventWindow::HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_MESSAGING_EVENT) return 0;
    const char* text = reinterpret_cast<const char*>(lParam);
    {
        std::lock_guard lock(mutex_);
        // A wParam of 1 counts as a failure and its text is not kept. Any other wParam with a null
        // text is neither counted nor recorded.
        if (wParam == 1) {
            ++failures_;
        } else if (text) {
            commands_.emplace_back(text);
        }
    }
    // The model is called after the lock is released, so its handling never runs with the mutex
    // held. It gets every event, failures and null texts included.
    if (model) model->OnMessagingEvent(wParam, text);
    return 0;
}

// Returns a copy, so callers can go through it without holding the lock while new events are
// added.
std::vector<std::string> EventWindow::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::vector<std::string> EventWindow::CommandsNamed(const std::string& name) const {
    std::vector<std::string> out;
    // Works on a snapshot. Texts that fail to parse are skipped, and a text without "Command"
    // reads as an empty name.
    for (const std::string& c : Commands()) {
        auto json = ParseJsonText(c);
        if (json && JsonScalarText(*json, "Command", "") == name) out.push_back(c);
    }
    return out;
}

int EventWindow::Failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

ChatClient::ChatClient(int port, messaging::Credentials u) : user(std::move(u)) {
    // Set before the connection exists, so any event the connection delivers already reaches the
    // model.
    window.model = &model;
    connection = std::make_unique<MessagingConnection>(&window, "127.0.0.1", port);
    model.SetChannel(connection.get());
}

ChatClient::~ChatClient() {
    // The model loses its channel before the connection is destroyed, so nothing the model sends
    // during teardown reaches a connection that is going away.
    model.SetChannel(nullptr);
    connection.reset();
}

bool ChatClient::SignInAndLoad() {
    model.SignIn(user);
    // Returns WaitFor's result: false when the sign-in acknowledgement and the finished load do
    // not both arrive in time.
    return WaitFor(
        [&] { return model.MessagingSignedIn() && model.LoadingState() == kLoadingDone; });
}

void ChatClient::Open(int partner, const QString& name) {
    // The messenger is made visible first, because the model treats pushed messages and sending
    // differently while it is hidden.
    model.SetMessengerVisible(true);
    model.OpenConversation(partner, name);
}

std::vector<SeededUser> SeedUsers(const std::string& dbPath,
                                  const std::vector<std::string>& names) {
    server::Database db(dbPath);
    std::vector<SeededUser> users;
    for (const std::string& name : names) {
        server::UserRow row;
        row.email = name + "@example.test";
        row.name = name;
        auto id = db.CreateUser(row);
        // A name whose user cannot be created is skipped, so the result can be shorter than
        // `names` and its positions may not line up with it.
        if (!id) continue;
        row.token = db.IssueToken(*id);
        users.push_back({static_cast<int>(*id), {std::to_string(*id), row.token}, name});
    }
    return users;
}

messaging::Credentials AnotherDevice(const std::string& dbPath, const SeededUser& user) {
    server::Database db(dbPath);
    // Each call issues a new token for the same user id, so a second client signs in as that user
    // with its own token.
    return {std::to_string(user.id), db.IssueToken(user.id)};
}

}  // namespace tvx::test
