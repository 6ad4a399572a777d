// The account flows as a person goes through them: the program's wiring
// (frame, view, dialogs) against a fake service with a fake Graph host, and
// the real reference server with a non-ASCII password and a restart.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "app/MainFrame.h"
#include "app/ServiceWiring.h"
#include "dialogs/InfoDlgs.h"
#include "dialogs/RegisterDlg.h"
#include "dialogs/SignInDlg.h"
#include "platform/HandOff.h"
#include "platform/Modal.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/AccountRequests.h"
#include "service/FakeService.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/ViewFixture.h"
#include "view/chrome/MenuModel.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {
namespace {

using test::FakeService;

// The login answer the fake service returns for every sign-in in the wiring tests. Its Result
// value is the one the client treats as success here, and Type 1 matches the Facebook login type
// that the hand-off test expects.
constexpr const char* kUserAnswer =
    R"({"Result":"Succesed","User":{"UserId":"9","Token":"t9","Nickname":"Cem",)"
    R"("Email":"cem@example.org","Type":1}})";

// Builds the real frame plus ServiceWiring against a FakeService. The settings store points the
// service, config and Graph addresses at the fake, so every request the wiring makes can be read
// back with HitsFor.
class WiringTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Message boxes are recorded rather than shown, so an error dialog cannot block the test.
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        // The messaging address points at nothing: the connection keeps
        // trying quietly.
        fake.OnJson("/config/get_tarvox_config.php",
                    R"({"config":{"":"ws://127.0.0.1:1","version":"1.60"}})");
        fake.OnJson("/pelmora/user/login.php", kUserAnswer);
        fake.OnJson("/pelmora/stream_v2/get_streams.php", R"({"Result":"Succesed"})");
        fake.OnJson("/graph/me", R"({"id":"31","name":"Cem","email":"cem@example.org"})");
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        // These keys must be written before the frame and wiring are built, which read them when
        // they start.
        store->WriteText("ServiceUrl", fake.Url());
        store->WriteText("ConfigUrl", fake.Url());
        store->WriteText("FacebookGraphUrl", fake.Url() + "/graph/");
        frame = std::make_unique<CMainFrame>(*store);
        frame->resize(1000, 700);
        wiring = std::make_unique<ServiceWiring>(*frame, *store, SecretStore::Open(*store, false));
        // Each test starts only after the config answer has been handled, so commands do not race
        // the configuration.
        ASSERT_TRUE(test::WaitFor([&] { return wiring->Answers().Configured(); }));
    }
    // Hooks are reset before the objects go away, so a later test never calls a lambda that
    // captured this fixture. The wiring is destroyed before the frame it refers to.
    void TearDown() override {
        SetModalHook({});
        wiring.reset();
        frame.reset();
        SetMessageBoxHook({});
    }

    test::TempDir dir;
    FakeService fake;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<ServiceWiring> wiring;
};

