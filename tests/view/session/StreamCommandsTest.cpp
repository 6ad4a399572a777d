// The stream commands of the view against an in-process fake service: each
// command, from the row menu (or the menu bar, or the favourite button) to
// the request it sends; the refusals while signed out; the rate flow (the
// answer opens the dialog from the event loop, for the stream captured when
// the command ran); a refused report; blocking an owner.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "dialogs/InfoDlgs.h"
#include "dialogs/StreamActionDlgs.h"
#include "dialogs/StreamEditorDlg.h"
#include "panels/PopupMenus.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Messages.h"
#include "platform/Modal.h"
#include "platform/PopupMenu.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "service/FakeService.h"
#include "service/LinkCipher.h"
#include "service/StreamRequests.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/session/ServiceAnswers.h"
#include "view/session/StreamCommands.h"

namespace tvx {
namespace {

using test::FakeService;

// Request paths the fake service answers and records. Count and HitsFor look hits up by these
// exact strings, so a path that differs from what the requests send leaves every count at zero and
// the waits in the tests time out.
constexpr const char* kRating = "/pelmora/stream_v2/get_rating_of_stream_by_user.php";
constexpr const char* kRate = "/pelmora/stream_v2/rate_stream.php";
constexpr const char* kLike = "/pelmora/stream_v2/like_stream.php";
constexpr const char* kReport = "/pelmora/channel_v2/report_channel.php";
constexpr const char* kAdd = "/pelmora/stream_v2/add_stream.php";
constexpr const char* kUpdate = "/pelmora/stream_v2/update_streams.php";
constexpr const char* kDelete = "/pelmora/stream_v2/delete_stream.php";
constexpr const char* kSearch = "/pelmora/stream_v2/search_streams.php";
constexpr const char* kUserStreams = "/pelmora/stream_v2/get_streams.php";

// Handed out by the messaging factory in SetUp, so ServiceAnswers gets a command channel whose
// Send drops every message.
class NoMessaging : public CommandChannel {
public:
    void Send(std::string) override {}
};

// Each test gets a view, a signed-out ServiceAnswers that talks to an in-process fake service, and
// StreamCommands wired to both. Popup menus and modal dialogs are routed through hooks:
// `popupAnswer` picks the menu command, and `script` drives whatever dialog opens.
class StreamCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        // Every recorded message box answers OK. This is what lets the confirmed Delete cases go
        // on to send their requests.
        test::SetMessageBoxAnswer(IDOK);
        secrets = SecretStore::Open(*vf.store, false);
        // Routes are registered before `answers->Start()`, so the configuration request made at
        // start is answered and `Configured()` can become true.
        fake.OnJson("/config/get_tarvox_config.php", R"({"config":{"version":"1.60"}})");
        // The signed-in user is 7 with token "tok7". These are the UserId and Token values the
        // command cases expect in their requests.
        fake.OnJson("/pelmora/user/login.php",
                    R"({"Result":"Succesed","User":{"UserId":"7","Token":"tok7",)"
                    R"("Nickname":"Ann","Type":0}})");
        // One own stream (SongId 31) and one favourite (SongId 41). SignIn waits for exactly these
        // two counts to show in the lists.
        fake.OnJson(kUserStreams,
                    R"({"Result":"Succesed","UserStreams":[{"SongId":"31","Name":"Own One",)"
                    R"("URL":"rtmp://127.0.0.1/live/own","Code":"own0001","UserId":7,)"
                    R"("Privacy":"0","ShowURL":"1","Language":"German"}],)"
                    R"("FavStreams":[{"SongId":"41","Name":"Fav One","URL":"http://127.0.0.1/f",)"
                    R"("Code":"fav0001","UserId":9,"UserName":"Fritz"}]})");
        // Three Live rows in this order: row 0 is SongId 5, row 1 is SongId 6, row 2 is SongId 8.
        // Rows 0 and 2 share owner 3, "Carl", which the blocking test relies on. The report case
        // expects ChannelId 8 for row 2.
        fake.OnJson(kSearch,
                    R"({"Result":"Succesed","Streams":[)"
                    R"({"SongId":"5","Name":"Rock","URL":"http://127.0.0.1/r","Code":"rock001",)"
                    R"("UserId":3,"UserName":"Carl"},)"
                    R"({"SongId":"6","Name":"Jazz","URL":"http://127.0.0.1/j","Code":"jazz001",)"
                    R"("UserId":4,"UserName":"Dora"},)"
                    R"({"SongId":"8","Name":"Rock Two","URL":"http://127.0.0.1/r2",)"
                    R"("Code":"rock002","UserId":3,"UserName":"Carl"}]})");
        // Every write request is simply acknowledged. Individual tests override kReport or kRating
        // where they need a refusal.
        for (const char* path : {kRate, kLike, kReport, kAdd, kUpdate, kDelete})
            fake.OnJson(path, R"({"Result":"Succesed"})");
        // Prefills the rate dialog. The rating test checks for rating 3 and the comment "so so".
        fake.OnJson(kRating, R"({"Result":"Succesed","Rating":{"Rate":"3","Comment":"so so"}})");
        ServiceAddresses a;
        // Both addresses point at the fake, so the configuration and the service requests all land
        // on it.
        a.serviceUrl = a.configUrl = fake.Url();
        answers = std::make_unique<ServiceAnswers>(*vf.view, *vf.store, *secrets, a);
        answers->SetMessagingFactory([](MessageTarget*, const std::string&, int) {
            return std::make_unique<NoMessaging>();
        });
        // The view holds this pointer while the fixture is alive. TearDown clears it only after
        // `streams` is gone and before `answers` is destroyed.
        vf.view->SetService(answers.get());
        streams = std::make_unique<StreamCommands>(*vf.view, *answers);
        answers->Start();
        // Every test starts configured but signed out. A test that needs an account calls SignIn
        // itself.
        ASSERT_TRUE(test::WaitFor([&] { return answers->Configured(); }));
        // The hook stands in for the shown menu. It records the menu id and runs `whileMenuOpen`
        // inside the hook, so that change happens while the menu is up. Its return value is taken
        // as the chosen command. The previous hook is kept for TearDown.
        popupPrevious =
            SetPopupMenuHook([this](QWidget*, int menu, const std::vector<PopupEntry>&, QPoint) {
                menus.push_back(menu);
                if (whileMenuOpen) whileMenuOpen();
                return popupAnswer;
            });
        // Counts every modal dialog, including those rejected because no script is set. A case
        // that expects no dialog therefore still sees a stray one in `dialogs`.
        modalPrevious = SetModalHook([this](QDialog& dialog) {
            ++dialogs;
            return script ? script(dialog) : int(QDialog::Rejected);
        });
    }
    // Hooks are restored first, then the objects go down in dependency order: commands, the view's
    // service pointer, then the service answers.
    void TearDown() override {
        SetModalHook(modalPrevious);
        SetPopupMenuHook(popupPrevious);
        streams.reset();
        vf.view->SetService(nullptr);
        answers.reset();
        SetMessageBoxHook({});
    }

