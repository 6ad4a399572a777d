// The messenger page on its own: a conversation model with a recording
// command channel and a fixed clock, the page as the model's listener, and
// the page's hooks recorded. What the Inbox says in each loading state, where
// the bubbles sit, the status under own messages, sending, deleting and the
// notification of a new message.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "assets/ViewAssets.h"
#include "messaging/Conversations.h"
#include "messaging/MessagingProtocol.h"
#include "panels/PopupMenus.h"
#include "panels/messenger/MessengerPage.h"
#include "platform/text/TextFormat.h"

namespace tvx {
namespace {

using namespace messaging;

// Each test gets a ConversationModel wired to a FakeChannel and to a clock that reads the
// fixture's now, with a MessengerPage attached as its listener. The page's hooks write into
// fixture fields, so tests can change self or active between steps and see the effect on the next
// call. Server traffic is simulated by feeding JSON text to OnMessagingEvent through helpers that
// build the events. User input goes through the page's mouse, key, text and paste entry points.
// Tests then check the page's list and panel geometry, the commands the channel recorded and what
// the hooks collected. kMe's id "1" is the same id as self and as the recipient in Pushed.
const Credentials kMe{"1", "secret"};
constexpr int kPartner = 7;

class FakeChannel : public CommandChannel {
public:
    // Keeps every command as raw text in send order; nothing is parsed until Named is called.
    void Send(std::string command) override { sent.push_back(std::move(command)); }
    // Parses each recorded command and keeps those whose Command field equals name, in send order;
    // a command whose parse yields nothing is skipped, so an empty result can mean either nothing
    // was sent or nothing parsed.
    std::vector<Json::Value> Named(const std::string& name) const {
        std::vector<Json::Value> out;
        for (const auto& s : sent)
            if (auto v = ParseJsonText(s); v && JsonScalarText(*v, "Command", "") == name)
                out.push_back(*v);
        return out;
    }
    std::vector<std::string> sent;
};

// The id goes out as a string and the nickname is "user" plus the id, which is why partner 7
// appears as "user7" in the list rows and in notifications.
Json::Value UserJson(int id) {
    Json::Value u;
    u["UserId"] = std::to_string(id);
    u["Nickname"] = "user" + std::to_string(id);
    return u;
}

// Tag is given the same text as Time, so each built message carries its own time as its tag.
Json::Value MessageJson(int id, int from, int to, const std::string& text, const std::string& time,
                        int state) {
    Json::Value m;
    m["MessageId"] = id;
    m["Message"] = text;
    m["Time"] = time;
    m["State"] = state;
    m["Tag"] = time;
    m["FromUser"] = UserJson(from);
    m["ToUser"] = UserJson(to);
    return m;
}

// Messages is set to an explicit empty array first, so an empty vector still sends an array rather
// than no field at all; that is the load that leads to "No message!".
std::string Loaded(const std::vector<Json::Value>& messages) {
    Json::Value v;
    v["Command"] = "GET_MESSAGES";
    v["Data"]["Messages"] = Json::Value(Json::arrayValue);
    for (const auto& m : messages) v["Data"]["Messages"].append(m);
    return ToCompactJson(v);
}

// Always from kPartner to user 1, the signed-in id, with state 1; only the id, text and time vary.
std::string Pushed(int id, const std::string& text, const std::string& time) {
    Json::Value v;
    v["Command"] = "SEND_MESSAGE";
    v["Data"]["Message"] = MessageJson(id, kPartner, 1, text, time, 1);
    return ToCompactJson(v);
}

// The tag is the send time turned into text by TimeText; tests pass the value now had when the
// message was sent, so the model can match this to its pending message by tag, and the MessageId
// becomes the bubble's server id.
std::string Confirmed(std::int64_t tag, int id, int state) {
    Json::Value v;
    v["Command"] = "UPDATE_MESSAGE_STATE";
    v["Data"]["Tag"] = TimeText(static_cast<std::time_t>(tag));
    v["Data"]["State"] = state;
    v["Data"]["MessageId"] = id;
    v["Data"]["Time"] = "2024-05-01 12:00:30";
    return ToCompactJson(v);
}

class MessengerPageTest : public ::testing::Test {
protected:
    // The text clock is set before anything is built, and the model's channel and clock are set
    // before Attach, so the page is attached to a fully wired model.
    MessengerPageTest() {
        TextClock clock;
        clock.year = 2024;
        clock.month = 5;
        clock.day = 2;  // "today" is the day after most messages here
        SetTextClock(clock);
        MessengerPage::Hooks hooks;
        hooks.selfId = [this] { return self; };
        hooks.deleteConversation = [this](int id) { deletedConversations.push_back(id); };
        hooks.deleteMessage = [this](int id) { deletedMessages.push_back(id); };
        hooks.windowActive = [this] { return active; };
        hooks.notify = [this](const QString& s, const QString& b) {
            notes.push_back(s + QStringLiteral(": ") + b);
        };
        hooks.relayout = [this] { ++relayouts; };
        page = std::make_unique<MessengerPage>(std::move(hooks));
        page->SetRect(kPanel);
        model.SetChannel(&channel);
        model.SetClock([this] { return now; });
        page->Attach(&model);
    }
    // Detaches the page in the destructor body, which runs before any member is destroyed.
    ~MessengerPageTest() override { page->Attach(nullptr); }

