// The view's service side against an in-process fake service: the start-up
// order (configuration, automatic sign-in, user streams, LOGIN), the answer
// boxes (posted, never inside the worker's send), the configuration creating
// the messaging connection whatever its "Result", registering, signing out,
// and the Facebook hand-off with a fake Graph host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QHostAddress>
#include <QTcpServer>
#include <QUrl>
#include <atomic>
#include <mutex>
#include <thread>

#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Messages.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/AccountRequests.h"
#include "service/FakeService.h"
#include "service/LinkCipher.h"
#include "service/ServiceClient.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {
namespace {

using test::FakeService;

// Registered with QDesktopServices::setUrlHandler, its Catch slot collects each URL the code asks
// the desktop to open, so no browser is launched.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Catch(const QUrl& url) { urls << url; }
};

// Records the commands queued on the messaging connection (UI thread).
class RecordingChannel : public CommandChannel {
public:
    // Only a reference is kept; the fixture's `commands` outlives every channel the factory in
    // Make creates.
    explicit RecordingChannel(std::vector<std::string>& log) : log_(log) {}
    void Send(std::string command) override { log_.push_back(std::move(command)); }

private:
    std::vector<std::string>& log_;
};

// Gives the "Command" field, or an empty string when the text does not parse, so CommandNames
// yields one entry per command either way.
std::string CommandName(const std::string& text) {
    const std::optional<Json::Value> v = ParseJsonText(text);
    return v ? JsonText(*v, "Command") : std::string();
}

// The shared login answer: user id 7 and token tok7, which the stream and rating requests are
// later expected to carry.
constexpr const char* kUserAnswer =
    R"({"Result":"Succesed","User":{"UserId":"7","Token":"tok7","Nickname":"Ann",)"
    R"("Email":"ann@example.org","Type":0}})";

class ServiceAnswersTest : public ::testing::Test {
protected:
    // Every box is recorded and answered IDOK. The configuration answer says "Failed" yet carries
    // a messaging address and both page links, so the tests also cover that such an answer still
    // configures.
    void SetUp() override {
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        test::SetMessageBoxAnswer(IDOK);
        secrets = SecretStore::Open(*vf.store, false);
        fake.OnJson("/config/get_tarvox_config.php",
                    R"({"Result":"Failed","config":{"":"ws://127.0.0.1:9911","version":"1.60",)"
                    R"("fbPageUrl":"http://fan.example/","market":"http://apps.example/"}})");
        fake.OnJson("/pelmora/user/login.php", kUserAnswer);
        fake.OnJson("/pelmora/stream_v2/get_streams.php",
                    R"({"Result":"Succesed","UserStreams":[],"FavStreams":[]})");
    }
    // Destroys the service side first, then restores the default message box hook so later tests
    // show no recorded boxes.
    void TearDown() override {
        answers.reset();
        SetMessageBoxHook({});
    }

    // Every host is the one fake service; the Graph and OAuth addresses sit under its /graph/ and
    // /oauth paths, so those requests are recorded like the others.
    ServiceAddresses Addresses() const {
        ServiceAddresses a;
        a.serviceUrl = a.configUrl = fake.Url();
        a.facebookGraphUrl = fake.Url() + "/graph/";
        a.facebookOAuthUrl = fake.Url() + "/oauth";
        return a;
    }
    // The factory records the host and port it is asked for as "host port" and returns a channel
    // logging into `commands`, so no real messaging server is contacted.
    void Make(ServiceAddresses addresses) {
        answers = std::make_unique<ServiceAnswers>(*vf.view, *vf.store, *secrets, addresses);
        answers->SetMessagingFactory([this](MessageTarget*, const std::string& host, int port) {
            messagingAddress = host + " " + std::to_string(port);
            return std::make_unique<RecordingChannel>(commands);
        });
    }
    void Make() { Make(Addresses()); }

    std::vector<std::string> CommandNames() const {
        std::vector<std::string> names;
        for (const std::string& c : commands) names.push_back(CommandName(c));
        return names;
    }
    // Paths in the order the fake received them, which is how the start-up order is checked.
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const FakeService::Hit& hit : fake.Hits()) paths.push_back(hit.path);
        return paths;
    }
    bool BoxShown(const QString& title) const {
        for (const test::RecordedBox& box : test::RecordedMessageBoxes())
            if (box.title == title) return true;
        return false;
    }
    // Hands an answer to the view as the worker does: a synchronous send
    // from another thread. Returns whether every box of the answer opened
    // after that send had returned (a box inside the send would hold the
    // worker: the hook waits for it in vain and records false).
    bool DeliverFromWorker(const std::string& text) {
        // Written by the worker thread and read by the hook on the UI thread, hence atomic.
        std::atomic<bool> returned{false};
        bool released = true;
        // While installed, this hook waits up to 5 s for the send to have returned before
        // recording. A box opened inside the send finds `returned` still false and leaves
        // `released` false. The hook it replaced is kept in `recorder` and put back at the end.
        MessageBoxHook recorder = SetMessageBoxHook([&](const MessageBoxRequest& r) {
            released =
                released && test::WaitFor([&] { return returned.load(); }, std::chrono::seconds(5));
            boxes.push_back({r.text, r.title, r.icon});
            return IDOK;
        });
        std::thread worker([&] {
            // A cross-thread send blocks the worker until the UI thread has handled the message.
            SendMessage(answers.get(), WM_SERVICE_RESULT, 0, PointerParam(text.c_str()));
            returned = true;
        });
        // The UI thread waits here until the worker's send has returned; the join below is then
        // immediate.
        EXPECT_TRUE(test::WaitFor([&] { return returned.load(); }));
        worker.join();
        // Whatever was posted runs now.
        QApplication::processEvents();
        QApplication::processEvents();
        SetMessageBoxHook(recorder);
        return released;
    }
    // The e-mail goes to plain settings and the hash to the secret store, where Start finds them
    // for the automatic sign-in.
    void StoreEmailAccount(const std::string& email, const std::string& hash) {
        vf.store->WriteText(settings::kEmail, email);
        secrets->Write(settings::kPass, hash);
    }

    FakeService fake;
    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<ServiceAnswers> answers;
    std::vector<std::string> commands;
    std::string messagingAddress;
    std::vector<test::RecordedBox> boxes;  // those of DeliverFromWorker
};