    // Delivers the sign-in result as a message carrying a JSON form. The wait covers the login
    // answer and the stream list loaded after it: one own stream and one favourite.
    void SignIn() {
        const std::string form = R"({"pass":"pw","user":"ann@example.org"})";
        SendMessage(answers.get(), WM_SIGNIN_RESULT, 0, PointerParam(form.c_str()));
        ASSERT_TRUE(test::WaitFor([&] {
            return answers->SignedIn() && vf.view->Records().Streams().size() == 1 &&
                   vf.view->Channels().Lists().Count(ChannelLists::kFavouritesAll) == 1;
        }));
    }
    // The Live tab shows the three streams of the search answer.
    void SearchLive() {
        // The channels page only takes the Live tab once the Menu side tab is selected and laid
        // out. The search for "r" returns all three rows of the fake's answer.
        vf.view->State().selectedTab = SideTab::Menu;
        vf.view->Relayout();
        ChannelsPage& channels = vf.view->Channels();
        channels.SelectTab(ChannelLists::kLiveTab);
        channels.Lists().StartLiveSearch(QStringLiteral("r"));
        ASSERT_TRUE(
            test::WaitFor([&] { return channels.Lists().Count(ChannelLists::kLiveShown) == 3; }));
    }
    void ShowChannelsTab(int tab) {
        vf.view->State().selectedTab = SideTab::Menu;
        vf.view->Relayout();
        vf.view->Channels().SelectTab(tab);
    }
    void ShowMyStreams() {
        vf.view->State().selectedTab = SideTab::Search;
        vf.view->Relayout();
        vf.view->Records().SelectTab(RecordsPage::kMyStreams);
    }
    // Row 1, for example, lands at list.left() + 100 and list.top() + kRowHeight + 30.
    QPointF ChannelRow(int row) const {
        const QRectF list = vf.view->Channels().ListRect();
        return QPointF(list.left() + 100, list.top() + row * ChannelLists::kRowHeight + 30);
    }
    // A right click at `p` answered with `command`.
    void RowMenu(QPointF p, int command) {
        // Only a right-button release is sent. The popup hook answers with `command`, so the
        // command runs as if it had been picked from the row's menu.
        popupAnswer = command;
        vf.Mouse(QEvent::MouseButtonRelease, p, Qt::RightButton);
    }
    // Counts cumulatively over the whole test. Callers compare against a value taken before the
    // action.
    std::size_t Count(const char* path) const { return fake.HitsFor(path).size(); }
    // Matches on title alone and ignores the box's text and icon.
    bool BoxShown(const QString& title) const {
        for (const test::RecordedBox& box : test::RecordedMessageBoxes())
            if (box.title == title) return true;
        return false;
    }

