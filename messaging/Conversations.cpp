/*
 * ConversationModel keeps the signed-in user's conversations, one per partner id, each with its
 * messages. It builds them from messaging commands that arrive as JSON text through
 * OnMessagingEvent and from messages the user sends. Nothing but a LOGIN answer is handled until
 * that answer marks the user signed in; a loaded list (GET_MESSAGES) is merged without duplicates
 * and then sorted, while a pushed message moves its conversation to the front. An own message
 * stays in pending_ as a partner id and local id until a state update or a later load gives it the
 * server's id. mutex_ guards the shared state, and listener calls and sent commands are made with
 * it released.
 */
#include "messaging/Conversations.h"

#include <algorithm>
#include <climits>

namespace tvx {

using namespace messaging;

namespace {

// User ids travel as decimal texts; compare them as numbers when both are.
bool SameUserId(const std::string& a, const std::string& b) {
    auto na = ParseDecimal(a);
    auto nb = ParseDecimal(b);
    // When either text is not a number, plain text equality decides, so a numeric id never matches
    // a non-numeric one.
    if (na && nb) return *na == *nb;
    return a == b;
}

// Values outside the int range give the fallback instead of wrapping: 3000000000 is above INT_MAX,
// so the fallback is returned.
int ToInt(std::int64_t v, int fallback) {
    return v < INT_MIN || v > INT_MAX ? fallback : static_cast<int>(v);
}

// The name is cut to kMaxPartnerName UTF-16 units after decoding, the same limit OpenConversation
// applies.
QString PartnerName(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .left(conversation::kMaxPartnerName);
}

// Only a partner's message counts as unread, and only while its status is not 3.
bool MakesUnread(const Message& m) {
    return !m.mine && m.status != 3;
}

// An empty conversation counts as time 0, so it sorts after every conversation that has messages.
std::int64_t LastTime(const conversation& c) {
    return c.messages.empty() ? 0 : c.messages.back().time;
}

}  // namespace

// The clock gives whole seconds; it stamps logins, message requests, send times and tags, and
// SetClock replaces it.
ConversationModel::ConversationModel() : clock_([] { return std::time(nullptr); }) {}

void ConversationModel::SetChannel(CommandChannel* channel) {
    channel_ = channel;
}
void ConversationModel::SetListener(ConversationListener* listener) {
    listener_ = listener;
}
void ConversationModel::SetClock(Clock clock) {
    clock_ = std::move(clock);
}

// With no channel set, the command is dropped.
void ConversationModel::Emit(std::string command) {
    if (channel_) channel_->Send(std::move(command));
}

// The listener hears the new state only after the lock is released.
void ConversationModel::SetLoading(int state) {
    {
        std::lock_guard lock(mutex_);
        loading_ = state;
    }
    if (listener_) listener_->LoadingStateChanged(state);
}

// signedIn_ stays false here; it is set only when the server answers LOGIN. The login is handed to
// the channel for re-sending on reconnection before it is sent now.
void ConversationModel::SignIn(const Credentials& user) {
    {
        std::lock_guard lock(mutex_);
        user_ = user;
    }
    std::string login = BuildLogin(user, clock_());
    if (channel_) channel_->SetSignInCommand(login);
    Emit(std::move(login));
}

// Pending messages are cleared with the conversations, so a later state update cannot match
// anything from the previous user.
void ConversationModel::SignOut() {
    {
        std::lock_guard lock(mutex_);
        user_ = {};
        signedIn_ = false;
        conversations_.clear();
        pending_.clear();
        openPartnerId_ = -1;
        openPartnerName_.clear();
    }
    if (channel_) channel_->SetSignInCommand({});
    Emit(BuildLogout());
    SetLoading(kLoadingIdle);
    if (listener_) {
        listener_->ConversationsChanged(true);
        listener_->RepaintRequested();
    }
}

void ConversationModel::SetMessengerVisible(bool visible) {
    std::lock_guard lock(mutex_);
    messengerVisible_ = visible;
}

// An unknown partner gets an empty conversation that is shown but not added to the list; it is
// only stored once a message is placed or sent.
void ConversationModel::OpenConversation(int partnerId, const QString& partnerName) {
    std::optional<conversation> shown;
    Credentials user;
    bool signedIn = false;
    {
        std::lock_guard lock(mutex_);
        openPartnerId_ = partnerId;
        openPartnerName_ = partnerName.left(conversation::kMaxPartnerName);
        int i = FindLocked(partnerId);
        if (i >= 0) {
            conversations_[i].read = true;
            shown = conversations_[i];
        } else {
            shown = conversation{partnerId, openPartnerName_, true, {}};
        }
        user = user_;
        signedIn = signedIn_;
    }
    // The watched-state command is sent only after the server confirmed LOGIN.
    if (signedIn) Emit(BuildUpdateWatchedState(user, partnerId));
    if (listener_) {
        listener_->ShowConversation(*shown);
        listener_->ConversationsChanged(false);
    }
}

void ConversationModel::CloseConversation() {
    std::lock_guard lock(mutex_);
    openPartnerId_ = -1;
    openPartnerName_.clear();
}

std::vector<conversation> ConversationModel::Conversations() const {
    std::lock_guard lock(mutex_);
    return conversations_;
}

std::optional<conversation> ConversationModel::FindConversation(int partnerId) const {
    std::lock_guard lock(mutex_);
    int i = FindLocked(partnerId);
    if (i < 0) return std::nullopt;
    return conversations_[i];
}

int ConversationModel::LoadingState() const {
    std::lock_guard lock(mutex_);
    return loading_;
}

bool ConversationModel::MessagingSignedIn() const {
    std::lock_guard lock(mutex_);
    return signedIn_;
}

int ConversationModel::OpenPartnerId() const {
    std::lock_guard lock(mutex_);
    return openPartnerId_;
}

std::size_t ConversationModel::PendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}