// With a stored e-mail account, Start signs in by itself once configured: configuration, then
// login, then the user's streams, each exactly once.
TEST_F(ServiceAnswersTest, StoredAccountSignsInAfterTheConfigurationThenUserStreamsThenLogin) {
    const std::string hash = PasswordHash(QStringLiteral("secret"));
    StoreEmailAccount("ann@example.org", hash);
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor(
        [&] { return fake.HitsFor("/pelmora/stream_v2/get_streams.php").size() == 1; }));
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    EXPECT_EQ(Paths(),
              (std::vector<std::string>{"/config/get_tarvox_config.php", "/pelmora/user/login.php",
                                        "/pelmora/stream_v2/get_streams.php"}));
    const FakeService::Hit login = fake.HitsFor("/pelmora/user/login.php").front();
    // Type 0 is the e-mail login, and the stored hash is sent unchanged.
    EXPECT_EQ(login.Param("Type"), "0");
    EXPECT_EQ(login.Param("Email"), "ann@example.org");
    EXPECT_EQ(login.Param("Password"), hash);
    const FakeService::Hit streams = fake.HitsFor("/pelmora/stream_v2/get_streams.php").front();
    // The account asks for its own streams: TargetId equals its UserId 7.
    EXPECT_EQ(streams.Param("UserId"), "7");
    EXPECT_EQ(streams.Param("Token"), "tok7");
    EXPECT_EQ(streams.Param("TargetId"), "7");
    // The messaging connection came with the configuration; one LOGIN after
    // SESSION_START.
    EXPECT_EQ(messagingAddress, "127.0.0.1 9911");
    // Exactly one SESSION_START and exactly one LOGIN.
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"SESSION_START", "LOGIN"}));
    // The account menu and the block list follow.
    EXPECT_TRUE(vf.view->State().signedIn);
    EXPECT_EQ(answers->User().Nickname, "Ann");
    // The block list follows the signed-in user 7; -1 would mean no current user.
    EXPECT_EQ(vf.view->Blocks().Current() ? vf.view->Blocks().Current()->userId : -1, 7);
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