TEST_F(WiringTest, AQnbHandOffReadsTheProfileFromTheGraphHostThenSignsInWithFacebook) {
    // Feeds the hand-off the same way a second program instance would pass a link through
    // copy-data. The token in the link becomes the Graph access_token.
    frame->HandleCopyData(MakeHandOffBlock(QStringLiteral("qnb://token=tok42/done")));
    ASSERT_TRUE(test::WaitFor([&] { return wiring->Answers().SignedIn(); }));
    const auto me = fake.HitsFor("/graph/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me.front().Param("access_token"), "tok42");
    const auto login = fake.HitsFor("/pelmora/user/login.php");
    ASSERT_EQ(login.size(), 1u);
    // Type 1 with the Graph profile's id and email is the Facebook form of the login request.
    EXPECT_EQ(login.front().Param("Type"), "1");
    EXPECT_EQ(login.front().Param("FacebookId"), "31");
    EXPECT_EQ(login.front().Param("FacebookEmail"), "cem@example.org");
    // The profile request came before the sign-in.
    const auto hits = fake.Hits();
    // Returns the index of the first hit for a path, or hits.size() if there was none. A missing
    // path therefore sorts after every recorded one.
    auto at = [&](const std::string& path) {
        for (std::size_t i = 0; i < hits.size(); ++i)
            if (hits[i].path == path) return i;
        return hits.size();
    };
    EXPECT_LT(at("/graph/me"), at("/pelmora/user/login.php"));
    // The profile read from the Graph host is also stored in the settings.
    EXPECT_EQ(store->ReadText(settings::kFacebookId), "31");
    EXPECT_EQ(store->ReadText(settings::kEmail), "cem@example.org");
}

TEST_F(WiringTest, AQnbStartLinkSignsInOnceTheProgramRuns) {
    // The wiring built in SetUp is dropped first, so the start link is picked up only by the new
    // wiring when it starts, as on a fresh launch.
    wiring.reset();
    frame->SetStartLink(QStringLiteral("qnb://token=first77/done"));
    wiring = std::make_unique<ServiceWiring>(*frame, *store, SecretStore::Open(*store, false));
    ASSERT_TRUE(test::WaitFor([&] { return wiring->Answers().SignedIn(); }));
    const auto me = fake.HitsFor("/graph/me");
    ASSERT_EQ(me.size(), 1u);
    EXPECT_EQ(me.front().Param("access_token"), "first77");
}

TEST_F(WiringTest, TheSignInCommandOpensTheDialogAndTheAccountMenuChanges) {
    // Stands in for the modal loop. It fills the sign-in dialog and clicks its button, then
    // returns the result the click set. Any other dialog is rejected.
    SetModalHook([](QDialog& dialog) {
        auto* signIn = qobject_cast<CSignInDlg*>(&dialog);
        if (!signIn) return int(QDialog::Rejected);
        signIn->UserEdit()->setText(QStringLiteral("cem@example.org"));
        signIn->PasswordEdit()->setText(QStringLiteral("çok gizli"));
        signIn->SignInButton()->click();
        return dialog.result();
    });
    CChildView& view = *frame->View();
    EXPECT_EQ(view.Service(), &wiring->Answers());
    view.RunCommand(cmd::kSignInOut);
    ASSERT_TRUE(test::WaitFor([&] { return wiring->Answers().SignedIn(); }));
    const auto login = fake.HitsFor("/pelmora/user/login.php");
    ASSERT_EQ(login.size(), 1u);
    // The service gets a hash of the password, not the text. Non-ASCII characters go through
    // PasswordHash unchanged from the edit.
    EXPECT_EQ(login.front().Param("Password"), PasswordHash(QStringLiteral("çok gizli")));
    EXPECT_TRUE(view.State().signedIn);

    // The account's About: "Sign Out" closes it, then the view signs out.
    bool dialogOpen = false;
    // The second hook expects the account dialog filled from the signed-in user.
    SetModalHook([&](QDialog& dialog) {
        auto* account = qobject_cast<CUserInfoDlg*>(&dialog);
        if (!account) return int(QDialog::Rejected);
        EXPECT_EQ(account->NameLabel()->text(), QStringLiteral("Cem"));
        EXPECT_EQ(account->EmailLabel()->text(), QStringLiteral("cem@example.org"));
        dialogOpen = true;
        account->SignOutButton()->click();
        // Nothing happened yet: the sign-out waits for the dialog to close.
        EXPECT_TRUE(wiring->Answers().SignedIn());
        return dialog.result();
    });
    view.RunCommand(cmd::kAboutAccount);
    EXPECT_TRUE(dialogOpen);
    EXPECT_FALSE(wiring->Answers().SignedIn());
    EXPECT_FALSE(view.State().signedIn);
    // Signing out also clears the stored email.
    EXPECT_EQ(store->ReadText(settings::kEmail), "");
}

TEST_F(WiringTest, CreateAccountLeadsToTheRegisterDialogThenSignsIn) {
    fake.OnJson("/pelmora/user/register_user.php", R"({"Result":"Succesed"})");
    std::vector<std::string> seen;
    // The sign-in dialog's Create Account button leads on to a second modal, the register dialog.
    // The hook fills that one too, and the vector records the order the two dialogs opened in.
    SetModalHook([&](QDialog& dialog) {
        if (auto* signIn = qobject_cast<CSignInDlg*>(&dialog)) {
            seen.push_back("sign in");
            signIn->CreateAccountButton()->click();
            return dialog.result();
        }
        if (auto* reg = qobject_cast<CRegisterDlg*>(&dialog)) {
            seen.push_back("register");
            reg->NicknameEdit()->setText(QStringLiteral("Cem"));
            reg->EmailEdit()->setText(QStringLiteral("cem@example.org"));
            reg->EmailAgainEdit()->setText(QStringLiteral("cem@example.org"));
            reg->PasswordEdit()->setText(QStringLiteral("pw"));
            reg->PasswordAgainEdit()->setText(QStringLiteral("pw"));
            reg->RegisterButton()->click();
            return dialog.result();
        }
        return int(QDialog::Rejected);
    });
    frame->View()->RunCommand(cmd::kSignInOut);
    EXPECT_EQ(seen, (std::vector<std::string>{"sign in", "register"}));
    ASSERT_TRUE(test::WaitFor([&] { return wiring->Answers().SignedIn(); }));
    EXPECT_EQ(fake.HitsFor("/pelmora/user/register_user.php").size(), 1u);
}

// The reference server: register with a password outside ASCII, sign in,
// the messaging server acknowledges the LOGIN, and a restart signs in again
// with the stored account.
TEST(AccountWithReferenceServer, NonAsciiPasswordRegistersSignsInAndSurvivesARestart) {
    test::ReferenceServer server;
    test::ReferenceServer::Options options;
    // Start waits for the reference server's messaging side too, so MessagingSignedIn below can
    // succeed.
    options.waitForMessaging = true;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    test::InstallMessageBoxRecorder();
    test::ClearMessageBoxes();
    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets = SecretStore::Open(*vf.store, false);
    ServiceAddresses a;
    a.serviceUrl = a.configUrl = server.BaseUrl();
    {
        ServiceAnswers answers(*vf.view, *vf.store, *secrets, a);
        answers.Start();
        ASSERT_TRUE(test::WaitFor([&] { return answers.Configured(); }));
        // The register form goes as a JSON string. The password has non-ASCII letters, quotes and
        // a backslash, which ToCompactJson must escape and the server must take back unchanged.
        Json::Value form(Json::objectValue);
        form["user"] = "Zoë";
        form["email"] = "zoe@example.org";
        form["pass"] = "pässwörd \"✓\" \\";
        const std::string json = ToCompactJson(form);
        SendMessage(&answers, WM_REGISTER_RESULT, 0, PointerParam(json.c_str()));
        // On failure, the first recorded message box is printed to explain why sign-in did not
        // happen.
        ASSERT_TRUE(test::WaitFor([&] { return answers.SignedIn(); }))
            << (test::RecordedMessageBoxes().empty()
                    ? std::string()
                    : test::RecordedMessageBoxes().front().text.toStdString());
        EXPECT_EQ(answers.User().Nickname, "Zoë");
        ASSERT_TRUE(test::WaitFor([&] { return answers.Conversations().MessagingSignedIn(); }));
    }
    EXPECT_EQ(vf.store->ReadText(settings::kEmail), "zoe@example.org");
    ASSERT_TRUE(server.Restart()) << server.Log();
    {
        // No form this time. Signing in again after the restart relies only on the account stored
        // by the first run.
        ServiceAnswers answers(*vf.view, *vf.store, *secrets, a);
        answers.Start();
        ASSERT_TRUE(test::WaitFor([&] { return answers.SignedIn(); }));
        EXPECT_EQ(answers.User().Email, "zoe@example.org");
        answers.SignOut();
    }
    // No error box was raised in either run.
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
    SetMessageBoxHook({});
}

// The Facebook hand-off against the reference server, with one fake Graph
// host for both: the player reads the profile, the server confirms the
// token's id with the same host before it signs the account in.
TEST(AccountWithReferenceServer, FacebookHandOffSignsInWhenTheServerConfirmsTheToken) {
    FakeService graph;
    // Only the token good-token gets a profile; any other token gets a Graph error object.
    graph.On("/graph/me", [](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("access_token") == "good-token")
            res.set_content(R"({"id":"880","name":"Ela","email":"ela@example.org"})",
                            "application/json");
        else
            res.set_content(R"({"error":{"message":"Invalid OAuth access token."}})",
                            "application/json");
    });
    // The server asks which application the token was issued to.
    graph.On("/graph/debug_token", [](const httplib::Request& req, httplib::Response& res) {
        // The server's check passes only for good-token with the app access token, which is the
        // app id and secret given to the server below, joined by a bar.
        if (req.get_param_value("input_token") == "good-token" &&
            req.get_param_value("access_token") == "4242|s3cret")
            res.set_content(R"({"data":{"app_id":"4242","is_valid":true,"user_id":"880"}})",
                            "application/json");
        else
            res.set_content(R"({"data":{"is_valid":false}})", "application/json");
    });
    test::ReferenceServer server;
    test::ReferenceServer::Options options;
    options.extraArgs = {
        "--facebook-login",  "on",   "--facebook-graph",      graph.Url() + "/graph/",
        "--facebook-app-id", "4242", "--facebook-app-secret", "s3cret"};
    ASSERT_TRUE(server.Start(options)) << server.Log();
    test::InstallMessageBoxRecorder();
    test::ClearMessageBoxes();
    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets = SecretStore::Open(*vf.store, false);
    ServiceAddresses a;
    a.serviceUrl = a.configUrl = server.BaseUrl();
    a.facebookGraphUrl = graph.Url() + "/graph/";
    ServiceAnswers answers(*vf.view, *vf.store, *secrets, a);
    // The factory returns a null channel, so this test runs with no messaging connection.
    answers.SetMessagingFactory(
        [](MessageTarget*, const std::string&, int) { return std::unique_ptr<CommandChannel>(); });
    answers.Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers.Configured(); }));
    answers.FacebookSignIn("good-token");
    ASSERT_TRUE(test::WaitFor([&] { return answers.SignedIn(); }))
        << (test::RecordedMessageBoxes().empty()
                ? server.Log()
                : test::RecordedMessageBoxes().front().text.toStdString());
    EXPECT_EQ(vf.store->ReadText(settings::kFacebookId), "880");
    EXPECT_EQ(vf.store->ReadText(settings::kUserName), "Ela");
    // The Graph host saw the player's profile request and the server's check.
    EXPECT_EQ(graph.HitsFor("/graph/me").size(), 2u);
    EXPECT_EQ(graph.HitsFor("/graph/debug_token").size(), 1u);
    SetMessageBoxHook({});
}

}  // namespace
}  // namespace tvx
