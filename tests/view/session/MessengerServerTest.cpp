// Two players, each a view with its own settings and service side, talk
// through the reference server: the written message reaches the other's
// Inbox as an unread row, opening it reads it, a reply typed and sent with
// Return shows "Sending..." until the server's confirmation turns it into
// "Sent, ...", and deleting the conversation sends its request and removes
// the row.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "panels/messenger/MessengerPage.h"
#include "platform/SecretStore.h"
#include "platform/json/JsonText.h"
#include "service/ServiceRequest.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {
namespace {

using std::chrono::seconds;

// One player: a view, its settings, its service side, signed in.
struct Player {
    Player(const test::ReferenceServer& server, const std::string& name) {
        secrets = SecretStore::Open(*vf.store, false);
        ServiceAddresses a;
        a.serviceUrl = a.configUrl = server.BaseUrl();
        answers = std::make_unique<ServiceAnswers>(*vf.view, *vf.store, *secrets, a);
        answers->SetAnswerSink([this](int kind, bool ok, const Json::Value&, int) {
            answered.push_back({kind, ok});
        });
        vf.view->SetService(answers.get());
        answers->Start();
        vf.view->State().selectedTab = SideTab::Messenger;
        vf.view->ControlsChanged();
        Json::Value form(Json::objectValue);
        form["user"] = name;
        form["email"] = name + "@example.org";
        form["pass"] = "secret " + name;
        json = ToCompactJson(form);
    }
    ~Player() {
        vf.view->SetService(nullptr);
        answers.reset();
    }
    bool SignUp() {
        if (!test::WaitFor([&] { return answers->Configured(); }, seconds(60))) return false;
        SendMessage(answers.get(), WM_REGISTER_RESULT, 0, PointerParam(json.c_str()));
        return test::WaitFor(
            [&] { return answers->SignedIn() && Page().List().LoadingState() == kLoadingDone; },
            seconds(60));
    }
    MessengerPage& Page() { return vf.view->Messenger(); }
    int Id() const { return std::stoi(answers->User().UserId); }
    void Key(int key, const QString& text = {}) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(vf.view.get(), &event);
    }
    void Write(const QString& text) {
        vf.Click(Page().Input().Rect().center());
        for (QChar c : text) Key(0, QString(c));
        Key(Qt::Key_Return);
    }

    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<ServiceAnswers> answers;
    std::vector<std::pair<int, bool>> answered;
    std::string json;
};

TEST(MessengerWithReferenceServer, TwoPlayersWriteReadReplyAndDelete) {
    test::ReferenceServer server;
    test::ReferenceServer::Options options;
    options.waitForMessaging = true;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    test::InstallMessageBoxRecorder();
    test::ClearMessageBoxes();
    Player ana(server, "Ana");
    Player ben(server, "Ben");
    ASSERT_TRUE(ana.SignUp()) << server.Log();
    ASSERT_TRUE(ben.SignUp()) << server.Log();

    // Ben writes to Ana.
    ben.Page().OpenConversation(ana.Id(), QStringLiteral("Ana"));
    ben.vf.view->ControlsChanged();
    ben.Write(QStringLiteral("hi"));
    ASSERT_TRUE(test::WaitFor([&] { return ana.Page().List().Rows().size() == 1; }, seconds(60)));
    const SenderRow row = ana.Page().List().Rows()[0];
    EXPECT_EQ(row.name, "Ben");
    EXPECT_FALSE(row.read);
    // The unread dot, drawn by the view.
    const QRectF rect = ana.Page().List().RowRect(0);
    const QPoint dot(static_cast<int>(rect.right() - 20), static_cast<int>(rect.center().y()));
    EXPECT_TRUE(test::Near(ana.vf.Grab().pixel(dot), QColor(0x47, 0xB6, 0xE7), 8));

    // Ana opens it: read, and the send button shows beside the box.
    ana.vf.DoubleClick(rect.center());
    ASSERT_TRUE(ana.Page().ConversationOpen());
    EXPECT_TRUE(ana.answers->Conversations().FindConversation(ben.Id())->read);
    ASSERT_EQ(ana.Page().Panel().Shown().messages.size(), 1u);
    EXPECT_EQ(ana.Page().Panel().Shown().messages[0].text, "hi");
    const ImageButton* send = ana.vf.view->Buttons().Find(button::kSend);
    ASSERT_TRUE(send && send->Visible());
    EXPECT_EQ(send->Rect(), ana.vf.view->Layout().sendButton);

    // Ana replies with Return: "Sending..." at once, "Sent, ..." once the
    // server confirmed it.
    ana.Write(QStringLiteral("hello Ben"));
    auto last = [&]() { return ana.Page().Panel().Shown().messages.back(); };
    ASSERT_EQ(ana.Page().Panel().Shown().messages.size(), 2u);
    EXPECT_TRUE(last().mine);
    // (The confirmation arrives through the event loop, which has not run.)
    EXPECT_EQ(MessengerPanel::StatusText(last()), "Sending...");
    ASSERT_TRUE(test::WaitFor([&] { return last().status != 0; }, seconds(60)));
    EXPECT_TRUE(MessengerPanel::StatusText(last()).startsWith(QStringLiteral("Sent, ")) ||
                MessengerPanel::StatusText(last()).startsWith(QStringLiteral("Delivered, ")));
    EXPECT_GT(last().id, 0);
    // Ben has it in his open conversation, read.
    ASSERT_TRUE(test::WaitFor([&] { return ben.Page().Panel().Shown().messages.size() == 2; },
                              seconds(60)));
    EXPECT_EQ(ben.Page().Panel().Shown().messages.back().text, "hello Ben");
    EXPECT_TRUE(ben.answers->Conversations().FindConversation(ana.Id())->read);

    // Ana deletes the conversation from the Inbox with the Delete key.
    ana.Key(Qt::Key_Escape);  // the box's focus goes
    ana.Key(Qt::Key_Escape);  // back to the Inbox
    ASSERT_FALSE(ana.Page().ConversationOpen());
    EXPECT_FALSE(send->Visible());
    ana.vf.Click(ana.Page().List().RowRect(0).center());
    ana.Key(Qt::Key_Delete);
    EXPECT_TRUE(ana.Page().List().Rows().empty());
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return std::find(ana.answered.begin(), ana.answered.end(),
                             std::pair<int, bool>{kDeleteConversation, true}) != ana.answered.end();
        },
        seconds(60)));
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
    SetMessageBoxHook({});
}

}  // namespace
}  // namespace tvx
