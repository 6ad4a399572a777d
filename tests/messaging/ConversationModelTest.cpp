/*
 * Drives ConversationModel with event texts, as OnMessagingEvent receives them, and checks what it
 * sends through a FakeChannel and what it reports to a RecordingListener. The fixture links
 * channel, listener and a fixed clock, so commands built from `now` can be compared exactly with
 * the Build* helpers. Helper functions build the three server messages the model reads:
 * GET_MESSAGES answers, pushed SEND_MESSAGE events and UPDATE_MESSAGE_STATE confirmations. The
 * cases cover the order of sign-in, how conversations are grouped and ordered, read flags,
 * confirmations matched by tag and then by id, repeated loads after a reconnection, malformed
 * input and sign-out.
 */
#include <gtest/gtest.h>

#include "messaging/Conversations.h"
#include "messaging/MessagingProtocol.h"

namespace tvx {
namespace {

using namespace messaging;

// User id "1" is "me": the messages below use 1 as from or to when they are one's own.
const Credentials kMe{"1", "secret"};

// Records what the model sends.
class FakeChannel : public CommandChannel {
public:
    // Every command is kept in sending order. Only the latest sign-in command is kept, so clearing
    // it leaves it empty.
    void Send(std::string command) override { sent.push_back(std::move(command)); }
    void SetSignInCommand(std::string command) override { signIn = std::move(command); }
    // Texts that do not parse are skipped, and a missing "Command" reads as empty.
    std::vector<std::string> Named(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& s : sent) {
            auto v = ParseJsonText(s);
            if (v && JsonScalarText(*v, "Command", "") == name) out.push_back(s);
        }
        return out;
    }
    std::vector<std::string> sent;
    std::string signIn;
};

class RecordingListener : public ConversationListener {
public:
    // Each message gets a fixed height of 20 and is counted, so a test can check that every loaded
    // message was measured.
    void MeasureMessage(Message& m) override {
        m.height = 20;
        m.measured = true;
        ++measured;
    }
    void ShowConversation(const conversation& c) override { shown.push_back(c); }
    // Only changes that ask for a reset are counted.
    void ConversationsChanged(bool reset) override { resets += reset ? 1 : 0; }
    std::vector<conversation> shown;
    int measured = 0;
    int resets = 0;
};

// The id is a text, and the avatar comes from the name: UserJson(2, "user2") gives "user2.png".
Json::Value UserJson(int id, const std::string& name) {
    Json::Value u;
    u["UserId"] = std::to_string(id);
    u["Nickname"] = name;
    u["Avatar"] = name + ".png";
    return u;
}

// A message object as GET_MESSAGES carries it (ids and states as texts).
Json::Value Listed(int id, int from, int to, const std::string& text, const std::string& time,
                   int state) {
    // Ids and state are texts here, names are "user" plus the id, and Tag equals the time text. So
    // a loaded message's tag parses to the same value as its time.
    Json::Value m;
    m["MessageId"] = std::to_string(id);
    m["Message"] = text;
    m["Time"] = time;
    m["State"] = std::to_string(state);
    m["Tag"] = time;
    m["FromUser"] = UserJson(from, "user" + std::to_string(from));
    m["ToUser"] = UserJson(to, "user" + std::to_string(to));
    return m;
}

std::string GetMessagesAnswer(const std::vector<Json::Value>& messages) {
    // The array is created explicitly, so an empty list still gives "Messages": [] and not a
    // missing member.
    Json::Value v;
    v["Command"] = "GET_MESSAGES";
    v["Data"]["Messages"] = Json::Value(Json::arrayValue);
    for (const auto& m : messages) v["Data"]["Messages"].append(m);
    return ToCompactJson(v);
}

std::string Pushed(int id, int from, int to, const std::string& text, int state) {
    Json::Value m = Listed(id, from, to, text, "2024-05-01 10:00:00", state);
    // A pushed message carries MessageId and State as numbers, unlike a loaded one, so the model
    // has to read both forms.
    m["MessageId"] = id;
    m["State"] = state;
    Json::Value v;
    v["Command"] = "SEND_MESSAGE";
    v["Data"]["Message"] = m;
    return ToCompactJson(v);
}

std::string StateUpdate(const std::string& tag, int state, int id, const std::string& time) {
    Json::Value v;
    v["Command"] = "UPDATE_MESSAGE_STATE";
    v["Data"]["Tag"] = tag;
    v["Data"]["State"] = state;
    v["Data"]["MessageId"] = id;
    v["Data"]["Time"] = time;
    return ToCompactJson(v);
}

class ConversationModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.SetChannel(&channel);
        model.SetListener(&listener);
        // The clock always returns `now`. Tests change `now` to give later sends other tags and
        // times.
        model.SetClock([this] { return now; });
    }
    // wParam 0 is an ordinary event. A wParam of 1 is a failure, as the sign-in test shows.
    void Event(const std::string& text) { model.OnMessagingEvent(0, text.c_str()); }
    void SignedIn() {
        model.SignIn(kMe);
        // A LOGIN without Data counts as the acknowledgement too. A repeated one, as after a
        // reconnection, starts a new load.
        Event(R"({"Command":"LOGIN"})");
    }

    FakeChannel channel;
    RecordingListener listener;
    ConversationModel model;
    std::time_t now = ParseTimeText("2024-05-01 12:00:00");
};