    // Passes 0 as the first argument with the text; the failure case in the Inbox test passes 1
    // with a null pointer instead.
    void Event(const std::string& text) { model.OnMessagingEvent(0, text.c_str()); }
    // Signs in, acknowledges the login, then delivers the initial GET_MESSAGES load, so the list
    // is populated when it returns.
    void SignIn(const std::vector<Json::Value>& messages = {}) {
        model.SignIn(kMe);
        Event(R"({"Command":"LOGIN"})");
        Event(Loaded(messages));
    }
    // Clicks the centre of the input box first so it takes focus; Text on an unfocused box is not
    // relied on.
    void Type(const QString& text) {
        page->MousePress(page->Input().Rect().center());
        page->Text(text);
    }
    const std::vector<Message>& Shown() const { return page->Panel().Shown().messages; }

    // A panel 300 px wide and 621 px tall; later tests resize it to check the paste limit.
    const QRectF kPanel{QPointF(1, 98), QPointF(301, 719)};
    FakeChannel channel;
    ConversationModel model;
    // The model's clock; tests advance it to give sent messages distinct tags.
    std::time_t now = ParseTimeText("2024-05-01 12:00:00");
    std::unique_ptr<MessengerPage> page;
    std::string self = "1";
    bool active = true;
    // Counts relayout hook calls, so a test can check that the box growing asked for a new layout.
    int relayouts = 0;
    std::vector<int> deletedConversations, deletedMessages;
    std::vector<QString> notes;
};

// Walks through the Inbox states in order: signed out, loading, load failure, empty, one row, and
// signed out again.
TEST_F(MessengerPageTest, TheInboxSaysWhatIsLoading) {
    const ConversationList& list = page->List();
    EXPECT_EQ(list.StatusText(), "Please sign in to see your messages!");
    model.SignIn(kMe);
    Event(R"({"Command":"LOGIN"})");
    EXPECT_EQ(list.StatusText(), "Your messages are loading...");
    // A failure event with no text replaces the loading text; the load that follows still
    // succeeds.
    model.OnMessagingEvent(1, nullptr);
    EXPECT_EQ(list.StatusText(), "Loading your message fail!\nPlease check your connection.");
    Event(Loaded({}));
    EXPECT_EQ(list.StatusText(), "No message!");
    // A pushed message with no prior conversation creates the row. Its time reads "Yesterday"
    // because the text clock is set one day after the message, and the row starts unread.
    Event(Pushed(5, "hi", "2024-05-01 09:00:00"));
    EXPECT_EQ(list.StatusText(), "");
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].name, "user7");
    EXPECT_EQ(list.Rows()[0].time, "Yesterday");
    EXPECT_FALSE(list.Rows()[0].read);
    // Signing out empties the list.
    model.SignOut();
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_EQ(list.StatusText(), "Please sign in to see your messages!");
}