    // Declared first, so it is destroyed last: the fake service outlives the view and the service
    // objects that send to it.
    FakeService fake;
    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<ServiceAnswers> answers;
    std::unique_ptr<StreamCommands> streams;
    PopupMenuHook popupPrevious;
    ModalHook modalPrevious;
    std::vector<int> menus;
    int popupAnswer = 0;
    std::function<void()> whileMenuOpen;  // runs while the menu is shown
    // Cumulative for the whole test. The table-driven tests compare differences taken around each
    // case.
    int dialogs = 0;
    std::function<int(QDialog&)> script;
};

// Fills the editor and presses its button.
std::function<int(QDialog&)> Editor(std::function<void(CStreamEditorDlg&)> fill) {
    // A dynamic_cast failure records a test failure and rejects, instead of touching the wrong
    // dialog. After OK is clicked the editor's own result is returned, so the modal hook reports
    // whatever the editor decided.
    return [fill](QDialog& d) {
        auto* editor = dynamic_cast<CStreamEditorDlg*>(&d);
        EXPECT_TRUE(editor);
        if (!editor) return int(QDialog::Rejected);
        fill(*editor);
        editor->OkButton()->click();
        return editor->result();
    };
}

// The rate dialog the rating answer opens, closed without rating.
int CloseRateDialog(QDialog& d) {
    // Rejecting means nothing is rated, so the rating cases check only the request that fetched
    // the existing rating.
    EXPECT_TRUE(dynamic_cast<CRateChannelDlg*>(&d));
    return QDialog::Rejected;
}