// Callers must hold mutex_. It is a linear search returning -1 when absent; every path that adds a
// conversation looks it up first, so each partner id appears at most once.
int ConversationModel::FindLocked(int partnerId) const {
    for (std::size_t i = 0; i < conversations_.size(); ++i) {
        if (conversations_[i].partnerId == partnerId) return static_cast<int>(i);
    }
    return -1;
}

// -1 means no conversation is open, so it never counts as shown.
bool ConversationModel::ShowsLocked(int partnerId) const {
    return messengerVisible_ && openPartnerId_ == partnerId && partnerId != -1;
}

// Callers must hold mutex_, since user_ is read. A message is mine when ToUser is not us: with
// ToUser.UserId "7" while signed in as "7", it is the partner's, and the partner is read from
// FromUser.
Message ConversationModel::FillMessage(const Json::Value& object) const {
    const Json::Value& toUser = MemberObject(object, "ToUser");
    const Json::Value& fromUser = MemberObject(object, "FromUser");
    Message m;
    m.mine = !SameUserId(JsonScalarText(toUser, "UserId", ""), user_.userId);
    const Json::Value& partner = m.mine ? toUser : fromUser;
    // A missing or non-numeric partner id, or one outside int range, becomes -1.
    m.partnerId = ToInt(ParseDecimal(JsonScalarText(partner, "UserId", "-1")).value_or(-1), -1);
    m.partnerName = JsonScalarText(partner, "Nickname", "");
    m.partnerAvatar = JsonScalarText(partner, "Avatar", "");
    // GET_MESSAGES carries the id and the state as decimal texts, the pushed
    // commands as integers; both forms are read, anything else gives the
    // default.
    m.id = ToInt(MemberInt(object, "MessageId", -1), -1);
    m.text = JsonScalarText(object, "Message", "");
    m.time = ParseTimeText(JsonScalarText(object, "Time", ""));
    m.status = ToInt(MemberInt(object, "State", 0), 0);
    m.tag = ParseTimeText(JsonScalarText(object, "Tag", ""));
    return m;
}

// Returns null when the conversation or the message was removed after sending.
Message* ConversationModel::PendingMessageLocked(const Pending& entry) {
    const int i = FindLocked(entry.partnerId);
    if (i < 0) return nullptr;
    for (Message& m : conversations_[static_cast<std::size_t>(i)].messages) {
        if (m.localId == entry.localId) return &m;
    }
    return nullptr;
}

