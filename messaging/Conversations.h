// The messenger's bookkeeping: conversations with their messages, the list of
// own messages waiting for the server's confirmation, and the handling of
// every received messaging command. Drawing belongs to the messenger panel,
// which reads this model and is told about changes through a listener.
//
// Threads
//  - Every mutating call (OnMessagingEvent, SendChatMessage, SignIn, SignOut,
//    OpenConversation, the setters) runs on the UI thread.
//  - The read accessors may be called from any thread (the repaint thread).
//  - `mutex_` guards the conversation list, the pending list, the loading
//    state, the signed-in flag, the credentials and the open conversation.
//    Listener calls and outgoing commands are made with the lock released,
//    so a listener may read the model from inside its callbacks.
#pragma once

#include <QString>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "messaging/CommandChannel.h"
#include "messaging/MessagingProtocol.h"
#include "platform/Messages.h"

namespace tvx {

// One chat message.
struct Message {
    bool mine = false;          // written by the signed-in user
    int id = -1;                // the server's message id; -1 when it gave none
    std::string text;           // UTF-8
    std::int64_t time = 0;      // seconds since the epoch
    int status = 0;             // own messages: 0 sending, 2 delivered, else sent;
                                // partner's: 3 seen, anything else unread
    std::int64_t tag = 0;       // send time pairing an own message with its confirmation
    int partnerId = -1;         // the other user of the conversation
    std::string partnerName;    // UTF-8 nickname
    std::string partnerAvatar;  // UTF-8
    int height = 0;             // drawn height, set by the messenger's measuring
    bool measured = false;      // height is valid
    std::uint64_t localId = 0;  // an own message still waiting for its
                                // confirmation: its key in the pending list
};

// All messages exchanged with one partner, oldest first.
struct conversation {
    int partnerId = -1;
    QString partnerName;  // at most kMaxPartnerName characters
    bool read = true;
    std::vector<Message> messages;

    static constexpr int kMaxPartnerName = 999;
};

// Loading states of the conversation list.
enum ConversationLoading : int {
    kLoadingIdle = 3,    // nobody signed in
    kLoadingBusy = 0,    // waiting for the messages
    kLoadingFailed = 2,  // the connection failed
    kLoadingDone = 1,
};

// What the messenger panel and the view learn from the model. UI thread; the
// lock is not held during these calls. Default implementations do nothing.
class ConversationListener {
public:
    virtual ~ConversationListener() = default;
    // Measures a new message (sets height and measured).
    virtual void MeasureMessage(Message& message) { (void)message; }
    // The open, visible conversation changed: show this copy.
    virtual void ShowConversation(const conversation& c) { (void)c; }
    // The list changed; with `resetSelection` the list's selection and scroll
    // go back to the first row.
    virtual void ConversationsChanged(bool resetSelection) { (void)resetSelection; }
    virtual void LoadingStateChanged(int state) { (void)state; }
    // Something on the side panel changed.
    virtual void RepaintRequested() {}
    // A partner's new message arrived (pushed by the server, not loaded).
    virtual void MessageArrived(const Message& message) { (void)message; }
};

class ConversationModel {
public:
    using Clock = std::function<std::time_t()>;

    ConversationModel();

    // --- wiring (UI thread) ---
    // Where outgoing commands go (normally the MessagingConnection); not
    // owned, may be null (commands are then dropped).
    void SetChannel(CommandChannel* channel);
    void SetListener(ConversationListener* listener);  // not owned; may be null
    void SetClock(Clock clock);                        // tests fix the time

    // --- the signed-in user (UI thread) ---
    // Remembers the user and sends LOGIN (also repeated by the channel after a
    // reconnection); the server's acknowledgement then loads the conversations.
    void SignIn(const messaging::Credentials& user);
    // Sends LOGOUT and forgets everything: empty list, loading state 3.
    void SignOut();
    // A sign-in was accepted: the list waits for its messages (state 0).
    void BeginLoading() { SetLoading(kLoadingBusy); }

    // --- what the messenger shows (UI thread) ---
    void SetMessengerVisible(bool visible);
    // Opens the conversation with a partner: it becomes read, the panel is
    // given it, and the server learns that its messages were seen.
    void OpenConversation(int partnerId, const QString& partnerName);
    void CloseConversation();

    // --- events (UI thread) ---
    // The handler of WM_MESSAGING_EVENT: wParam 1 is a connection failure,
    // wParam 0 carries one received command (UTF-8, may be null).
    void OnMessagingEvent(WPARAM wParam, const char* text);
    // Sends a message to the partner of the open conversation and shows it at
    // once as "Sending...". Only while the messenger is visible with a partner
    // open and the text is not empty; returns whether it was sent.
    bool SendChatMessage(const std::string& textUtf8);
    // Removes a conversation at once (the caller sends its delete request;
    // the server's answer changes nothing here). Its pending entries go too.
    // Returns whether it was there.
    bool RemoveConversation(int partnerId);
    // Removes message `index` of a partner's conversation at once, with its
    // pending entry. Returns the removed message.
    std::optional<Message> RemoveMessage(int partnerId, std::size_t index);

    // --- reading (any thread) ---
    std::vector<conversation> Conversations() const;
    std::optional<conversation> FindConversation(int partnerId) const;
    int LoadingState() const;
    bool MessagingSignedIn() const;
    int OpenPartnerId() const;
    std::size_t PendingCount() const;

private:
    // Pending entries name their message by its local id, so loads, sorts
    // and removals that move messages never make an entry point at another.
    struct Pending {
        int partnerId;
        std::uint64_t localId;
    };

    Message FillMessage(const Json::Value& object) const;  // lock held
    void PlaceLocked(Message message);
    Message* PendingMessageLocked(const Pending& entry);
    bool AdoptLoadedLocked(const Message& loaded);
    void SortLocked();
    int FindLocked(int partnerId) const;
    bool ShowsLocked(int partnerId) const;
    void SetLoading(int state);
    void Emit(std::string command);

    void HandleGetMessages(const Json::Value& root);
    void HandleSendMessage(const Json::Value& root);
    void HandleUpdateMessageState(const Json::Value& root);

    mutable std::mutex mutex_;
    std::vector<conversation> conversations_;  // newest activity first
    std::vector<Pending> pending_;             // oldest first
    std::uint64_t nextLocalId_ = 1;
    int loading_ = kLoadingIdle;
    bool signedIn_ = false;  // the server acknowledged LOGIN
    messaging::Credentials user_;
    bool messengerVisible_ = false;
    int openPartnerId_ = -1;
    QString openPartnerName_;

    // UI thread only.
    CommandChannel* channel_ = nullptr;
    ConversationListener* listener_ = nullptr;
    Clock clock_;
};

}  // namespace tvx