// The cases run in order and share view state. "Rate on a favourite" relies on the Favourites tab
// shown by the case before it. Both later My Streams cases rely on ShowMyStreams from the Edit
// case. Reordering them changes which row the clicks land on.
TEST_F(StreamCommandsTest, EachCommandSendsItsRequestForTheCapturedStream) {
    SignIn();
    struct Case {
        const char* what;
        std::function<void()> run;  // the person's action
        std::function<int(QDialog&)> script;
        const char* path;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // The ampersand and query in the link check that the URL parameter reaches the fake unchanged.
    const QString link = QStringLiteral("http://h/a?x=1&y=2");
    const std::vector<Case> cases = {
        {"Add Favourite on a Live row",
         [&] { RowMenu(ChannelRow(1), 32865); },
         nullptr,
         kLike,
         {{"SongId", "6"}, {"Like", "1"}, {"UserId", "7"}, {"Token", "tok7"}}},
        {"Rate on a Live row",
         [&] { RowMenu(ChannelRow(0), 32861); },
         CloseRateDialog,
         kRating,
         {{"SongId", "5"}, {"UserId", "7"}}},
        {"Report on a Live row",
         [&] { RowMenu(ChannelRow(2), 32862); },
         [](QDialog& d) {
             // A reference dynamic_cast throws std::bad_cast if another dialog opens, which fails
             // the test.
             auto& report = dynamic_cast<ReportDlg&>(d);
             report.Radio(ReportDlg::kCopyrighted)->click();
             report.ReportButton()->click();
             return report.result();
         },
         kReport,
         {{"Type", "0"}, {"ChannelId", "8"}, {"Reason", "Copyrighted Content"}}},
        {"Delete on a favourite (confirmed)",
         [&] {
             // The Favourites tab stays shown for the next case as well.
             ShowChannelsTab(ChannelLists::kFavouritesTab);
             RowMenu(ChannelRow(0), 32879);
         },
         nullptr,
         kLike,
         {{"SongId", "41"}, {"Like", "0"}}},
        {"Rate on a favourite",
         [&] { RowMenu(ChannelRow(0), 32878); },
         CloseRateDialog,
         kRating,
         {{"SongId", "41"}}},
        {"Edit on My Streams",
         [&] {
             // My Streams stays shown for the following Rate and Delete cases.
             ShowMyStreams();
             RowMenu(vf.view->Records().RowRect(0).center(), 32847);
         },
         Editor([](CStreamEditorDlg& e) {
             EXPECT_EQ(e.EditorMode(), CStreamEditorDlg::Mode::Update);
             EXPECT_EQ(e.NameEdit()->text(), "Own One");
             // The ampersand checks that the name is sent unchanged, as the expected Name
             // parameter shows.
             e.NameEdit()->setText(QStringLiteral("Renamed & more"));
         }),
         kUpdate,
         {{"StreamId", "31"},
          {"Name", "Renamed & more"},
          {"URL", "rtmp://127.0.0.1/live/own"},
          {"Privacy", "0"},
          {"ShowURL", "1"},
          {"Language", "German"},
          {"Password", ""}}},
        {"Rate on My Streams",
         [&] { RowMenu(vf.view->Records().RowRect(0).center(), 32848); },
         CloseRateDialog,
         kRating,
         {{"SongId", "31"}}},
        {"Delete on My Streams (confirmed)",
         [&] { RowMenu(vf.view->Records().RowRect(0).center(), 32850); },
         nullptr,
         kDelete,
         {{"StreamId", "31"}, {"Token", "tok7"}}},
        {"Add Channel below My Streams",
         [&] {
             // Five pixels above the list's bottom, below its rows. That is where the case expects
             // the list menu whose command adds a channel.
             const QRectF list = vf.view->Records().ListRect();
             RowMenu(QPointF(list.center().x(), list.bottom() - 5), 32893);
         },
         Editor([link](CStreamEditorDlg& e) {
             EXPECT_EQ(e.EditorMode(), CStreamEditorDlg::Mode::Add);
             e.NameEdit()->setText(QStringLiteral("Neu"));
             e.LinkEdit()->setPlainText(link);
         }),
         kAdd,
         {{"Name", "Neu"},
          {"URL", link.toStdString()},
          {"Privacy", "0"},
          {"Type", "0"},
          {"ShowURL", "0"},
          {"Language", "English"},
          {"CategoryId", "0"},
          {"Password", ""}}},
        {"Create new stream, encrypted",
         [&] { vf.view->Commands().Run(cmd::kCreateStream); },
         Editor([](CStreamEditorDlg& e) {
             e.NameEdit()->setText(QStringLiteral("Geheim"));
             e.LinkEdit()->setPlainText(QStringLiteral("rtsp://127.0.0.1/cam"));
             // With encryption checked, the Password parameter is expected to be
             // DerivePasswordKey("pw"), not "pw" itself.
             e.EncryptCheck()->setChecked(true);
             e.PasswordEdit()->setText(QStringLiteral("pw"));
             e.RetypeEdit()->setText(QStringLiteral("pw"));
         }),
         kAdd,
         {{"Name", "Geheim"}, {"Password", DerivePasswordKey("pw")}}},
        {"The favourite button on a shown favourite",
         [&] {
             // The favourite is loaded as the only playing channel. The favourite state is set to
             // true, so the button is expected to send Like 0, which removes it.
             Channel fav = vf.view->Channels().Lists().SlotRecords(ChannelLists::kFavouritesAll)[0];
             vf.view->Opens().SetChannels({fav}, 0);
             vf.view->Opens().PlayCatalogueEntry(0, 0);
             vf.view->State().favourite = true;
             vf.view->Commands().ButtonClick(button::kFavourite);
         },
         nullptr,
         kLike,
         {{"SongId", "41"}, {"Like", "0"}}},
    };
    // The Live search runs once, after sign-in. Later cases reuse its rows.
    SearchLive();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cases without a script leave it null, so any dialog they open is rejected but still
        // counted, and the count check fails.
        script = c.script;
        const int dialogsBefore = dialogs;
        const std::size_t before = Count(c.path);
        c.run();
        // A rating request's dialog opens once its answer is back.
        const int opened = c.script ? 1 : 0;
        // For rating cases the dialog opens only after the answer returns, so the wait covers both
        // the hit and the dialog.
        ASSERT_TRUE(test::WaitFor(
            [&] { return Count(c.path) == before + 1 && dialogs - dialogsBefore == opened; }));
        // Processing events once more before the second check catches an extra dialog that arrives
        // late.
        QApplication::processEvents();
        EXPECT_EQ(dialogs - dialogsBefore, opened);
        // back() is the latest hit for the path, which is the one this case sent.
        const FakeService::Hit hit = fake.HitsFor(c.path).back();
        for (const auto& [key, value] : c.params) EXPECT_EQ(hit.Param(key), value) << key;
    }
    // The confirm prompts for both Delete cases were recorded and answered OK by SetUp.
    EXPECT_TRUE(BoxShown(QStringLiteral("Delete Stream")));  // the confirmations were asked
}

