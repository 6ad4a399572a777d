// The stream commands from the window against the reference server: the
// program's frame and wiring, the row menus and the dialogs scripted through
// the hooks. A stream whose link holds "&" is added and shows in My Streams;
// a password-protected stream is renamed with its password and still opens
// to its link; a stream is deleted; an owner is blocked and stays out of a
// search after the program starts again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "app/MainFrame.h"
#include "app/ServiceWiring.h"
#include "dialogs/StreamEditorDlg.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Modal.h"
#include "platform/PopupMenu.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/AccountRequests.h"
#include "service/FakeService.h"
#include "service/LinkResolution.h"
#include "service/ServiceClient.h"
#include "service/StreamRequests.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/chrome/MenuModel.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {
namespace {

// The program as it runs: frame, view, service wiring, on one settings file.
struct Program {
    // The frame is resized and shown before the wiring is built, so the view already has a real
    // size (CChildView::Relayout does nothing at zero width or height) and the secret store is
    // opened on the same settings store as the frame.
    explicit Program(SettingsStore& store) {
        frame = std::make_unique<CMainFrame>(store);
        frame->resize(1200, 760);
        frame->show();
        wiring = std::make_unique<ServiceWiring>(*frame, store, SecretStore::Open(store, false));
    }
    // The wiring was built on a reference to the frame, so it is destroyed first and never
    // outlives the frame it talks to.
    ~Program() {
        wiring.reset();
        frame.reset();
    }
    CChildView& View() { return *frame->View(); }
    ServiceAnswers& Answers() { return wiring->Answers(); }
    std::unique_ptr<CMainFrame> frame;
    std::unique_ptr<ServiceWiring> wiring;
};

// Another account publishing through the service directly.
UserRecord PublishAsAnotherAccount(const std::string& baseUrl, const QString& streamName) {
    // Uses its own ServiceClient and ResultReceiver rather than a Program, so the stream belongs
    // to an account the window never signs in to and only meets through a search.
    test::ResultReceiver receiver;
    ServiceClient client(&receiver, baseUrl);
    ServiceAddresses a;
    a.serviceUrl = a.configUrl = baseUrl;
    // Sends one request and waits for the receiver's count to pass its value from before the send;
    // the new answer is the text at index `before`, parsed as JSON. A timeout or text that does
    // not parse yields a null Json::Value, and the EXPECT inside records the timeout.
    auto call = [&](const ServiceRequest& r) {
        const std::size_t before = receiver.Count();
        client.Enqueue(r);
        EXPECT_TRUE(test::WaitFor([&] { return receiver.Count() > before; }));
        const std::optional<Json::Value> v =
            receiver.Count() > before ? ParseJsonText(receiver.Texts()[before]) : std::nullopt;
        return v ? *v : Json::Value();
    };
    // Registration and sign-in send the same hash of the same password, so the sign-in matches the
    // account just registered.
    const std::string hash = PasswordHash(QStringLiteral("owner-pw"));
    EXPECT_TRUE(AnswerSucceeded(call(Register(a, "Bodo", "bodo@example.org", hash))));
    UserRecord owner;
    ParseUser(owner, call(SignInEmail(a, "bodo@example.org", hash))["User"]);
    // The stream only has to be listed, found and blocked, never played, so its address is a
    // loopback one and its privacy and show-address fields are "0".
    Channel s;
    s.Name = streamName;
    s.URL = QStringLiteral("http://127.0.0.1:9/bodo");
    s.Privacy = QStringLiteral("0");
    s.ShowURL = QStringLiteral("0");
    s.Language = QStringLiteral("English");
    EXPECT_TRUE(AnswerSucceeded(call(AddStream(a, {owner.UserId, owner.Token}, s))));
    return owner;
}

// The pointer points into the list and stays valid only while the list is unchanged; the test
// copies a record (`locked`, `renamed`) before it keeps it past a wait.
const Channel* FindStream(const std::vector<Channel>& list, const QString& name) {
    for (const Channel& c : list)
        if (c.Name == name) return &c;
    return nullptr;
}

class StreamsWithReferenceServer : public ::testing::Test {
protected:
    // Skips rather than fails when the server binary has not been built. Every message box is
    // recorded and answered with IDOK, which the delete confirmation needs, and both service and
    // config addresses point at the local server before any Program reads the settings.
    void SetUp() override {
        if (!std::filesystem::exists(test::ReferenceServer::BinaryPath()))
            GTEST_SKIP() << "tarvox-server is not built";
        ASSERT_TRUE(server.Start()) << server.Log();
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        test::SetMessageBoxAnswer(IDOK);
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        store->WriteText("ServiceUrl", server.BaseUrl());
        store->WriteText("ConfigUrl", server.BaseUrl());
        // Every popup menu returns `popupAnswer` at once instead of opening, which lets RowMenu
        // pick the command; the previous hook is kept for TearDown.
        popupPrevious = SetPopupMenuHook(
            [this](QWidget*, int, const std::vector<PopupEntry>&, QPoint) { return popupAnswer; });
    }
    // Clears the modal and message box hooks and puts back the popup hook, so later tests do not
    // inherit this fixture's scripted answers.
    void TearDown() override {
        SetModalHook({});
        SetPopupMenuHook(popupPrevious);
        SetMessageBoxHook({});
    }
    // A right click at `p` (view coordinates) answered with `command`.
    void RowMenu(CChildView& view, QPointF p, int command) {
        // Only a right-button release is sent: CChildView::mouseReleaseEvent hands the right
        // button's release to the router's RightRelease, and no press is needed for it.
        popupAnswer = command;
        QMouseEvent release(QEvent::MouseButtonRelease, p, view.mapToGlobal(p), Qt::RightButton,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&view, &release);
    }
    // The Search tab and a visible panel are set and laid out before My Streams is selected, so
    // the records page has its place when a row rectangle is taken from it.
    void ShowMyStreams(CChildView& view) {
        view.State().selectedTab = SideTab::Search;
        view.State().sidePanelVisible = true;
        view.Relayout();
        view.Records().SelectTab(RecordsPage::kMyStreams);
    }
    // Index of the first row with that name in the list as shown, or -1 when there is none.
    int RowOf(const std::vector<Channel>& list, const QString& name) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].Name == name) return static_cast<int>(i);
        return -1;
    }
    // A Live search typed into the streams page; waits for its answer.
    void SearchLive(CChildView& view, const QString& text) {
        // Waits up to 60 s for LiveRequestOut to turn false, which means the Live search has been
        // answered and the shown list holds its result.
        view.State().selectedTab = SideTab::Menu;
        view.State().sidePanelVisible = true;
        view.Relayout();
        ChannelsPage& channels = view.Channels();
        channels.SelectTab(ChannelLists::kLiveTab);
        ASSERT_TRUE(channels.Lists().StartLiveSearch(text));
        ASSERT_TRUE(test::WaitFor([&] { return !channels.Lists().LiveRequestOut(); },
                                  std::chrono::seconds(60)));
    }
    // Every recorded box as "title: text" lines; used in failure messages and in the final check
    // that exactly one box appeared.
    std::string Boxes() const {
        std::string text;
        for (const auto& box : test::RecordedMessageBoxes())
            text += box.title.toStdString() + ": " + box.text.toStdString() + "\n";
        return text;
    }

    test::ReferenceServer server;
    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    PopupMenuHook popupPrevious;
    // The command every popup returns; RowMenu sets it before each click.
    int popupAnswer = 0;
};

