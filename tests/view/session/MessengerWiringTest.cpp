// The messenger as wired into the view and its service side, against a fake
// service and a recording messaging channel: "Send Message" on a stream row
// is refused until the messaging service acknowledged the sign-in, then opens
// the owner's conversation; the send button sends the box's text; deleting
// the conversation asks the service; signing out closes it all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <algorithm>

#include "panels/channels/ChannelsPage.h"
#include "panels/messenger/MessengerPage.h"
#include "platform/PopupMenu.h"
#include "platform/SecretStore.h"
#include "platform/json/JsonText.h"
#include "service/FakeService.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {
namespace {

// Appends each command string handed to Send onto a vector owned by the test, so the test can
// parse what the messenger queued without any network. Only a reference is kept, so the vector
// must outlive every channel made from it.
class Recorder : public CommandChannel {
public:
    explicit Recorder(std::vector<std::string>& log) : log_(log) {}
    void Send(std::string command) override { log_.push_back(std::move(command)); }

private:
    std::vector<std::string>& log_;
};

// One signed-in session throughout. A Live search yields one row owned by user 3, a hook answers
// that row's context menu, and the outcome depends on whether the LOGIN and GET_MESSAGES events
// have reached the service side yet.
TEST(MessengerWiring, SendMessageOnAStreamRowOpensTheOwnersConversation) {
    test::FakeService fake;
    fake.OnJson("/config/get_tarvox_config.php",
                R"({"config":{"":"ws://127.0.0.1:9911","version":"1.60"}})");
    // The signed-in account is user 7 with token tok7; the pushed message further down is
    // addressed to this id.
    fake.OnJson("/pelmora/user/login.php",
                R"({"Result":"Succesed","User":{"UserId":"7","Token":"tok7","Nickname":"Ann",)"
                R"("Email":"ann@example.org","Type":0}})");
    // Sign-in completes with an answer that carries no stream lists.
    fake.OnJson("/pelmora/stream_v2/get_streams.php", R"({"Result":"Succesed"})");
    fake.OnJson("/pelmora/stream_v2/search_streams.php",
                R"({"Result":"Succesed","Streams":[{"SongId":"5","Name":"Rock Radio",)"
                R"("URL":"http://127.0.0.1/rock","Code":"rock001","UserId":3,)"
                R"("UserName":"Rocco"}]})");
    // Answered with success so that the delete request can be counted and its ToUserId read at the
    // end.
    fake.OnJson("/pelmora/message/delete_conversation_by_user.php", R"({"Result":"Succesed"})");
    test::InstallMessageBoxRecorder();
    test::ClearMessageBoxes();
    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets = SecretStore::Open(*vf.store, false);
    ServiceAddresses a;
    a.serviceUrl = a.configUrl = fake.Url();
    std::vector<std::string> sent;
    auto answers = std::make_unique<ServiceAnswers>(*vf.view, *vf.store, *secrets, a);
    // Every messaging connection the service side makes is a Recorder on `sent`, which is why the
    // SEND_MESSAGE and UPDATE_WATCHED_STATE checks below read that vector.
    answers->SetMessagingFactory(
        [&](MessageTarget*, const std::string&, int) { return std::make_unique<Recorder>(sent); });
    vf.view->SetService(answers.get());
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    const std::string form = R"({"pass":"pw","user":"ann@example.org"})";
    // Delivered synchronously, as the sign-in form does; the wait below covers the login request
    // that the service side then makes.
    SendMessage(answers.get(), WM_SIGNIN_RESULT, 0, PointerParam(form.c_str()));
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));