// The dialog must show the row the menu was opened on, even when the selection, the list or the
// tab changes while the menu is up.
TEST_F(StreamCommandsTest, PropertiesShowsTheRowTheMenuWasOpenedOn) {
    ChannelsPage& channels = vf.view->Channels();
    RecordsPage& records = vf.view->Records();
    struct Case {
        const char* what;
        bool signedIn;
        std::function<void()> show;       // the list the menu opens on
        std::function<QPointF()> row;     // where the right click lands
        int command;                      // Properties of that menu
        std::function<void()> meanwhile;  // what changes while the menu is open
        const char* name;                 // the stream the dialog must show
        const char* code;
    };
    const std::vector<Case> cases = {
        {"Live row, another row selected meanwhile (signed out)", false, [&] { SearchLive(); },
         [&] { return ChannelRow(0); }, 32866, [&] { channels.Lists().Select(2); }, "Rock",
         "rock001"},
        {"Live row, the list replaced meanwhile", true, [&] { SearchLive(); },
         [&] { return ChannelRow(1); }, 32866,
         [&] { ShowChannelsTab(ChannelLists::kFavouritesTab); }, "Jazz", "jazz001"},
        {"Favourite row, the Live tab shown meanwhile", true,
         [&] { ShowChannelsTab(ChannelLists::kFavouritesTab); }, [&] { return ChannelRow(0); },
         32881, [&] { ShowChannelsTab(ChannelLists::kLiveTab); }, "Fav One", "fav0001"},
        {"My Streams row, File Record shown meanwhile", true, [&] { ShowMyStreams(); },
         [&] { return records.RowRect(0).center(); }, 32851,
         [&] { records.SelectTab(RecordsPage::kFileRecord); }, "Own One", "own0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signs in once, at the first case that needs it. Later cases stay signed in.
        if (c.signedIn && !answers->SignedIn()) SignIn();
        c.show();
        QString shownName, shownCode;
        int opened = 0;
        script = [&](QDialog& d) {
            auto* info = dynamic_cast<CChannelInfoDlg*>(&d);
            EXPECT_TRUE(info) << "another dialog opened";
            if (!info) return int(QDialog::Rejected);
            ++opened;
            // Value 0 holds the stream's name and value 1 its code.
            shownName = info->ValueText(0);
            shownCode = info->ValueText(1);
            return int(QDialog::Rejected);
        };
        // Set only around the right click, so later menus run nothing extra.
        whileMenuOpen = c.meanwhile;
        test::ClearMessageBoxes();
        RowMenu(c.row(), c.command);
        whileMenuOpen = nullptr;
        EXPECT_EQ(opened, 1);
        EXPECT_EQ(shownName, c.name);
        EXPECT_EQ(shownCode, c.code);
        // Properties opens without a sign-in refusal in every case, including the signed-out first
        // one.
        EXPECT_TRUE(test::RecordedMessageBoxes().empty());  // no refusal, signed in or not
    }
}

// No SignIn here: the Live search works signed out, and each command must refuse with its own box.
TEST_F(StreamCommandsTest, SignedOutCommandsAreRefusedAndSendNothing) {
    SearchLive();
    ChannelsPage& channels = vf.view->Channels();
    RecordsPage& records = vf.view->Records();
    const QString rate = QStringLiteral("Rate Stream Error");
    const QString block = QStringLiteral("Please sign in to block all streams from this person!");
    const QString report = QStringLiteral("Please sign in to report this stream!");
    // A default Channel sent with the add and update result messages. While signed out these
    // answers raise Warning boxes, not Information.
    Channel record;
    const struct {
        const char* what;
        std::function<void()> run;
        QString text, title;
        MbIcon icon;
    } cases[] = {
        {"Rate (Live)", [&] { RowMenu(ChannelRow(0), 32861); },
         "Please login before add this stream!", rate, MbIcon::Information},
        {"Rate (Recent)", [&] { vf.view->Commands().RunRowCommand(32878, &channels); },
         "Please login before rate this stream!", rate, MbIcon::Information},
        {"Rate (My Streams)", [&] { vf.view->Commands().RunRowCommand(32848, &records); },
         "Please login before rate stream!", rate, MbIcon::Information},
        {"Add Favourite", [&] { RowMenu(ChannelRow(1), 32865); },
         "Please login before add to Favourites!", "Add Favourite Fail", MbIcon::Information},
        {"Block (Live)", [&] { RowMenu(ChannelRow(0), 32864); }, block, "Block",
         MbIcon::Information},
        {"Block (Recent)", [&] { vf.view->Commands().RunRowCommand(32877, &channels); }, block,
         "Block", MbIcon::Information},
        {"Report (Live)", [&] { RowMenu(ChannelRow(0), 32862); }, report, "Report",
         MbIcon::Information},
        {"Report (Recent)", [&] { vf.view->Commands().RunRowCommand(32880, &channels); }, report,
         "Report", MbIcon::Information},
        {"Delete (My Streams)", [&] { vf.view->Commands().RunRowCommand(32850, &records); },
         "Please, Login before delete stream!", "Delete Stream Error", MbIcon::Information},
        {"Create new stream", [&] { vf.view->Commands().Run(cmd::kCreateStream); },
         "Please login before create new channel!", "Add Channel Fail", MbIcon::Information},
        {"favourite button", [&] { vf.view->Commands().ButtonClick(button::kFavourite); },
         "Please login before add to Favourites!", "Add Favourite Fail", MbIcon::Information},
        {"add result", [&] { SendMessage(answers.get(), WM_ADD_STREAM, 0, PointerParam(&record)); },
         "Please login before create new stream!", "Add Stream Fail", MbIcon::Warning},
        {"update result",
         [&] { SendMessage(answers.get(), WM_UPDATE_STREAM, 0, PointerParam(&record)); },
         "Please login before create new stream!", "Update Stream Fail", MbIcon::Warning},
    };
    // Each case must raise exactly one box with the expected text, title and icon.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::ClearMessageBoxes();
        c.run();
        ASSERT_TRUE(test::WaitFor([] { return !test::RecordedMessageBoxes().empty(); }));
        // After the first box appears, events are processed once more so a second box would show
        // up in the size check.
        QApplication::processEvents();
        const auto boxes = test::RecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].title, c.title);
        EXPECT_EQ(boxes[0].icon, c.icon);
    }
    // "Add Channel" opens the editor even so; what it sends is refused.
    ShowMyStreams();
    test::ClearMessageBoxes();
    // Signed out, the Add Channel menu still opens the editor. What it sends is refused with "Add
    // Stream Fail".
    script = Editor([](CStreamEditorDlg& e) {
        e.NameEdit()->setText(QStringLiteral("x"));
        e.LinkEdit()->setPlainText(QStringLiteral("http://h/x"));
    });
    const QRectF list = records.ListRect();
    RowMenu(QPointF(list.center().x(), list.bottom() - 5), 32893);
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Add Stream Fail")); }));
    // The editor is the only dialog in this whole test. Every refusal above was a message box.
    EXPECT_EQ(dialogs, 1);
    QApplication::processEvents();
    // None of the refusals, including the editor's, reached any write path or the rating path on
    // the fake.
    for (const char* path : {kRating, kRate, kLike, kReport, kAdd, kUpdate, kDelete})
        EXPECT_EQ(Count(path), 0u) << path;
    // The refused blocks left nothing in the stored block list.
    EXPECT_EQ(vf.store->ReadText(settings::kBlocks), "");
}