TEST_F(ConversationModelTest, LoginAcknowledgementLoadsTheMessages) {
    EXPECT_EQ(model.LoadingState(), kLoadingIdle);
    model.SignIn(kMe);
    // SignIn sends the login at once and registers the same text as the sign-in command. It does
    // not count as signed in until the server answers.
    EXPECT_EQ(channel.sent.back(), BuildLogin(kMe, now));
    EXPECT_EQ(channel.signIn, BuildLogin(kMe, now));
    EXPECT_FALSE(model.MessagingSignedIn());

    // Nothing but the acknowledgement counts before it.
    Event(GetMessagesAnswer({Listed(5, 2, 1, "early", "2024-05-01 09:00:00", 1)}));
    Event(R"({"Command":"PING"})");
    EXPECT_TRUE(model.Conversations().empty());
    EXPECT_TRUE(channel.Named("PING").empty());

    Event(R"({"Command":"LOGIN","Data":{"Result":"Success"}})");
    EXPECT_TRUE(model.MessagingSignedIn());
    // The acknowledgement sends GET_MESSAGES. Loading stays busy until an answer arrives, even an
    // empty one.
    EXPECT_EQ(channel.sent.back(), BuildGetMessages(kMe, now));
    EXPECT_EQ(model.LoadingState(), kLoadingBusy);
    Event(GetMessagesAnswer({}));
    EXPECT_EQ(model.LoadingState(), kLoadingDone);

    Event(R"({"Command":"PING"})");
    // After sign-in, a PING is answered with a ping of its own.
    EXPECT_EQ(channel.sent.back(), BuildPing());

    // A failure event with no text turns the load into a failure.
    model.OnMessagingEvent(1, nullptr);
    EXPECT_EQ(model.LoadingState(), kLoadingFailed);
}