// With no stored account, Start requests only the configuration and does not sign in.
TEST_F(ServiceAnswersTest, WithoutAutomaticSignInOrAccountOnlyTheConfigurationIsRequested) {
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/config/get_tarvox_config.php"}));
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"SESSION_START"}));
    EXPECT_FALSE(answers->SignedIn());
    // The page commands open the configuration's addresses.
    EXPECT_EQ(vf.view->Commands().Links().fanPageUrl, "http://fan.example/");
    EXPECT_EQ(vf.view->Commands().Links().appsUrl, "http://apps.example/");
    // `target` includes the query string, while `path` does not; the app id and version go in the
    // query.
    const FakeService::Hit config = fake.Hits().front();
    EXPECT_EQ(config.target,
              "/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0");
}

// CheckForUpdate fetches the configuration again and answers with a "Check Update" box. Still only
// one SESSION_START, so the second answer leaves the existing connection in place.
TEST_F(ServiceAnswersTest, ASecondConfigurationAnswerKeepsTheOneConnection) {
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    answers->CheckForUpdate();
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Check Update")); }));
    EXPECT_EQ(fake.HitsFor("/config/get_tarvox_config.php").size(), 2u);
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"SESSION_START"}));
}

TEST_F(ServiceAnswersTest, AnAnnouncementShowsOnceAfterItChangedAndNotOnTheNextStart) {
    // The announcement is itself JSON, escaped as a string under "message"; its title and text
    // become the box's title and text.
    const std::string config =
        R"({"config":{"":"ws://127.0.0.1:9911","version":"1.60","message":)"
        R"("{\"title\":\"Neu\",\"text\":\"Grüße\",\"button\":{\"title\":\"\"}}"}})";
    fake.OnJson("/config/get_tarvox_config.php", config);
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Neu")); }));
    EXPECT_EQ(test::RecordedMessageBoxes().front().text, QStringLiteral("Grüße"));
    EXPECT_EQ(test::RecordedMessageBoxes().front().icon, MbIcon::Information);
    // The next start finds the same answer stored: nothing to announce.
    answers.reset();
    commands.clear();
    test::ClearMessageBoxes();
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    // Lets any posted box run before asserting that none opened.
    QApplication::processEvents();
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

// Answers whose failures show a box: the reason under the kind's title, or
// the connection error for "time_out".
TEST_F(ServiceAnswersTest, FailedAnswersShowTheirReasonFromTheEventLoop) {
    // Each case pairs a raw answer with the box text and title expected for it. DataType picks the
    // title, and "Fail" is the text when there is no Reason.
    struct Case {
        std::string answer;
        QString text;
        QString title;
    };
    const Case cases[] = {
        {R"({"DataType":1,"Result":"Failed","Reason":"No streams for you"})",
         QStringLiteral("No streams for you"), QStringLiteral("Login Fail")},
        {R"({"DataType":0,"Result":"Failed","Reason":"Incorrect e-mail or password."})",
         QStringLiteral("Incorrect e-mail or password."), QStringLiteral("Login Fail")},
        {R"({"DataType":2,"Result":"Failed"})", QStringLiteral("Fail"),
         QStringLiteral("Register Fail")},
        {R"({"DataType":12,"Result":"Failed","Reason":"Gone"})", QStringLiteral("Gone"),
         QStringLiteral("Login Fail")},
        {R"({"DataType":19,"Result":"Failed","Reason":"Später"})", QStringLiteral("Später"),
         QStringLiteral("Rate Stream Fail")},
        {R"({"DataType":17,"Result":"Failed","Reason":"r17"})", QStringLiteral("r17"),
         QStringLiteral("Add New Stream Error")},
        {R"({"DataType":18,"Result":"Failed","Reason":"r18"})", QStringLiteral("r18"),
         QStringLiteral("Update Stream Error")},
        {R"({"DataType":14,"Result":"Failed","Reason":"r14"})", QStringLiteral("r14"),
         QStringLiteral("Delete Stream Error!")},
        {R"({"DataType":13,"Result":"Failed","Reason":"r13"})", QStringLiteral("r13"),
         QStringLiteral("Add Stream to Favorite Error")},
        // A refused report says why (it is not thanked for).
        {R"({"DataType":21,"Result":"Failed","Reason":"Already reported"})",
         QStringLiteral("Already reported"), QStringLiteral("Report")},
        {R"({"DataType":9,"Result":"Failed","Reason":"r9"})", QStringLiteral("r9"),
         QStringLiteral("Login Fail")},
        {"time_out", QStringLiteral("Check your link or internet connection !"),
         QStringLiteral("Connection Error")},
    };
    // Make without Start: answers are delivered directly, with no request made first.
    Make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        boxes.clear();
        // A status is started before each delivery, so every answer arrives while one is running.
        vf.view->StartStatus(kStatusSearching);
        // True means the box opened only after the worker's send had returned.
        EXPECT_TRUE(DeliverFromWorker(c.answer));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes.front().text, c.text);
        EXPECT_EQ(boxes.front().title, c.title);
        EXPECT_EQ(boxes.front().icon, MbIcon::Error);
    }
}