TEST_F(StreamCommandsTest, TheRatingAnswerOpensTheDialogForTheCapturedStream) {
    SignIn();
    SearchLive();
    ChannelsPage& channels = vf.view->Channels();
    bool workerFree = false;
    // The dialog is opened from the event loop, so the worker must still be free. A like for
    // SongId 99 is queued and waited for. If the worker were stuck behind the open dialog, the
    // wait would time out and `workerFree` would stay false.
    script = [&](QDialog& d) {
        auto& rate = dynamic_cast<CRateChannelDlg&>(d);
        EXPECT_EQ(rate.Rating(), 3);
        EXPECT_EQ(rate.CommentEdit()->toPlainText(), "so so");
        // Opened from the event loop: the worker goes on meanwhile.
        answers->Enqueue(LikeStream(answers->Addresses(), {"7", "tok7"}, "99", true));
        workerFree = test::WaitFor([&] {
            for (const auto& hit : fake.HitsFor(kLike))
                if (hit.Param("SongId") == "99") return true;
            return false;
        });
        // The list changes under the dialog: the rating stays with its stream.
        channels.Lists().Select(1);
        // Clicking the fifth star sets the rating sent as Rate "5".
        QTest::mouseClick(rate.Star(5), Qt::LeftButton);
        rate.CommentEdit()->setPlainText(QStringLiteral("ok"));
        rate.RateButton()->click();
        return rate.result();
    };
    RowMenu(ChannelRow(0), 32861);
    ASSERT_TRUE(test::WaitFor([&] { return Count(kRate) == 1; }));
    EXPECT_TRUE(workerFree);
    EXPECT_EQ(dialogs, 1);
    const FakeService::Hit rate = fake.HitsFor(kRate).front();
    EXPECT_EQ(rate.Param("SongId"), "5");
    EXPECT_EQ(rate.Param("Rate"), "5");
    EXPECT_EQ(rate.Param("Comment"), "ok");
    EXPECT_EQ(rate.Param("Token"), "tok7");

    // Not rated yet (a refusal): the dialog opens empty; closing it sends nothing.
    fake.OnJson(kRating, R"({"Result":"Failed","Reason":"You have not rated this stream yet."})");
    int rating = -1;
    QString comment = QStringLiteral("?");
    script = [&](QDialog& d) {
        auto& dialog = dynamic_cast<CRateChannelDlg&>(d);
        rating = dialog.Rating();
        comment = dialog.CommentEdit()->toPlainText();
        return int(QDialog::Rejected);
    };
    RowMenu(ChannelRow(1), 32861);
    ASSERT_TRUE(test::WaitFor([&] { return dialogs == 2; }));
    EXPECT_EQ(rating, 0);
    EXPECT_EQ(comment, "");
    QApplication::processEvents();
    // The first rate is still the only one, so a rejected dialog sends nothing.
    EXPECT_EQ(Count(kRate), 1u);
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

// The rating answer for Rock is held until the request for Jazz has been queued. Only the answer
// to the latest command may open a dialog.
TEST_F(StreamCommandsTest, OnlyTheAnswerToTheLatestRateOpensADialog) {
    SignIn();
    SearchLive();
    // The first rating request is held until the second one is queued.
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // This runs on the fake's server thread. Only SongId 5 is held, for at most 20 seconds, so a
    // broken test ends instead of hanging.
    fake.On(kRating, [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_param_value("SongId") == "5") {
            std::unique_lock lock(mutex);
            released.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        }
        res.set_content(R"({"Result":"Succesed","Rating":{"Rate":"2","Comment":""}})",
                        "application/json");
    });
    script = [&](QDialog& d) {
        auto& dialog = dynamic_cast<CRateChannelDlg&>(d);
        // Rate is clicked without changing anything, so the prefilled rating 2 from the answer is
        // what gets sent.
        dialog.RateButton()->click();
        return dialog.result();
    };
    RowMenu(ChannelRow(0), 32861);  // Rock (5)
    // This wait relies on the held request being counted while its handler is still blocked.
    ASSERT_TRUE(test::WaitFor([&] { return Count(kRating) == 1; }));
    RowMenu(ChannelRow(1), 32861);  // Jazz (6), queued behind it
    {
        // `release` is set under the mutex before notifying, so the waiting handler's predicate
        // cannot miss it.
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    ASSERT_TRUE(test::WaitFor([&] { return Count(kRate) == 1; }));
    QApplication::processEvents();
    // Both rating answers have arrived by now, but only one dialog opened, and its rate went to
    // Jazz (SongId 6).
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(fake.HitsFor(kRate).front().Param("SongId"), "6");
    EXPECT_EQ(fake.HitsFor(kRate).front().Param("Rate"), "2");
}

// The fake refuses the report. The reason must appear as the only box, an error, with no thanks
// box after it.
TEST_F(StreamCommandsTest, ARefusedReportShowsItsReasonAndNoThanks) {
    fake.OnJson(kReport, R"({"Result":"Failed","Reason":"The stream does not exist."})");
    SignIn();
    SearchLive();
    script = [](QDialog& d) {
        auto& report = dynamic_cast<ReportDlg&>(d);
        // No radio is clicked, so the report carries the dialog's default reason, "Sexual
        // Content".
        report.ReportButton()->click();
        return report.result();
    };
    RowMenu(ChannelRow(0), 32862);
    ASSERT_TRUE(test::WaitFor([&] { return BoxShown(QStringLiteral("Report")); }));
    QApplication::processEvents();
    const auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The stream does not exist.");
    EXPECT_EQ(boxes[0].icon, MbIcon::Error);
    EXPECT_EQ(fake.HitsFor(kReport).front().Param("Reason"), "Sexual Content");
}

TEST_F(StreamCommandsTest, BlockingAnOwnerTakesItsRowsOutAndStoresTheBlocksAtOnce) {
    SignIn();
    SearchLive();
    ChannelLists& lists = vf.view->Channels().Lists();
    // No wait follows, so removing the rows and storing the block happen before RowMenu returns.
    RowMenu(ChannelRow(2), 32864);  // Rock Two, owner 3 "Carl"
    // Both of Carl's rows are gone at once; Dora's stays.
    ASSERT_EQ(lists.Count(ChannelLists::kLiveShown), 1);
    // Blocking Carl removes SongIds 5 and 8, leaving Dora's Jazz row.
    EXPECT_EQ(lists.Shown()[0].SongId, "6");
    // The block is stored under the signed-in user 7, with Carl's owner id 3 and name.
    EXPECT_EQ(vf.store->ReadText(settings::kBlocks),
              R"({"list_block":[{"blocks":[{"block_id":3,"block_user":"Carl"}],"user_id":7}]})");
    // A new search leaves them out too.
    lists.StartLiveSearch(QStringLiteral("r"));
    // The answer to the new search still contains Carl's rows. They stay filtered out once the
    // request is no longer outstanding.
    ASSERT_TRUE(test::WaitFor([&] { return !lists.LiveRequestOut(); }));
    EXPECT_EQ(lists.Count(ChannelLists::kLiveShown), 1);

    // Blocked Account: removing Carl stores that too.
    script = [](QDialog& d) {
        auto& dialog = dynamic_cast<CBlockDlg&>(d);
        EXPECT_EQ(dialog.List()->count(), 1);
        EXPECT_EQ(dialog.List()->item(0)->text(), "Carl");
        dialog.List()->item(0)->setSelected(true);
        dialog.DeleteButton()->click();
        dialog.OkButton()->click();
        return dialog.result();
    };
    vf.view->Commands().Run(cmd::kBlockedAccounts);
    EXPECT_EQ(dialogs, 1);
    EXPECT_FALSE(vf.view->Blocks().IsBlocked(3));
    EXPECT_EQ(vf.store->ReadText(settings::kBlocks), R"({"list_block":[]})");
}

}  // namespace
}  // namespace tvx