TEST_F(ConversationModelTest, ThreePartnersGiveThreeConversationsNewestFirst) {
    SignedIn();
    // Messages are grouped by the other party. Conversations are ordered by their newest message:
    // partner 3 (11:30), partner 2 (10:10), partner 4 (the day before).
    Event(GetMessagesAnswer({
        Listed(11, 2, 1, "two-b", "2024-05-01 10:05:00", 3),
        Listed(12, 1, 3, "three-a", "2024-05-01 11:00:00", 1),
        Listed(13, 4, 1, "four-a", "2024-04-30 08:00:00", 3),
        Listed(14, 1, 2, "two-a", "2024-05-01 10:00:00", 2),
        Listed(15, 3, 1, "three-b", "2024-05-01 11:30:00", 3),
        Listed(16, 2, 1, "two-c", "2024-05-01 10:10:00", 3),
    }));
    auto list = model.Conversations();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].partnerId, 3);
    EXPECT_EQ(list[1].partnerId, 2);
    EXPECT_EQ(list[2].partnerId, 4);
    EXPECT_EQ(list[0].partnerName, "user3");
    auto texts = [](const conversation& c) {
        std::vector<std::string> t;
        for (const auto& m : c.messages) t.push_back(m.text);
        return t;
    };
    // Within a conversation, messages run oldest first whatever the order of the answer: two-a
    // 10:00, two-b 10:05, two-c 10:10.
    EXPECT_EQ(texts(list[0]), (std::vector<std::string>{"three-a", "three-b"}));
    EXPECT_EQ(texts(list[1]), (std::vector<std::string>{"two-a", "two-b", "two-c"}));
    EXPECT_EQ(texts(list[2]), (std::vector<std::string>{"four-a"}));
    // Fields of one message.
    const Message& m = list[1].messages[0];
    // Message 14 goes from 1 to 2, so it is one's own. Its partner fields come from the ToUser
    // object, and its tag equals its time because Listed sets Tag to the time text.
    EXPECT_TRUE(m.mine);
    EXPECT_EQ(m.id, 14);
    EXPECT_EQ(m.status, 2);
    EXPECT_EQ(m.partnerId, 2);
    EXPECT_EQ(m.partnerAvatar, "user2.png");
    EXPECT_EQ(m.time, ParseTimeText("2024-05-01 10:00:00"));
    EXPECT_EQ(m.tag, m.time);
    EXPECT_TRUE(m.measured);
    EXPECT_FALSE(list[1].messages[1].mine);
    // Six messages were loaded, so MeasureMessage ran once for each.
    EXPECT_EQ(listener.measured, 6);
}

TEST_F(ConversationModelTest, OnlyAPartnersUnseenMessageMakesAConversationUnread) {
    SignedIn();
    struct Case {
        int from, to, state;
        bool read;
    } cases[] = {
        {2, 1, 3, true},                                      // the partner's, seen
        {2, 1, 1, false},                                     // the partner's, not seen
        {2, 1, 0, false}, {2, 1, 2, false}, {1, 2, 1, true},  // one's own never counts
        {1, 2, 0, true},
    };
    int id = 100;
    for (const Case& c : cases) {
        // Signing out and in again empties the model, so each answer starts a conversation from
        // nothing.
        model.SignOut();
        SignedIn();
        Event(GetMessagesAnswer({Listed(++id, c.from, c.to, "x", "2024-05-01 10:00:00", c.state)}));
        auto list = model.Conversations();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].read, c.read) << c.from << "->" << c.to << " state " << c.state;
    }
    // An unread message later in an already-read conversation clears the flag.
    model.SignOut();
    SignedIn();
    Event(GetMessagesAnswer({Listed(1, 2, 1, "a", "2024-05-01 10:00:00", 3),
                             Listed(2, 2, 1, "b", "2024-05-01 10:01:00", 1)}));
    EXPECT_FALSE(model.Conversations()[0].read);
}