// The dot is checked by painting the page into a 1280x720 image and sampling one pixel 20 px in
// from the row's right edge at its vertical centre.
TEST_F(MessengerPageTest, AnUnreadRowShowsItsDotAndOpeningItReadsIt) {
    SignIn({MessageJson(5, kPartner, 1, "hi", "2024-05-01 11:00:00", 1)});
    ASSERT_EQ(page->List().Rows().size(), 1u);
    const QRectF row = page->List().RowRect(0);
    ViewAssets assets;
    auto dotPixel = [&] {
        QImage image(1280, 720, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        page->Paint(p, assets);
        p.end();
        return image.pixel(
            QPoint(static_cast<int>(row.right() - 20), static_cast<int>(row.center().y())));
    };
    EXPECT_EQ(QColor(dotPixel()).blue(), 0xE7) << "the unread dot";

    // Down moves to the first row and Return opens it. Opening marks the conversation read and
    // sends exactly one UPDATE_WATCHED_STATE command.
    page->Key(Qt::Key_Down);
    EXPECT_TRUE(page->Key(Qt::Key_Return));
    EXPECT_TRUE(page->ConversationOpen());
    EXPECT_TRUE(model.FindConversation(kPartner)->read);
    EXPECT_EQ(channel.Named("UPDATE_WATCHED_STATE").size(), 1u);
    ASSERT_EQ(Shown().size(), 1u);
    // A bubble's height is the measured text height plus 13.
    EXPECT_EQ(Shown()[0].height, MeasureMessageText(QStringLiteral("hi")) + 13);
    page->CloseConversation();
    EXPECT_TRUE(page->List().Rows()[0].read);
    EXPECT_NE(QColor(dotPixel()).blue(), 0xE7) << "no dot once read";
}

TEST_F(MessengerPageTest, ShortMessagesSitAtTheBottomAndOverflowKeepsTheEndInSight) {
    SignIn({MessageJson(1, kPartner, 1, "one", "2024-05-01 10:00:00", 3),
            MessageJson(2, 1, kPartner, "two", "2024-05-01 10:01:00", 2),
            MessageJson(3, kPartner, 1, "three", "2024-05-01 10:02:00", 3)});
    page->OpenConversation(kPartner, QStringLiteral("user7"));
    const MessengerPanel& panel = page->Panel();
    const QRectF area = panel.ListArea();
    ASSERT_EQ(Shown().size(), 3u);
    std::vector<double> tops = panel.TextTops();
    EXPECT_FALSE(panel.Overflows());
    EXPECT_TRUE(panel.ThumbRect().isEmpty());
    // Without overflow the content is bottom-aligned: the first text top sits at the area's bottom
    // minus the total content height.
    EXPECT_DOUBLE_EQ(tops[0], area.top() + area.height() - panel.Content());
    for (std::size_t i = 1; i < tops.size(); ++i)
        EXPECT_DOUBLE_EQ(tops[i], tops[i - 1] + Shown()[i - 1].height + 35);
    // The last status line ends 16 px above the input section.
    EXPECT_DOUBLE_EQ(tops.back() + Shown().back().height + 19, area.bottom() - 16);
    // Own on the right, the partner's on the left.
    EXPECT_DOUBLE_EQ(panel.BubbleRect(1).right(), area.right() - 10);
    // Message 1 is own (from user 1) and sits 10 px in from the right; messages 0 and 2 are the
    // partner's and sit 8 px in from the left.
    EXPECT_DOUBLE_EQ(panel.BubbleRect(0).left(), area.left() + 8);

    // Pushes messages until the panel overflows; the cap of 200 stops the loop if overflow never
    // comes.
    int pushed = 10;
    while (!panel.Overflows()) {
        ASSERT_LT(pushed, 200);
        Event(Pushed(pushed++, "more", "2024-05-01 11:00:00"));
    }
    EXPECT_FALSE(panel.ThumbRect().isEmpty());
    // Once the scrollbar appears, the right edge moves to 13 px in from the area's right.
    EXPECT_DOUBLE_EQ(panel.RightEdge(), area.right() - 13);
    tops = panel.TextTops();
    EXPECT_DOUBLE_EQ(tops.back() + Shown().back().height + 19, area.bottom() - 16);
    // When overflowing, the first top is the area's top plus 5 minus the scroll offset.
    EXPECT_DOUBLE_EQ(tops.front(), area.top() + 5 - panel.Scroll().Offset());
    // Stays at the end as more arrive, and the conversation stays read.
    Event(Pushed(pushed++, "and more", "2024-05-01 11:00:00"));
    tops = panel.TextTops();
    EXPECT_DOUBLE_EQ(tops.back() + Shown().back().height + 19, area.bottom() - 16);
    EXPECT_TRUE(model.FindConversation(kPartner)->read);
    // The wheel scrolls half the area's height a notch.
    while (panel.Scroll().Offset() < area.height()) {
        // This loop pushes until the offset exceeds one area height, so a half-area wheel step up
        // cannot clamp at zero.
        ASSERT_LT(pushed, 400);
        Event(Pushed(pushed++, "more", "2024-05-01 11:00:00"));
    }
    // Wheel +120 scrolls up by half the area height, truncated to int; for example, a 500 px area
    // moves 250 px. Wheel -120 returns to the end.
    const int end = panel.Scroll().Offset();
    page->Wheel(area.center(), 120);
    EXPECT_EQ(panel.Scroll().Offset(), end - static_cast<int>(area.height() / 2));
    page->Wheel(area.center(), -120);
    EXPECT_EQ(panel.Scroll().Offset(), end);
}

// States 1 and 3 both read "Sent", state 2 reads "Delivered" and state 0 reads "Sending..." with
// no time.
TEST_F(MessengerPageTest, OwnMessagesShowTheirState) {
    const std::int64_t t = ParseTimeText("2024-05-01 09:30:00");
    const QString time = QString::fromStdString(MessageTime(t));
    struct Case {
        int status;
        QString text;
    } cases[] = {
        {0, "Sending..."}, {1, "Sent, " + time}, {2, "Delivered, " + time}, {3, "Sent, " + time}};
    for (const Case& c : cases) {
        Message m;
        m.mine = true;
        m.time = t;
        m.status = c.status;
        EXPECT_EQ(MessengerPanel::StatusText(m), c.text) << c.status;
    }
}

// With self "1", conversation 1 is with oneself: Return is consumed but no command goes out and
// the draft stays in the box.
TEST_F(MessengerPageTest, EnterSendsToThePartnerAndNeverToOneself) {
    SignIn();
    // To oneself: nothing goes, the text stays.
    page->OpenConversation(1, QStringLiteral("me"));
    Type(QStringLiteral("note"));
    EXPECT_TRUE(page->Key(Qt::Key_Return));
    EXPECT_TRUE(channel.Named("SEND_MESSAGE").empty());
    EXPECT_EQ(page->Input().Text(), "note");
    // Back in the Inbox the draft goes: it never reaches another partner.
    page->CloseConversation();
    // Closing the conversation clears the draft.
    EXPECT_TRUE(page->Input().Text().isEmpty());

    page->OpenConversation(kPartner, QStringLiteral("user7"));
    Type(QStringLiteral("hello"));
    page->Key(Qt::Key_Return);
    // ToUserId goes out as the string "7". The box empties and a "Sending..." bubble appears at
    // once.
    const auto sent = channel.Named("SEND_MESSAGE");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(JsonScalarText(sent[0]["Data"], "Message", ""), "hello");
    EXPECT_EQ(JsonScalarText(sent[0]["Data"], "ToUserId", ""), "7");
    EXPECT_TRUE(page->Input().Text().isEmpty());
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(MessengerPanel::StatusText(Shown()[0]), "Sending...");
    // An empty box sends nothing.
    page->Key(Qt::Key_Return);
    // A second Return on the now-empty box sends nothing more.
    EXPECT_EQ(channel.Named("SEND_MESSAGE").size(), 1u);

    // Confirmed while the page is away: shown once it is back.
    page->SetShown(false);
    // now has not changed since the send, so this confirmation's tag matches the pending bubble.
    // While the page is hidden its status stays as it was; SetShown(true) brings in the server id
    // 41 and the "Sent" status.
    Event(Confirmed(now, 41, 1));
    EXPECT_EQ(MessengerPanel::StatusText(Shown()[0]), "Sending...");
    page->SetShown(true);
    EXPECT_TRUE(MessengerPanel::StatusText(Shown()[0]).startsWith("Sent, "));
    EXPECT_EQ(Shown()[0].id, 41);
}

// Confirmations are matched by tag, not by the bubble's position, so removing an earlier bubble
// must not shift later ones.
TEST_F(MessengerPageTest, DeletingAMessageKeepsLaterConfirmationsOnTheirBubbles) {
    SignIn();
    page->OpenConversation(kPartner, QStringLiteral("user7"));
    const std::time_t first = now;
    Type(QStringLiteral("first"));
    page->Key(Qt::Key_Return);
    // Advancing the clock by one second gives the two sends distinct tags; with equal tags a
    // confirmation could not tell them apart.
    now += 1;
    const std::time_t second = now;
    Type(QStringLiteral("second"));
    page->Key(Qt::Key_Return);
    ASSERT_EQ(Shown().size(), 2u);

    // The unconfirmed first message goes here only, from its menu.
    ASSERT_EQ(page->BeginContextMenu(page->Panel().BubbleRect(0).center()), popup::kMessage);
    // For a message not yet confirmed, this context command removes the bubble locally only; the
    // deleteMessage hook is not called because there is no server id.
    page->ContextCommand(32873);
    EXPECT_TRUE(deletedMessages.empty());
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, "second");

    // The second's confirmation finds its bubble, now at place 0.
    Event(Confirmed(second, 52, 1));
    // The second's confirmation lands on its bubble even though it moved from place 1 to place 0,
    // and it leaves no pending message.
    EXPECT_EQ(Shown()[0].id, 52);
    EXPECT_EQ(Shown()[0].status, 1);
    EXPECT_EQ(model.PendingCount(), 0u);
    // The first's confirmation, after its deletion, matches nothing.
    Event(Confirmed(first, 51, 1));
    // The first's pending entry went with its deletion, so its late confirmation changes nothing.
    EXPECT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].id, 52);

    // A confirmed message is deleted on the server too (Delete key).
    page->MousePress(page->Panel().BubbleRect(0).center());
    // A click on the bubble selects it, and Delete then passes its server id, 52, to the
    // deleteMessage hook.
    EXPECT_EQ(page->Panel().Selected(), 0);
    EXPECT_TRUE(page->Key(Qt::Key_Delete));
    EXPECT_EQ(deletedMessages, std::vector<int>{52});
    EXPECT_TRUE(Shown().empty());
}