    // A Live row of Rocco's.
    vf.view->State().selectedTab = SideTab::Menu;
    // Lays the view out for the Menu tab before the channel page's search box rect is used for a
    // click.
    vf.view->ControlsChanged();
    ChannelsPage& channels = vf.view->Channels();
    channels.SelectTab(ChannelLists::kLiveTab);
    channels.MousePress(channels.SearchBox().TextRect().center());
    channels.Text(QStringLiteral("rock"));
    channels.Key(Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return channels.Lists().CountShown() == 1; }));
    // A point 100 px right of the list's left edge and 30 px below its top, meant to fall on the
    // single row shown.
    const QPointF row(channels.ListRect().left() + 100, channels.ListRect().top() + 30);
    // The hook returns a fixed entry for menu 350 and 0 for any other menu. The previous hook is
    // kept in `before` and put back once the menu is no longer needed.
    PopupMenuHook before = SetPopupMenuHook([](QWidget*, int menuId, const std::vector<PopupEntry>&,
                                               QPoint) { return menuId == 350 ? 32863 : 0; });
    auto sendMessageFromRow = [&] {
        // A right press and release on the row opens its popup menu, which the hook answers at
        // once.
        vf.Mouse(QEvent::MouseButtonPress, row, Qt::RightButton);
        vf.Mouse(QEvent::MouseButtonRelease, row, Qt::RightButton);
    };

    // Signed in, but the messaging service has not acknowledged it yet.
    sendMessageFromRow();
    // Signed in to the HTTP service but not yet acknowledged by the messaging service: the choice
    // yields this box and the Menu tab stays selected.
    ASSERT_EQ(test::RecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(test::RecordedMessageBoxes()[0].text, "Please sign in to send message!");
    EXPECT_EQ(test::RecordedMessageBoxes()[0].title, "Send Message");
    EXPECT_EQ(vf.view->State().selectedTab, SideTab::Menu);

    const std::string login = R"({"Command":"LOGIN"})";
    // Delivered as the messaging connection delivers them: LOGIN acknowledges the sign-in and an
    // empty GET_MESSAGES finishes loading the Inbox. After both, the same menu choice opens the
    // conversation instead.
    SendMessage(answers.get(), WM_MESSAGING_EVENT, 0, PointerParam(login.c_str()));
    const std::string loaded = R"({"Command":"GET_MESSAGES","Data":{"Messages":[]}})";
    SendMessage(answers.get(), WM_MESSAGING_EVENT, 0, PointerParam(loaded.c_str()));
    sendMessageFromRow();
    // Still one box: the second attempt added none.
    EXPECT_EQ(test::RecordedMessageBoxes().size(), 1u);
    MessengerPage& messenger = vf.view->Messenger();
    EXPECT_EQ(vf.view->State().selectedTab, SideTab::Messenger);
    ASSERT_TRUE(messenger.ConversationOpen());
    // The partner id and name come from the row's UserId 3 and UserName.
    EXPECT_EQ(messenger.Panel().PartnerId(), 3);
    EXPECT_EQ(messenger.Panel().Shown().partnerName, "Rocco");
    SetPopupMenuHook(before);

    // Typed, then the send button.
    const ImageButton* send = vf.view->Buttons().Find(button::kSend);
    ASSERT_TRUE(send && send->Visible());
    // The section's top before typing, so the test can show it moving upward as the text grows.
    const double sectionTop = vf.view->Layout().messageInputSection.top();
    vf.Click(messenger.Input().Rect().center());
    // Sixty key presses with key code 0 and the character as text; that is enough text for the
    // input section to grow, moving its top upward.
    for (QChar c : QString(60, QLatin1Char('w'))) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(vf.view.get(), &key);
    }
    // The section grew with the text, and the button moved with it.
    EXPECT_LT(vf.view->Layout().messageInputSection.top(), sectionTop);
    // The section's top equals the input box's top, and the send button rect equals the layout's,
    // so the button moves with the section.
    EXPECT_DOUBLE_EQ(vf.view->Layout().messageInputSection.top(), messenger.Input().Rect().top());
    EXPECT_EQ(send->Rect(), vf.view->Layout().sendButton);
    vf.Click(send->Rect().center());
    std::vector<Json::Value> messages;
    // `sent` also holds SESSION_START, LOGIN and other commands; only SEND_MESSAGE ones are kept
    // here.
    for (const std::string& s : sent)
        if (auto v = ParseJsonText(s); v && JsonText(*v, "Command") == "SEND_MESSAGE")
            messages.push_back(*v);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(JsonText(messages[0]["Data"], "ToUserId"), "3");
    // All 60 characters go in one message, addressed by the partner's id as a string.
    EXPECT_EQ(JsonText(messages[0]["Data"], "Message"), std::string(60, 'w'));
    EXPECT_TRUE(messenger.Input().Text().isEmpty());
    // Sending empties the box, and the section goes back to its height before typing.
    EXPECT_DOUBLE_EQ(vf.view->Layout().messageInputSection.top(), sectionTop);
    // Input methods write into the box (compose, dead keys, CJK).
    vf.Click(messenger.Input().Rect().center());
    // Clicking the box enables input methods on the view, so committed composition text reaches
    // the box.
    EXPECT_TRUE(vf.view->testAttribute(Qt::WA_InputMethodEnabled));
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("ça 好"));
    // A commit with no preedit inserts the text as typed, non-ASCII characters included.
    QApplication::sendEvent(vf.view.get(), &composed);
    EXPECT_EQ(messenger.Input().Text(), QStringLiteral("ça 好"));

    // A message of Rocco's while another tab shows stays unread until the
    // messenger shows again.
    auto watched = [&] {
        // Counts UPDATE_WATCHED_STATE commands; comparing before and after shows how many read
        // marks were sent.
        return std::count_if(sent.begin(), sent.end(), [](const std::string& c) {
            auto v = ParseJsonText(c);
            return v && JsonText(*v, "Command") == "UPDATE_WATCHED_STATE";
        });
    };
    const auto watchedBefore = watched();
    // With the search tab showing, the pushed message arrives while the messenger is not visible.
    vf.view->ButtonClick(button::kSearchTab);
    const std::string pushed =
        R"({"Command":"SEND_MESSAGE","Data":{"Message":{"MessageId":90,"Message":"yo",)"
        R"("Time":"2024-05-01 10:00:00","State":1,"Tag":"2024-05-01 10:00:00",)"
        R"("FromUser":{"UserId":"3","Nickname":"Rocco"},"ToUser":{"UserId":"7"}}}})";
    // From user 3 to user 7, the signed-in account, so it belongs to the conversation with partner
    // 3.
    SendMessage(answers.get(), WM_MESSAGING_EVENT, 0, PointerParam(pushed.c_str()));
    EXPECT_FALSE(answers->Conversations().FindConversation(3)->read);
    vf.view->ButtonClick(button::kMessengerTab);
    // Showing the messenger again marks the conversation read and sends exactly one watched-state
    // update.
    EXPECT_TRUE(answers->Conversations().FindConversation(3)->read);
    EXPECT_EQ(watched(), watchedBefore + 1);
    EXPECT_EQ(messenger.Panel().Shown().messages.back().text, "yo");

    // Delete from the Inbox: the request names the partner; the row goes.
    messenger.CloseConversation();
    // Closing the conversation hides the send button.
    EXPECT_FALSE(send->Visible());
    ASSERT_EQ(messenger.List().Rows().size(), 1u);
    vf.Click(messenger.List().RowRect(0).center());
    // With the Inbox row selected, Delete removes the row at once; the HTTP request follows
    // asynchronously, hence the wait below.
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(vf.view.get(), &del);
    EXPECT_TRUE(messenger.List().Rows().empty());
    ASSERT_TRUE(test::WaitFor([&] {
        return fake.HitsFor("/pelmora/message/delete_conversation_by_user.php").size() == 1;
    }));
    EXPECT_EQ(fake.HitsFor("/pelmora/message/delete_conversation_by_user.php")[0].Param("ToUserId"),
              "3");

    // Signing out: the Inbox asks for a sign-in again.
    messenger.OpenConversation(3, QStringLiteral("Rocco"));
    // Signing out while a conversation is open closes it and puts the sign-in prompt into the
    // Inbox status.
    answers->SignOut();
    EXPECT_FALSE(messenger.ConversationOpen());
    EXPECT_EQ(messenger.List().StatusText(), "Please sign in to see your messages!");
    // The view lets go of the service side before that object is destroyed.
    vf.view->SetService(nullptr);
    answers.reset();
    SetMessageBoxHook({});
}

}  // namespace
}  // namespace tvx