TEST_F(ConversationModelTest, PushedMessagesGoToTheFrontAndAreReadWhenShown) {
    SignedIn();
    Event(GetMessagesAnswer({Listed(1, 2, 1, "old", "2024-05-01 10:00:00", 3),
                             Listed(2, 3, 1, "older", "2024-05-01 09:00:00", 3)}));
    // Partner 2 comes first because its 10:00 message is newer than partner 3's 09:00 one.
    ASSERT_EQ(model.Conversations()[0].partnerId, 2);

    // From partner 3, not shown: to the front, unread.
    Event(Pushed(7, 3, 1, "new from 3", 1));
    auto list = model.Conversations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].partnerId, 3);
    EXPECT_FALSE(list[0].read);
    EXPECT_EQ(list[0].messages.back().text, "new from 3");
    EXPECT_EQ(list[0].messages.back().id, 7);

    // From a new partner: a new conversation at the front.
    Event(Pushed(8, 5, 1, "hello", 1));
    list = model.Conversations();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].partnerId, 5);
    EXPECT_EQ(list[0].partnerName, "user5");
    EXPECT_FALSE(list[0].read);

    // From the partner whose conversation is open and visible: stays read and
    // the panel gets it at once.
    model.SetMessengerVisible(true);
    model.OpenConversation(2, "user2");
    // Opening a visible conversation tells the server that partner 2's messages are being watched.
    EXPECT_EQ(channel.sent.back(), BuildUpdateWatchedState(kMe, 2));
    listener.shown.clear();
    int resetsBefore = listener.resets;
    // A message pushed into the open, visible conversation is shown at once and makes one change
    // that asks for a reset.
    Event(Pushed(9, 2, 1, "while open", 1));
    list = model.Conversations();
    EXPECT_EQ(list[0].partnerId, 2);
    EXPECT_TRUE(list[0].read);
    ASSERT_EQ(listener.shown.size(), 1u);
    EXPECT_EQ(listener.shown[0].messages.back().text, "while open");
    EXPECT_EQ(listener.resets, resetsBefore + 1);

    // Hidden panel: unread again.
    model.SetMessengerVisible(false);
    Event(Pushed(10, 2, 1, "while hidden", 1));
    EXPECT_FALSE(model.Conversations()[0].read);
}

TEST_F(ConversationModelTest, SentMessageShowsAtOnceAndIsConfirmedByTag) {
    SignedIn();
    // Sending is refused while the panel is hidden, while no partner is open, and for empty text.
    // Each refusal returns false.
    EXPECT_FALSE(model.SendChatMessage("hidden panel"));
    model.SetMessengerVisible(true);
    EXPECT_FALSE(model.SendChatMessage("no partner open"));
    model.OpenConversation(4, "user4");
    EXPECT_FALSE(model.SendChatMessage(""));
    ASSERT_TRUE(model.SendChatMessage("héllo"));

    // The tag is the time text of the clock. The message appears at once in a read conversation
    // with status 0 and waits as pending.
    const std::string tag = TimeText(now);
    EXPECT_EQ(channel.sent.back(), BuildSendMessage(kMe, 4, "héllo", tag, now));
    auto c = model.FindConversation(4);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->read);
    EXPECT_EQ(c->partnerName, "user4");
    ASSERT_EQ(c->messages.size(), 1u);
    const Message& m = c->messages[0];
    EXPECT_TRUE(m.mine);
    EXPECT_EQ(m.status, 0);
    EXPECT_EQ(m.tag, now);
    EXPECT_EQ(m.time, now + 60);  // no zone correction: shown in local time like the rest
    EXPECT_EQ(model.PendingCount(), 1u);
    EXPECT_EQ(model.LoadingState(), kLoadingDone);
    EXPECT_EQ(listener.shown.back().messages.size(), 1u);

    // A confirmation with another tag matches nothing.
    Event(StateUpdate("2020-01-01 00:00:00", 1, 77, "2024-05-01 12:00:01"));
    EXPECT_EQ(model.FindConversation(4)->messages[0].status, 0);

    // The matching confirmation sets status, the server's id and the server's time, and removes
    // the pending entry.
    Event(StateUpdate(tag, 1, 77, "2024-05-01 12:00:01"));
    const Message done = model.FindConversation(4)->messages[0];
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.id, 77);
    EXPECT_EQ(done.time, ParseTimeText("2024-05-01 12:00:01"));
    EXPECT_EQ(model.PendingCount(), 0u);

    // Later changes of the confirmed message name it by its id.
    Event(StateUpdate(tag, 2, 77, "2024-05-01 12:00:01"));
    EXPECT_EQ(model.FindConversation(4)->messages[0].status, 2);
    // Id 78 is not the confirmed message's id 77, so the matching tag alone changes nothing and
    // status stays 2.
    Event(StateUpdate(tag, 3, 78, "2024-05-01 12:00:01"));
    EXPECT_EQ(model.FindConversation(4)->messages[0].status, 2);
}