TEST_F(MessengerPageTest, DeletingAConversationRemovesItsRowAtOnce) {
    SignIn({MessageJson(1, kPartner, 1, "one", "2024-05-01 10:00:00", 3),
            MessageJson(2, 9, 1, "other", "2024-05-01 09:00:00", 3)});
    ASSERT_EQ(page->List().Rows().size(), 2u);
    // The row under the menu is kept; the list may change while it is open.
    ASSERT_EQ(page->BeginContextMenu(page->List().RowRect(0).center()), popup::kConversation);
    // This push from user7 arrives while the menu is open. The command below still acts on the
    // partner whose row was under the menu, not on whatever row now sits at place 0.
    Event(Pushed(3, "new", "2024-05-01 11:00:00"));  // from user7 again
    // Removes the row and its model conversation at once, as well as calling the
    // deleteConversation hook.
    page->ContextCommand(32872);
    EXPECT_EQ(deletedConversations, std::vector<int>{kPartner});
    ASSERT_EQ(page->List().Rows().size(), 1u);
    EXPECT_EQ(page->List().Rows()[0].partnerId, 9);
    EXPECT_FALSE(model.FindConversation(kPartner));

    // The open conversation closes when it is deleted, and its unconfirmed
    // messages wait for nothing any more.
    page->OpenConversation(9, QStringLiteral("user9"));
    // Sends one message that stays pending because no confirmation follows.
    Type(QStringLiteral("unconfirmed"));
    page->Key(Qt::Key_Return);
    EXPECT_EQ(model.PendingCount(), 1u);
    // Deleting the open conversation drops its pending messages and closes it. With both
    // conversations gone, the Inbox falls back to "No message!".
    page->DeleteConversation(9);
    EXPECT_EQ(model.PendingCount(), 0u);
    EXPECT_EQ(deletedConversations, (std::vector<int>{kPartner, 9}));
    EXPECT_FALSE(page->ConversationOpen());
    EXPECT_EQ(page->List().StatusText(), "No message!");
}