// A load after a reconnection can bring an own message the server stored
// before its confirmation reached us: it is the oldest pending message with
// the same tag and text, which takes the server's id instead of showing twice.
bool ConversationModel::AdoptLoadedLocked(const Message& loaded) {
    // Only own messages with a server id qualify. The scan runs over pending_ in sending order, so
    // the first match is the oldest. localId 0 marks the message as no longer pending.
    if (!loaded.mine || loaded.id <= 0) return false;
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        if (it->partnerId != loaded.partnerId) continue;
        Message* m = PendingMessageLocked(*it);
        if (!m || m->tag != loaded.tag || m->text != loaded.text) continue;
        m->id = loaded.id;
        m->status = loaded.status;
        m->time = loaded.time;
        m->localId = 0;
        pending_.erase(it);
        return true;
    }
    return false;
}

void ConversationModel::PlaceLocked(Message message) {
    int i = FindLocked(message.partnerId);
    if (i >= 0) {
        conversation& c = conversations_[i];
        // A message the list already holds (the same server id) is updated,
        // not added twice, so a repeated load does not duplicate anything.
        if (message.id > 0) {
            for (Message& old : c.messages) {
                if (old.id == message.id && old.mine == message.mine) {
                    old.status = message.status;
                    if (MakesUnread(message)) c.read = false;
                    return;
                }
            }
        }
        // Adoption is tried only after no message with this id was found, so a pending message is
        // never paired with a message the list already holds.
        if (AdoptLoadedLocked(message)) return;
        if (MakesUnread(message)) c.read = false;
        // Times have whole seconds only. A loaded message goes before the
        // messages of its second that the server stored after it (pushes that
        // arrived between the sign-in and this load), so the sort by time,
        // which keeps the order within a second, shows them as they were sent.
        auto at = c.messages.end();
        // Example: messages at time 100 with ids 5 and 9, a loaded id 7 at time 100. The walk
        // steps back past id 9 and stops at id 5, so 7 goes between them. A message without a
        // server id (id 0) also stops the walk.
        if (message.id > 0) {
            while (at != c.messages.begin()) {
                const Message& before = *std::prev(at);
                if (before.time != message.time || before.id <= message.id) break;
                --at;
            }
        }
        c.messages.insert(at, std::move(message));
        return;
    }
    // A new conversation is appended; HandleGetMessages sorts the list afterwards.
    conversation c;
    c.partnerId = message.partnerId;
    c.partnerName = PartnerName(message.partnerName);
    c.read = !MakesUnread(message);
    c.messages.push_back(std::move(message));
    conversations_.push_back(std::move(c));
}

// Stable sorts keep the insertion order of equal times, which PlaceLocked relies on. Conversations
// end up newest last message first.
void ConversationModel::SortLocked() {
    for (conversation& c : conversations_) {
        std::stable_sort(c.messages.begin(), c.messages.end(),
                         [](const Message& a, const Message& b) { return a.time < b.time; });
    }
    std::stable_sort(
        conversations_.begin(), conversations_.end(),
        [](const conversation& a, const conversation& b) { return LastTime(a) > LastTime(b); });
}

void ConversationModel::OnMessagingEvent(WPARAM wParam, const char* text) {
    // wParam 1 reports a failed link: the loading state shows the failure and nothing is parsed.
    if (wParam == 1) {
        SetLoading(kLoadingFailed);
        if (listener_) listener_->RepaintRequested();
        return;
    }
    if (!text) return;
    auto parsed = ParseJsonText(text);
    if (!parsed || !parsed->isObject()) return;
    const Json::Value& root = *parsed;
    const std::string command = JsonScalarText(root, "Command", "");

    if (command == "LOGIN") {
        Credentials user;
        {
            std::lock_guard lock(mutex_);
            user = user_;
            if (user.userId.empty()) return;  // nobody signed in here
            // Only this answer sets signedIn_; all commands below are dropped until it arrives.
            signedIn_ = true;
        }
        Emit(BuildGetMessages(user, clock_()));
        SetLoading(kLoadingBusy);
    } else if (!MessagingSignedIn()) {
        return;
    } else if (command == "GET_MESSAGES") {
        HandleGetMessages(root);
    } else if (command == "SEND_MESSAGE") {
        HandleSendMessage(root);
    } else if (command == "UPDATE_MESSAGE_STATE") {
        HandleUpdateMessageState(root);
    } else if (command == "PING") {
        // A PING from the server is answered with a PING of our own.
        Emit(BuildPing());
    } else {
        return;  // UPDATE_WATCHED_STATE and anything else
    }
    if (listener_) listener_->RepaintRequested();
}