TEST_F(StreamsWithReferenceServer, AddEditDeleteAndBlockFromTheWindow) {
    const QString ownerStream = QStringLiteral("E2E Owner B");
    // Published before any Program starts, so the stream is already on the server when the window
    // searches.
    const UserRecord owner = PublishAsAnotherAccount(server.BaseUrl(), ownerStream);
    ASSERT_TRUE(owner.SignedIn());
    const auto wait = std::chrono::seconds(60);
    const QString plainLink = QStringLiteral("http://127.0.0.1:9/a?x=1&y=2");
    const QString lockedLink = QStringLiteral("http://127.0.0.1:9/locked.mkv");
    {
        // The block's scope bounds the first run: leaving it destroys the Program, and the closing
        // frame's saved state is what the second run reads.
        Program program(*store);
        CChildView& view = program.View();
        ServiceAnswers& answers = program.Answers();
        ASSERT_TRUE(test::WaitFor([&] { return answers.Configured(); }, wait));
        const std::string form = R"({"email":"ann@example.org","pass":"ann-pw","user":"Ann"})";
        // SendMessage is synchronous, and `form` lives to the end of this block, so the pointer to
        // its text stays valid for the whole handling.
        SendMessage(&answers, WM_REGISTER_RESULT, 0, PointerParam(form.c_str()));
        ASSERT_TRUE(test::WaitFor([&] { return answers.SignedIn(); }, wait)) << Boxes();

        // Create new stream: a link with "&" arrives whole in My Streams.
        SetModalHook([&](QDialog& d) {
            // A dialog of any other type makes the reference dynamic_cast throw std::bad_cast, so
            // an unexpected modal fails the test.
            auto& editor = dynamic_cast<CStreamEditorDlg&>(d);
            editor.NameEdit()->setText(QStringLiteral("E2E Plain"));
            editor.LinkEdit()->setPlainText(plainLink);
            editor.OkButton()->click();
            return editor.result();
        });
        view.RunCommand(cmd::kCreateStream);
        // A reference to the records page's own list, so each wait below sees it as the service
        // refreshes it.
        const std::vector<Channel>& mine = view.Records().Streams();
        ASSERT_TRUE(test::WaitFor([&] { return FindStream(mine, "E2E Plain"); }, wait)) << Boxes();
        EXPECT_EQ(FindStream(mine, "E2E Plain")->URL, plainLink);

        // A stream protected by the password "tarvox": the service keeps its
        // link sealed.
        SetModalHook([&](QDialog& d) {
            auto& editor = dynamic_cast<CStreamEditorDlg&>(d);
            editor.NameEdit()->setText(QStringLiteral("E2E Locked"));
            editor.LinkEdit()->setPlainText(lockedLink);
            editor.EncryptCheck()->setChecked(true);
            editor.PasswordEdit()->setText(QStringLiteral("tarvox"));
            editor.RetypeEdit()->setText(QStringLiteral("tarvox"));
            editor.OkButton()->click();
            return editor.result();
        });
        view.RunCommand(cmd::kCreateStream);
        ASSERT_TRUE(test::WaitFor([&] { return FindStream(mine, "E2E Locked"); }, wait));
        // Copied, so the checks do not depend on the list staying as it is.
        const Channel locked = *FindStream(mine, "E2E Locked");
        EXPECT_EQ(locked.EncryptedPassword, 1);
        EXPECT_NE(locked.URL, lockedLink);

        // Edit it: a wrong password keeps the dialog open; "tarvox" unlocks
        // the link and the rename keeps it openable.
        ShowMyStreams(view);
        // Set inside the hook: true only if the first OK, with the wrong password, left the dialog
        // visible with a note.
        bool stayedOpen = false;
        SetModalHook([&](QDialog& d) {
            auto& editor = dynamic_cast<CStreamEditorDlg&>(d);
            EXPECT_TRUE(editor.LinkLocked());
            editor.NameEdit()->setText(QStringLiteral("E2E Renamed"));
            editor.PasswordEdit()->setText(QStringLiteral("nope"));
            editor.RetypeEdit()->setText(QStringLiteral("nope"));
            editor.OkButton()->click();
            stayedOpen = editor.isVisible() && !editor.Note().isEmpty();
            editor.PasswordEdit()->clear();
            editor.PasswordEdit()->setFocus();
            // Typed key by key with the focus on the box; the next check needs the link box to
            // show the plain link from this typing alone, before the second OK.
            QTest::keyClicks(editor.PasswordEdit(), QStringLiteral("tarvox"));
            EXPECT_EQ(editor.LinkEdit()->toPlainText(), lockedLink);
            editor.RetypeEdit()->setText(QStringLiteral("tarvox"));
            editor.OkButton()->click();
            return editor.result();
        });
        // The centre of the locked row in My Streams, right-clicked; the scripted editor runs
        // inside this call, which is why `stayedOpen` can be checked right after it.
        RowMenu(view, view.Records().RowRect(RowOf(mine, "E2E Locked")).center(), 32847);
        EXPECT_TRUE(stayedOpen);
        ASSERT_TRUE(test::WaitFor([&] { return FindStream(mine, "E2E Renamed"); }, wait))
            << Boxes();
        const Channel renamed = *FindStream(mine, "E2E Renamed");
        EXPECT_EQ(renamed.EncryptedPassword, 1);
        EXPECT_EQ(DecryptWithPassword(renamed.URL, QStringLiteral("tarvox")), lockedLink);

        // Block the other account's owner from a Live search.
        SearchLive(view, QStringLiteral("E2E"));
        ChannelLists& lists = view.Channels().Lists();
        ASSERT_TRUE(FindStream(lists.Shown(), ownerStream))
            << lists.Count(ChannelLists::kLiveShown);
        ASSERT_TRUE(FindStream(lists.Shown(), "E2E Renamed"));
        const QRectF list = view.Channels().ListRect();
        const int row = RowOf(lists.Shown(), ownerStream);
        // The y lands inside the row: row 0 is hit 30 px below the list top, row 1 one kRowHeight
        // further down; x is 100 px in from the list's left edge.
        RowMenu(view, QPointF(list.left() + 100, list.top() + row * ChannelLists::kRowHeight + 30),
                32864);
        // Checked without a wait: the owner's row has left the shown list by the time the menu
        // call returns.
        EXPECT_FALSE(FindStream(lists.Shown(), ownerStream));
        EXPECT_TRUE(FindStream(lists.Shown(), "E2E Renamed"));
        // The block is already in the settings store while the first program is still running.
        EXPECT_NE(store->ReadText(settings::kBlocks).find("Bodo"), std::string::npos);

        // Delete (confirmed): gone from My Streams.
        ShowMyStreams(view);
        // The confirmation box that the delete asks is answered by the recorder's IDOK set in
        // SetUp.
        RowMenu(view, view.Records().RowRect(RowOf(mine, "E2E Plain")).center(), 32850);
        ASSERT_TRUE(test::WaitFor([&] { return !FindStream(mine, "E2E Plain"); }, wait));
        EXPECT_TRUE(FindStream(mine, "E2E Renamed"));
    }
    // The program starts again: signed in automatically, the owner stays
    // blocked.
    {
        // The same store as the first run: the sign-in and the blocks come from what that run left
        // in it.
        Program program(*store);
        CChildView& view = program.View();
        ASSERT_TRUE(test::WaitFor([&] { return program.Answers().SignedIn(); }, wait)) << Boxes();
        SearchLive(view, QStringLiteral("E2E"));
        const ChannelLists& lists = view.Channels().Lists();
        EXPECT_TRUE(FindStream(lists.Shown(), "E2E Renamed"));
        // The owner's stream is still left out, so the block survived the restart.
        EXPECT_FALSE(FindStream(lists.Shown(), ownerStream));
    }
    // Only the delete confirmation asked anything.
    EXPECT_EQ(Boxes(), "Delete Stream: Do you want to delete this stream?\n");
}

}  // namespace
}  // namespace tvx