// Neither an empty Reason, nor non-JSON text, nor a JSON array, nor DataType 23 or 15 (each with a
// Reason) shows a box or signs in.
TEST_F(ServiceAnswersTest, AnEmptyReasonOrATextThatIsNotJsonShowsNothing) {
    Make();
    for (const char* answer : {R"({"DataType":1,"Result":"Failed","Reason":""})", "not json at all",
                               R"([1,2])", R"({"DataType":23,"Result":"Failed","Reason":"x"})",
                               R"({"DataType":15,"Result":"Failed","Reason":"x"})"}) {
        SCOPED_TRACE(answer);
        DeliverFromWorker(answer);
        EXPECT_TRUE(boxes.empty());
        EXPECT_FALSE(answers->SignedIn());
    }
}

TEST_F(ServiceAnswersTest, ARefusedConnectionShowsTheConnectionError) {
    // The service host refuses (a port that listened a moment ago); the
    // configuration host answers.
    ServiceAddresses a = Addresses();
    {
        // Listening only to obtain a free local port; leaving the block closes the server, so
        // connections to that port are refused.
        QTcpServer gone;
        ASSERT_TRUE(gone.listen(QHostAddress::LocalHost));
        a.serviceUrl = "http://127.0.0.1:" + std::to_string(gone.serverPort());
    }
    Make(a);
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    const std::string form = R"({"email":"a@b.c","pass":"p","user":"nick"})";
    // The register request goes to the refused service host, while configuration came from the
    // working one.
    SendMessage(answers.get(), WM_REGISTER_RESULT, 0, PointerParam(form.c_str()));
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Connection Error")); }));
    EXPECT_EQ(test::RecordedMessageBoxes().front().text,
              QStringLiteral("Check your link or internet connection !"));
}