// The server confirms in sending order; messages sent in the same second share
// a tag, so the oldest pending one takes the first confirmation.
TEST_F(ConversationModelTest, TwoMessagesInTheSameSecondAreMatchedOldestPendingFirst) {
    SignedIn();
    model.SetMessengerVisible(true);
    model.OpenConversation(4, "user4");
    // Both sends read the same `now`, so both carry the same tag.
    ASSERT_TRUE(model.SendChatMessage("first"));
    ASSERT_TRUE(model.SendChatMessage("second"));
    const std::string tag = TimeText(now);

    // The first confirmation goes to the older message, index 0. The second is left at status 0
    // until its own confirmation arrives.
    Event(StateUpdate(tag, 1, 501, "2024-05-01 12:00:00"));
    auto c = *model.FindConversation(4);
    EXPECT_EQ(c.messages[0].status, 1);
    EXPECT_EQ(c.messages[0].id, 501);
    EXPECT_EQ(c.messages[1].status, 0);

    Event(StateUpdate(tag, 1, 502, "2024-05-01 12:00:00"));
    c = *model.FindConversation(4);
    EXPECT_EQ(c.messages[1].status, 1);
    EXPECT_EQ(c.messages[1].id, 502);
    EXPECT_EQ(model.PendingCount(), 0u);
}

// Messages written while the server was away are sent after the reconnection;
// the load that follows the sign-in can bring some of them before their
// confirmations. Each still shows once, with its own id.
TEST_F(ConversationModelTest, ALoadRacingTheConfirmationsShowsEachOwnMessageOnce) {
    SignedIn();
    model.SetMessengerVisible(true);
    model.OpenConversation(2, "user2");
    const std::string tag = TimeText(now);
    auto mine = [&](int id, const std::string& text) {
        auto m = Listed(id, 1, 2, text, "2024-05-01 12:00:01", 1);
        m["Tag"] = tag;
        return m;
    };
    auto hello = Listed(1, 2, 1, "hello", "2024-05-01 11:00:00", 1);
    // Three sends share one tag and all wait as pending. The repeated LOGIN that follows starts a
    // reload.
    for (const char* t : {"un", "deux", "trois"}) ASSERT_TRUE(model.SendChatMessage(t));

    Event(R"({"Command":"LOGIN"})");
    // The load already holds "un" and "deux" with the pending tag, and afterwards only one of the
    // three sends is still pending.
    Event(GetMessagesAnswer({hello, mine(2, "un"), mine(3, "deux")}));
    EXPECT_EQ(model.PendingCount(), 1u);
    // Confirmations for ids the load already brought must not duplicate those messages. Id 4 takes
    // the last pending entry, "trois".
    for (int id : {2, 3, 4}) Event(StateUpdate(tag, 1, id, "2024-05-01 12:00:01"));
    EXPECT_EQ(model.PendingCount(), 0u);
    Event(GetMessagesAnswer({hello, mine(2, "un"), mine(3, "deux"), mine(4, "trois")}));

    const auto c = model.FindConversation(2);
    ASSERT_TRUE(c);
    std::vector<std::pair<std::string, int>> shown;
    for (const auto& m : c->messages) shown.emplace_back(m.text, m.id);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, int>>{
                         {"hello", 1}, {"un", 2}, {"deux", 3}, {"trois", 4}}));
}