// Each message is filled under the lock, measured by the listener without it, then placed under it
// again; the whole list is sorted once after the last message.
void ConversationModel::HandleGetMessages(const Json::Value& root) {
    SetLoading(kLoadingBusy);
    const Json::Value& data = MemberObject(root, "Data");
    // A Data that is not an object, or has no Messages array, still ends in a sort, a change
    // notice and the done state.
    const Json::Value* list = data.isObject() ? data.find("Messages", "Messages" + 8) : nullptr;
    if (list && list->isArray()) {
        for (const Json::Value& item : *list) {
            if (!item.isObject()) continue;
            Message m;
            {
                std::lock_guard lock(mutex_);
                m = FillMessage(item);
            }
            if (listener_) listener_->MeasureMessage(m);
            std::lock_guard lock(mutex_);
            PlaceLocked(std::move(m));
        }
    }
    {
        std::lock_guard lock(mutex_);
        SortLocked();
    }
    if (listener_) listener_->ConversationsChanged(false);
    SetLoading(kLoadingDone);
}

// A pushed message moves its conversation to the front; while that conversation is open and
// visible it is marked read and shown again.
void ConversationModel::HandleSendMessage(const Json::Value& root) {
    const Json::Value& object = MemberObject(MemberObject(root, "Data"), "Message");
    if (!object.isObject()) return;
    Message m;
    {
        std::lock_guard lock(mutex_);
        m = FillMessage(object);
    }
    if (listener_) listener_->MeasureMessage(m);
    std::optional<conversation> shown;
    std::optional<Message> arrived;
    {
        std::lock_guard lock(mutex_);
        int i = FindLocked(m.partnerId);
        // Only messages with a server id are checked for duplicates; one already present ends the
        // call with no notification.
        if (i >= 0 && m.id > 0) {
            // Already here (a load after a reconnection raced the push).
            const auto& have = conversations_[i].messages;
            if (std::any_of(have.begin(), have.end(),
                            [&](const Message& x) { return x.id == m.id && x.mine == m.mine; })) {
                return;
            }
        }
        conversation c;
        if (i >= 0) {
            c = std::move(conversations_[i]);
            conversations_.erase(conversations_.begin() + i);
        } else {
            c.partnerId = m.partnerId;
            c.partnerName = PartnerName(m.partnerName);
        }
        // A copy of one's own message (sent from another device) does not
        // count as unread.
        if (!m.mine) {
            c.read = false;
            arrived = m;
        }
        c.messages.push_back(std::move(m));
        if (ShowsLocked(c.partnerId)) {
            c.read = true;
            shown = c;
        }
        // The front position reflects latest activity, not message time; the next load's sort can
        // reorder it.
        conversations_.insert(conversations_.begin(), std::move(c));
    }
    if (listener_) {
        if (shown) listener_->ShowConversation(*shown);
        listener_->ConversationsChanged(true);
        if (arrived) listener_->MessageArrived(*arrived);
    }
}

// A missing or out-of-range id reads as 0, which skips the search by id and goes straight to the
// pending match by tag.
void ConversationModel::HandleUpdateMessageState(const Json::Value& root) {
    const Json::Value& data = MemberObject(root, "Data");
    const std::int64_t tag = ParseTimeText(JsonScalarText(data, "Tag", ""));
    const int state = ToInt(MemberInt(data, "State", 0), 0);
    const int id = ToInt(MemberInt(data, "MessageId", 0), 0);
    const std::int64_t time = ParseTimeText(JsonScalarText(data, "Time", ""));

    std::optional<conversation> shown;
    {
        std::lock_guard lock(mutex_);
        bool matched = false;
        // A message already holding this id (a change of a confirmed message,
        // delivered or seen, or one a load took over) is named by it.
        if (id > 0) {
            for (conversation& c : conversations_) {
                auto m = std::find_if(c.messages.begin(), c.messages.end(),
                                      [&](const Message& x) { return x.mine && x.id == id; });
                if (m == c.messages.end()) continue;
                m->status = state;
                if (ShowsLocked(c.partnerId)) shown = c;
                matched = true;
                break;
            }
        }
        // Otherwise the oldest pending message with the tag: messages sent in
        // the same second share it, and the server confirms in sending order.
        for (auto it = pending_.begin(); !matched && it != pending_.end(); ++it) {
            Message* m = PendingMessageLocked(*it);
            if (!m || m->tag != tag) continue;
            m->status = state;
            m->id = id;
            m->time = time;
            m->localId = 0;
            const int i = FindLocked(it->partnerId);
            // i is valid here because PendingMessageLocked just found this partner's conversation.
            if (ShowsLocked(it->partnerId)) shown = conversations_[static_cast<std::size_t>(i)];
            pending_.erase(it);
            break;
        }
    }
    if (shown && listener_) listener_->ShowConversation(*shown);
}