TEST_F(ServiceAnswersTest, AConfigurationThatFailedStillStartsTheMessagingSession) {
    // A failed answer with an empty config still produces one SESSION_START.
    fake.OnJson("/config/get_tarvox_config.php", R"({"Result":"Failed","config":{}})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"SESSION_START"}));
    // Without an address the service host on port 8888.
    EXPECT_EQ(messagingAddress, "127.0.0.1 8888");
    const std::optional<Json::Value> start = ParseJsonText(commands.front());
    ASSERT_TRUE(start);
    // The session start carries a non-empty DeviceId.
    EXPECT_FALSE(JsonText((*start)["Data"], "DeviceId").empty());
}

TEST_F(ServiceAnswersTest, SignInFormSendsTheHashOfTheUtf8PasswordAndStoresTheAccount) {
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    // A quote, a backslash and umlauts check that the form's JSON escaping and the UTF-8 hashing
    // both round-trip.
    const QString password = QStringLiteral("pä\"ss\\wörd");
    Json::Value form(Json::objectValue);
    form["user"] = "zoë@example.org";
    form["pass"] = password.toStdString();
    const std::string json = ToCompactJson(form);
    SendMessage(answers.get(), WM_SIGNIN_RESULT, 0, PointerParam(json.c_str()));
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    const FakeService::Hit login = fake.HitsFor("/pelmora/user/login.php").front();
    EXPECT_EQ(login.Param("Email"), "zoë@example.org");
    EXPECT_EQ(login.Param("Password"), PasswordHash(password));
    // The hash sent for this password is 32 characters long.
    EXPECT_EQ(login.Param("Password").size(), 32u);
    EXPECT_EQ(vf.store->ReadText(settings::kEmail), "zoë@example.org");
    EXPECT_EQ(secrets->Read(settings::kPass), PasswordHash(password));
    ASSERT_TRUE(test::WaitFor(
        [&] { return fake.HitsFor("/pelmora/stream_v2/get_streams.php").size() == 1; }));
    // The sign-in also starts the messaging LOGIN, once.
    EXPECT_EQ(CommandNames(), (std::vector<std::string>{"SESSION_START", "LOGIN"}));
}

TEST_F(ServiceAnswersTest, RegisteringSignsInWithTheSameAccount) {
    // After a successful registration, the same e-mail and hash are used for login.
    fake.OnJson("/pelmora/user/register_user.php", R"({"Result":"Succesed"})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    const std::string form = R"({"email":"new@example.org","pass":"pw","user":"Newbie"})";
    SendMessage(answers.get(), WM_REGISTER_RESULT, 0, PointerParam(form.c_str()));
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    const FakeService::Hit reg = fake.HitsFor("/pelmora/user/register_user.php").front();
    EXPECT_EQ(reg.Param("Nickname"), "Newbie");
    EXPECT_EQ(reg.Param("Email"), "new@example.org");
    EXPECT_EQ(reg.Param("Password"), PasswordHash(QStringLiteral("pw")));
    const FakeService::Hit login = fake.HitsFor("/pelmora/user/login.php").front();
    EXPECT_EQ(login.Param("Email"), "new@example.org");
    EXPECT_EQ(login.Param("Password"), PasswordHash(QStringLiteral("pw")));
}

TEST_F(ServiceAnswersTest, SignOutEmptiesTheEmailAccountAndSendsLogout) {
    StoreEmailAccount("ann@example.org", PasswordHash(QStringLiteral("secret")));
    // With an empty Facebook id, the stored e-mail account is the one signed in automatically.
    vf.store->WriteText(settings::kFacebookId, "");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    bool told = true;
    // `told` keeps the last value the hook receives; it starts true so that a missing call would
    // fail the check below.
    answers->SetAccountHook([&](bool signedIn) { told = signedIn; });
    // Sign-out runs inside this send, so the assertions need no wait.
    SendMessage(answers.get(), WM_SIGN_OUT, 0, 0);
    EXPECT_FALSE(answers->SignedIn());
    EXPECT_FALSE(told);
    EXPECT_FALSE(vf.view->State().signedIn);
    EXPECT_EQ(vf.store->ReadText(settings::kEmail), "");
    EXPECT_EQ(secrets->Read(settings::kPass), "");
    // The user id reads "-1" once signed out.
    EXPECT_EQ(answers->User().UserId, "-1");
    EXPECT_EQ(CommandNames().back(), "LOGOUT");
    EXPECT_EQ(answers->Conversations().LoadingState(), kLoadingIdle);
    EXPECT_EQ(vf.view->Blocks().Current(), nullptr);
}

// SetActionTarget fixes the stream: its SongId 55 is sent as SongId to rate and as ChannelId to
// report.
TEST_F(ServiceAnswersTest, RateAndReportActOnTheStreamTheDialogWasOpenedFor) {
    fake.OnJson("/pelmora/stream_v2/rate_stream.php", R"({"Result":"Succesed"})");
    fake.OnJson("/pelmora/channel_v2/report_channel.php", R"({"Result":"Succesed"})");
    StoreEmailAccount("ann@example.org", PasswordHash(QStringLiteral("secret")));
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    Channel stream;
    stream.SongId = QStringLiteral("55");
    answers->SetActionTarget(stream);
    const QString rating = QStringLiteral("4");
    const QString comment = QStringLiteral("sehr gut ✓");
    // The rating travels as a pointer in WPARAM and the comment in LPARAM; both strings stay alive
    // on the stack through the synchronous send.
    SendMessage(answers.get(), WM_RATE_RESULT, static_cast<WPARAM>(PointerParam(&rating)),
                PointerParam(&comment));
    const QString reason = QStringLiteral("Copyrighted Content");
    SendMessage(answers.get(), WM_REPORT_RESULT, 0, PointerParam(&reason));
    ASSERT_TRUE(test::WaitFor([&] {
        return fake.HitsFor("/pelmora/stream_v2/rate_stream.php").size() == 1 &&
               fake.HitsFor("/pelmora/channel_v2/report_channel.php").size() == 1;
    }));
    const FakeService::Hit rate = fake.HitsFor("/pelmora/stream_v2/rate_stream.php").front();
    EXPECT_EQ(rate.Param("SongId"), "55");
    EXPECT_EQ(rate.Param("Rate"), "4");
    EXPECT_EQ(rate.Param("Comment"), "sehr gut ✓");
    EXPECT_EQ(rate.Param("UserId"), "7");
    const FakeService::Hit report = fake.HitsFor("/pelmora/channel_v2/report_channel.php").front();
    EXPECT_EQ(report.Param("ChannelId"), "55");
    EXPECT_EQ(report.Param("Reason"), "Copyrighted Content");
    // A successful report answers with a thank-you box titled "Report".
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Report")); }));
    EXPECT_EQ(test::RecordedMessageBoxes().back().text,
              QStringLiteral("Thank you for supporting us! Your report was sent."));
}

TEST_F(ServiceAnswersTest, StreamChangesNeedAnAccountAndRefreshTheUserStreams) {
    fake.OnJson("/pelmora/stream_v2/add_stream.php", R"({"Result":"Succesed"})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    Channel stream;
    stream.Name = QStringLiteral("Mein Kanal");
    stream.URL = QStringLiteral("rtmp://127.0.0.1/live/a&b");
    // Signed out: refused with a box, nothing sent.
    SendMessage(answers.get(), WM_ADD_STREAM, 0, PointerParam(&stream));
    SendMessage(answers.get(), WM_UPDATE_STREAM, 0, PointerParam(&stream));
    ASSERT_TRUE(test::WaitFor([&] { return test::RecordedMessageBoxes().size() == 2; }));
    EXPECT_EQ(test::RecordedMessageBoxes()[0].title, QStringLiteral("Add Stream Fail"));
    EXPECT_EQ(test::RecordedMessageBoxes()[1].title, QStringLiteral("Update Stream Fail"));
    EXPECT_EQ(test::RecordedMessageBoxes()[0].text,
              QStringLiteral("Please login before create new stream!"));
    EXPECT_EQ(test::RecordedMessageBoxes()[0].icon, MbIcon::Warning);
    // Signed in: the stream is added, then the user's streams come again.
    const std::string form = R"({"pass":"pw","user":"ann@example.org"})";
    SendMessage(answers.get(), WM_SIGNIN_RESULT, 0, PointerParam(form.c_str()));
    // Waiting for the first streams request ensures the sign-in finished before the add.
    ASSERT_TRUE(test::WaitFor(
        [&] { return fake.HitsFor("/pelmora/stream_v2/get_streams.php").size() == 1; }));
    SendMessage(answers.get(), WM_ADD_STREAM, 0, PointerParam(&stream));
    // A successful add requests the user's streams again, so the count reaches 2.
    ASSERT_TRUE(test::WaitFor(
        [&] { return fake.HitsFor("/pelmora/stream_v2/get_streams.php").size() == 2; }));
    const FakeService::Hit add = fake.HitsFor("/pelmora/stream_v2/add_stream.php").front();
    EXPECT_EQ(add.Param("Name"), "Mein Kanal");
    EXPECT_EQ(add.Param("Token"), "tok7");
}

TEST_F(ServiceAnswersTest, TheAccountsStreamsFillMyStreamsAndDeleteAsksForTheCapturedOne) {
    // The account owns one stream, with SongId 31.
    fake.OnJson("/pelmora/stream_v2/get_streams.php",
                R"({"Result":"Succesed","UserStreams":[{"SongId":"31","Name":"Own One",)"
                R"("URL":"rtmp://127.0.0.1/live/own","Code":"own0001","UserId":7}],)"
                R"("FavStreams":[]})");
    fake.OnJson("/pelmora/stream_v2/delete_stream.php", R"({"Result":"Succesed"})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    const std::string form = R"({"pass":"pw","user":"ann@example.org"})";
    SendMessage(answers.get(), WM_SIGNIN_RESULT, 0, PointerParam(form.c_str()));
    RecordsPage& records = vf.view->Records();
    ASSERT_TRUE(test::WaitFor([&] { return records.Streams().size() == 1; }));
    EXPECT_EQ(records.Streams()[0].Name, QStringLiteral("Own One"));

    // Delete + OK: the request names the stream the box was opened for.
    records.SelectStream(0);
    // The delete asks for confirmation with a box; the fixture answers IDOK, so the request goes
    // out.
    records.DeleteSelectedStream();
    ASSERT_TRUE(test::WaitFor(
        [&] { return fake.HitsFor("/pelmora/stream_v2/delete_stream.php").size() == 1; }));
    const FakeService::Hit removed = fake.HitsFor("/pelmora/stream_v2/delete_stream.php").front();
    // StreamId is the captured stream's SongId 31.
    EXPECT_EQ(removed.Param("StreamId"), "31");
    EXPECT_EQ(removed.Param("Token"), "tok7");

    // Signing out empties the list.
    answers->SignOut();
    // Signing out clears the My Streams list.
    EXPECT_TRUE(records.Streams().empty());
}

TEST_F(ServiceAnswersTest, ALiveSearchFromTheChannelListListsTheAnswer) {
    fake.OnJson("/pelmora/stream_v2/search_streams.php",
                R"({"Result":"Succesed","Streams":[{"SongId":"5","Name":"Rock Radio",)"
                R"("URL":"http://127.0.0.1/rock","Code":"rock001","UserId":3}]})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    // Typed into the Live box and Enter, as a person does.
    vf.view->State().selectedTab = SideTab::Menu;
    // Relayout gives the Menu tab's channel page its geometry before the search box rect is used.
    vf.view->Relayout();
    ChannelsPage& channels = vf.view->Channels();
    channels.SelectTab(ChannelLists::kLiveTab);
    // Press and release inside the box give it focus, which Text requires.
    ASSERT_TRUE(channels.MousePress(channels.SearchBox().TextRect().center()));
    channels.MouseRelease(channels.SearchBox().TextRect().center());
    ASSERT_TRUE(channels.TextBoxFocused());
    channels.Text(QStringLiteral("rock"));
    channels.Key(Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return channels.Lists().CountShown() == 1; }));
    EXPECT_EQ(channels.Lists().Shown()[0].Name, QStringLiteral("Rock Radio"));
    const FakeService::Hit search = fake.HitsFor("/pelmora/stream_v2/search_streams.php").front();
    // The typed text becomes the search's Name parameter.
    EXPECT_EQ(search.Param("Name"), "rock");
}

TEST_F(ServiceAnswersTest, DecryptPlaysTheSelectedEntryOrSaysThePasswordIsWrong) {
    LinkCipher cipher;
    // The entry is sealed with the key derived from "geheim", the same derivation the service side
    // applies to the typed password.
    ASSERT_TRUE(cipher.SetKey(DerivePasswordKey("geheim")));
    const std::optional<std::string> sealed = cipher.Encrypt("rtmp://127.0.0.1/live/sealed");
    ASSERT_TRUE(sealed);
    Channel entry;
    entry.URL = QString::fromStdString(*sealed);
    // Index 0 selects the single entry, which is the one WM_DECRYPT_RESULT acts on.
    vf.view->Opens().SetChannels({entry}, 0);
    Make();
    const QString wrong = QStringLiteral("falsch");
    // A wrong password shows a box and opens nothing.
    SendMessage(answers.get(), WM_DECRYPT_RESULT, 0, PointerParam(&wrong));
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Decrypt Channel Fail")); }));
    EXPECT_EQ(test::RecordedMessageBoxes().front().text, QStringLiteral("Password incorrect !"));
    EXPECT_TRUE(vf.view->Opens().SourceAddress().empty());
    test::ClearMessageBoxes();
    const QString right = QStringLiteral("geheim");
    SendMessage(answers.get(), WM_DECRYPT_RESULT, 0, PointerParam(&right));
    // The right password opens the decrypted address within the send, and no box follows.
    EXPECT_EQ(vf.view->Opens().SourceAddress(), "rtmp://127.0.0.1/live/sealed");
    QApplication::processEvents();
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

TEST_F(ServiceAnswersTest, FacebookTokenReadsTheProfileThenSignsInWithIt) {
    // The Graph profile has an id and a name but no e-mail.
    fake.OnJson("/graph/me", R"({"id":"4242","name":"Bea Ö"})");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    answers->FacebookSignIn("tokenABC");
    ASSERT_TRUE(test::WaitFor([&] { return answers->SignedIn(); }));
    const FakeService::Hit me = fake.HitsFor("/graph/me").front();
    EXPECT_EQ(me.Param("fields"), "email,name");
    EXPECT_EQ(me.Param("access_token"), "tokenABC");
    const FakeService::Hit login = fake.HitsFor("/pelmora/user/login.php").front();
    // Type 1 is the Facebook login, carrying the Graph id and name.
    EXPECT_EQ(login.Param("Type"), "1");
    EXPECT_EQ(login.Param("FacebookId"), "4242");
    EXPECT_EQ(login.Param("UserName"), "Bea Ö");
    // No e-mail from Facebook: the placeholder.
    EXPECT_EQ(login.Param("FacebookEmail"), FacebookPlaceholderEmail("4242"));
    EXPECT_EQ(vf.store->ReadText(settings::kFacebookId), "4242");
    // A Facebook account stores its id, not a password.
    EXPECT_EQ(secrets->Read(settings::kPass), "");
}

TEST_F(ServiceAnswersTest, AFacebookErrorAsksAgainAndReopensTheSignInPage) {
    // Graph answers with an error object instead of a profile.
    fake.OnJson("/graph/me", R"({"error":{"message":"bad token"}})");
    UrlCatcher catcher;
    // http URLs go to the catcher instead of a browser, so the reopened sign-in page can be read.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Catch");
    Make();
    answers->Start();
    ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
    answers->FacebookSignIn("bad");
    ASSERT_TRUE(test::WaitFor([&] { return !catcher.urls.isEmpty(); }));
    // Unset straight away so later tests open URLs normally.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_TRUE(BoxShown(QStringLiteral("Login Fail")));
    EXPECT_EQ(test::RecordedMessageBoxes().front().text,
              QStringLiteral("Login failed! Do you want to try again?"));
    // The reopened page is the login page built from the same addresses, and no service login was
    // attempted.
    EXPECT_EQ(catcher.urls.front().toString().toStdString(), FacebookLoginPage(Addresses()));
    EXPECT_TRUE(fake.HitsFor("/pelmora/user/login.php").empty());
}

TEST_F(ServiceAnswersTest, AServiceLinkWaitsForTheConfiguration) {
    // Configured, but with no address or links at all.
    fake.On("/config/get_tarvox_config.php", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"config":{}})", "application/json");
    });
    fake.OnJson("/live/x", R"({"Result":"Succesed","Links":[]})");
    Make();
    answers->OpenWhenConfigured(QString::fromStdString("live" + fake.Url().substr(4) + "/live/x"));
    answers->Start();
    // The link is fetched only after the configuration, so the config request is the first one.
    ASSERT_TRUE(test::WaitFor([&] { return !fake.HitsFor("/live/x").empty(); }));
    EXPECT_EQ(Paths().front(), "/config/get_tarvox_config.php");
}

}  // namespace
}  // namespace tvx

#include "ServiceAnswersTest.moc"