TEST_F(ConversationModelTest, ALoadRepeatedAfterAReconnectionAddsOnlyWhatIsNew) {
    SignedIn();
    auto a = Listed(1, 2, 1, "a", "2024-05-01 10:00:00", 1);
    auto b = Listed(2, 1, 2, "b", "2024-05-01 10:01:00", 1);
    // After the first load, a repeated LOGIN brings a second load in which b's state has become 2
    // and a new message c appears.
    Event(GetMessagesAnswer({a, b}));
    Event(R"({"Command":"LOGIN"})");
    b["State"] = "2";
    Event(GetMessagesAnswer({a, b, Listed(3, 2, 1, "c", "2024-05-01 10:02:00", 1)}));
    auto list = model.Conversations();
    ASSERT_EQ(list.size(), 1u);
    // a and b are not added twice: b's status is updated and only c is appended, making three
    // messages.
    ASSERT_EQ(list[0].messages.size(), 3u);
    EXPECT_EQ(list[0].messages[1].status, 2);
    EXPECT_EQ(list[0].messages[2].text, "c");
}

// After a reconnection the pushes of a partner's later messages can arrive
// between the sign-in and the answer to the load that brings an earlier one
// of the same second; the earlier one still shows first.
TEST_F(ConversationModelTest, ALoadedMessageGoesBeforeLaterOnesOfItsSecondPushedMeanwhile) {
    SignedIn();
    const std::string t = "2024-05-01 10:00:00";
    auto hello = Listed(1, 2, 1, "hello", "2024-05-01 09:59:00", 1);
    Event(GetMessagesAnswer({hello}));
    Event(R"({"Command":"LOGIN"})");
    // Both pushes carry 10:00:00, the same second as "un", which only the next load brings.
    Event(Pushed(3, 2, 1, "deux", 1));
    Event(Pushed(4, 2, 1, "trois", 1));
    Event(GetMessagesAnswer({hello, Listed(2, 2, 1, "un", t, 1), Listed(3, 2, 1, "deux", t, 1),
                             Listed(4, 2, 1, "trois", t, 1),
                             Listed(5, 2, 1, "quatre", "2024-05-01 10:00:01", 1)}));
    const auto c = model.FindConversation(2);
    ASSERT_TRUE(c);
    std::vector<std::string> texts;
    for (const auto& m : c->messages) texts.push_back(m.text);
    // "un" goes before the pushed "deux" and "trois" of its second, and "quatre" at 10:00:01 goes
    // after them.
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "un", "deux", "trois", "quatre"}));
}

TEST_F(ConversationModelTest, MalformedInputChangesNothingAndNeverCrashes) {
    SignedIn();
    Event(GetMessagesAnswer({Listed(1, 2, 1, "keep", "2024-05-01 10:00:00", 3)}));
    const auto before = model.Conversations();
    // Each text is not an object, lacks "Data", or has "Data" or its members of the wrong type.
    // None of them may change the conversation.
    const char* texts[] = {
        "",
        "not json",
        "[1,2,3]",
        "\"GET_MESSAGES\"",
        R"({"Command":5})",
        R"({"Command":"SEND_MESSAGE"})",
        R"({"Command":"SEND_MESSAGE","Data":"x"})",
        R"({"Command":"SEND_MESSAGE","Data":{"Message":[1]}})",
        R"({"Command":"UPDATE_MESSAGE_STATE","Data":[]})",
        R"({"Command":"UPDATE_MESSAGE_STATE"})",
        R"({"Command":"UPDATE_WATCHED_STATE","Data":{"FromUserId":"2"}})",
        R"({"Command":"SOMETHING_NEW"})",
    };
    for (const char* t : texts) model.OnMessagingEvent(0, t);
    // A null text with wParam 0 is ignored as well.
    model.OnMessagingEvent(0, nullptr);
    auto after = model.Conversations();
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after[0].messages.size(), before[0].messages.size());
    EXPECT_EQ(after[0].read, before[0].read);

    // A message whose members have the wrong types keeps the defaults.
    Event(GetMessagesAnswer({Json::Value(5), [] {
                                 Json::Value m;
                                 m["MessageId"] = "abc";
                                 m["State"] = Json::Value(Json::objectValue);
                                 m["FromUser"] = "nobody";
                                 m["ToUser"] = Json::Value(Json::arrayValue);
                                 m["Time"] = 12;
                                 m["Message"] = Json::Value(true);
                                 return m;
                             }()}));
    // A sender and receiver that are not objects give partner -1. The other fields fall back to
    // -1, 0, 0 and an empty text.
    auto odd = model.FindConversation(-1);
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->messages[0].id, -1);
    EXPECT_EQ(odd->messages[0].status, 0);
    EXPECT_EQ(odd->messages[0].time, 0);
    EXPECT_EQ(odd->messages[0].text, "");
}