// Returns false for empty text, a hidden messenger or no open conversation; signedIn_ is not
// checked, so the command is emitted even before LOGIN is confirmed.
bool ConversationModel::SendChatMessage(const std::string& textUtf8) {
    if (textUtf8.empty()) return false;
    const std::time_t now = clock_();
    Message m;
    Credentials user;
    int partnerId;
    QString partnerName;
    {
        std::lock_guard lock(mutex_);
        if (!messengerVisible_ || openPartnerId_ == -1) return false;
        partnerId = openPartnerId_;
        partnerName = openPartnerName_;
        user = user_;
    }
    m.mine = true;
    m.status = 0;
    m.partnerId = partnerId;
    m.partnerName = partnerName.toStdString();
    // A minute ahead until the server's time comes back: it sorts after what
    // the server stamped in the meantime.
    m.time = static_cast<std::int64_t>(now) + 60;
    m.text = textUtf8;
    // The tag is the send second; UPDATE_MESSAGE_STATE and AdoptLoadedLocked match on it to find
    // this message later.
    m.tag = now;
    if (listener_) listener_->MeasureMessage(m);
    // The command is sent before the message is stored, so a quick confirmation is looked up only
    // after the lock is taken below.
    Emit(BuildSendMessage(user, partnerId, textUtf8, TimeText(now), now));

    conversation front;
    {
        std::lock_guard lock(mutex_);
        int i = FindLocked(partnerId);
        conversation c;
        if (i >= 0) {
            c = std::move(conversations_[i]);
            conversations_.erase(conversations_.begin() + i);
        } else {
            c.partnerId = partnerId;
            c.partnerName = partnerName;
            c.read = true;
        }
        m.localId = nextLocalId_++;
        // The pending entry refers to the message by partner and local id, not by position, so
        // sorting or removing other messages does not break it.
        pending_.push_back({partnerId, m.localId});
        c.messages.push_back(std::move(m));
        conversations_.insert(conversations_.begin(), std::move(c));
        front = conversations_.front();
    }
    if (listener_) {
        listener_->ShowConversation(front);
        listener_->ConversationsChanged(true);
    }
    SetLoading(kLoadingDone);
    return true;
}

// The partner's pending entries go too, so a later confirmation cannot point into a removed
// conversation.
bool ConversationModel::RemoveConversation(int partnerId) {
    {
        std::lock_guard lock(mutex_);
        const int i = FindLocked(partnerId);
        if (i < 0) return false;
        conversations_.erase(conversations_.begin() + i);
        std::erase_if(pending_, [&](const Pending& p) { return p.partnerId == partnerId; });
    }
    if (listener_) {
        listener_->ConversationsChanged(false);
        listener_->RepaintRequested();
    }
    return true;
}

// index counts positions in the conversation's current message order, which the sort by time sets.
// A removed message that was still pending takes its pending entry with it.
std::optional<Message> ConversationModel::RemoveMessage(int partnerId, std::size_t index) {
    std::optional<Message> removed;
    std::optional<conversation> shown;
    {
        std::lock_guard lock(mutex_);
        const int i = FindLocked(partnerId);
        if (i < 0) return std::nullopt;
        std::vector<Message>& messages = conversations_[static_cast<std::size_t>(i)].messages;
        if (index >= messages.size()) return std::nullopt;
        removed = std::move(messages[index]);
        messages.erase(messages.begin() + static_cast<std::ptrdiff_t>(index));
        if (removed->localId != 0) {
            std::erase_if(pending_,
                          [&](const Pending& p) { return p.localId == removed->localId; });
        }
        if (ShowsLocked(partnerId)) shown = conversations_[static_cast<std::size_t>(i)];
    }
    if (listener_) {
        if (shown) listener_->ShowConversation(*shown);
        listener_->ConversationsChanged(false);
        listener_->RepaintRequested();
    }
    return removed;
}

}  // namespace tvx