TEST_F(MessengerPageTest, TheBoxGrowsAndAPasteThatWouldFillThePanelIsUndone) {
    SignIn();
    page->OpenConversation(kPartner, QStringLiteral("user7"));
    page->MousePress(page->Input().Rect().center());
    const int oneLine = page->InputHeight();
    const int before = relayouts;
    // 120 characters are too long for one line, so the box grows and asks for a relayout.
    page->Paste(QString(120, QLatin1Char('w')));
    EXPECT_GT(page->InputHeight(), oneLine);
    EXPECT_GT(relayouts, before);
    // The box's top sits 40 px plus its height above the panel's bottom, and the message list ends
    // where the box begins.
    EXPECT_DOUBLE_EQ(page->Input().Rect().top(), kPanel.bottom() - page->InputHeight() - 40);
    EXPECT_DOUBLE_EQ(page->Panel().ListArea().bottom(), page->Input().Rect().top());
    // Typing stops at 401 characters, a paste at 400.
    page->Paste(QString(1000, QLatin1Char('w')));
    // A 1000-character paste is cut to 400 characters.
    EXPECT_EQ(page->Input().Text().size(), 400);
    page->Text(QStringLiteral("xyz"));
    // Of the three typed characters only one is accepted, which stops the box at 401.
    EXPECT_EQ(page->Input().Text().size(), 401);

    // In a short panel the same paste would reach the conversation's top.
    page->Key(Qt::Key_Escape);
    // Escape clears the box, and the height returns to one line.
    EXPECT_TRUE(page->Input().Text().isEmpty());
    // The panel shrinks to 232 px tall, so a 300-character paste would push the box up to the
    // conversation's top.
    page->SetRect(QRectF(QPointF(1, 98), QPointF(301, 330)));
    page->Paste(QString(300, QLatin1Char('w')));
    // The paste is undone completely rather than cut, and the box keeps its one-line height.
    EXPECT_TRUE(page->Input().Text().isEmpty());
    EXPECT_EQ(page->InputHeight(), oneLine);
}