TEST_F(ConversationModelTest, SigningOutForgetsEverything) {
    SignedIn();
    Event(GetMessagesAnswer({Listed(1, 2, 1, "a", "2024-05-01 10:00:00", 1)}));
    // Signing out sends the logout and clears the sign-in command, so a reconnection does not sign
    // in again. It also drops the conversations and returns loading to idle.
    model.SignOut();
    EXPECT_EQ(channel.sent.back(), BuildLogout());
    EXPECT_TRUE(channel.signIn.empty());
    EXPECT_TRUE(model.Conversations().empty());
    EXPECT_FALSE(model.MessagingSignedIn());
    EXPECT_EQ(model.LoadingState(), kLoadingIdle);
    // A push after sign-out is ignored.
    Event(Pushed(2, 2, 1, "after sign-out", 1));
    EXPECT_TRUE(model.Conversations().empty());
}

TEST_F(ConversationModelTest, RemovingMessagesKeepsEachPendingConfirmationOnItsMessage) {
    SignedIn();
    model.SetMessengerVisible(true);
    // Two partners, each with unconfirmed own messages of distinct tags.
    auto send = [&](int partner, const std::string& text) {
        model.OpenConversation(partner, QString::fromStdString("user" + std::to_string(partner)));
        // The clock moves 1 s before each send, so every message gets its own tag. The helper
        // returns that tag.
        now += 1;
        EXPECT_TRUE(model.SendChatMessage(text));
        return TimeText(now);
    };
    // Partner 2 ends up with a1, a2 and a3 at indexes 0, 1 and 2. Partner 3 has b1.
    const std::string a1 = send(2, "a1");
    const std::string b1 = send(3, "b1");
    const std::string a2 = send(2, "a2");
    const std::string a3 = send(2, "a3");
    ASSERT_EQ(model.PendingCount(), 4u);

    // a2 goes; the others' confirmations still find their messages.
    const std::optional<Message> removed = model.RemoveMessage(2, 1);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->text, "a2");
    EXPECT_EQ(model.PendingCount(), 3u);
    EXPECT_FALSE(model.RemoveMessage(2, 5));
    EXPECT_FALSE(model.RemoveMessage(99, 0));

    struct Case {
        std::string tag;
        int id;
        int partner;
        std::size_t index;
    } cases[] = {{a3, 13, 2, 1}, {b1, 21, 3, 0}, {a1, 11, 2, 0}};
    for (const Case& c : cases) {
        Event(StateUpdate(c.tag, 1, c.id, "2024-05-01 12:30:00"));
        const std::optional<conversation> conv = model.FindConversation(c.partner);
        ASSERT_TRUE(conv);
        ASSERT_LT(c.index, conv->messages.size());
        EXPECT_EQ(conv->messages[c.index].id, c.id) << c.tag;
        EXPECT_EQ(conv->messages[c.index].status, 1) << c.tag;
    }
    EXPECT_EQ(model.PendingCount(), 0u);
    // The removed message's confirmation finds nothing.
    Event(StateUpdate(a2, 1, 12, "2024-05-01 12:30:00"));
    EXPECT_EQ(model.FindConversation(2)->messages.size(), 2u);

    // A removed conversation takes its pending entries with it.
    send(3, "b2");
    EXPECT_EQ(model.PendingCount(), 1u);
    EXPECT_TRUE(model.RemoveConversation(3));
    EXPECT_FALSE(model.RemoveConversation(3));
    EXPECT_EQ(model.PendingCount(), 0u);
}

}  // namespace
}  // namespace tvx