TEST_F(MessengerPageTest, ANewMessageNotifiesOnlyWhileTheWindowIsInactive) {
    SignIn();
    Event(Pushed(1, "seen here", "2024-05-01 11:00:00"));
    EXPECT_TRUE(notes.empty());
    // A push while the window is inactive calls notify with the partner's nickname and the text,
    // joined by ": " in the fixture's hook.
    active = false;
    Event(Pushed(2, "while away", "2024-05-01 11:01:00"));
    EXPECT_EQ(notes, std::vector<QString>{"user7: while away"});
    // Own messages (sent from here) never notify.
    page->OpenConversation(kPartner, QStringLiteral("user7"));
    Type(QStringLiteral("reply"));
    page->Key(Qt::Key_Return);
    // Sending a reply while inactive adds no note.
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(MessengerPageTest, SigningOutClosesTheConversation) {
    SignIn({MessageJson(1, kPartner, 1, "one", "2024-05-01 10:00:00", 3)});
    page->OpenConversation(kPartner, QStringLiteral("user7"));
    Type(QStringLiteral("draft"));
    // The model's conversation is closed before signing out; together these close the page's
    // conversation, unfocus the box, drop the draft and empty the list.
    model.CloseConversation();
    model.SignOut();
    EXPECT_FALSE(page->ConversationOpen());
    EXPECT_FALSE(page->TextBoxFocused());
    EXPECT_TRUE(page->Input().Text().isEmpty());
    EXPECT_TRUE(page->List().Rows().empty());
}

}  // namespace
}  // namespace tvx
