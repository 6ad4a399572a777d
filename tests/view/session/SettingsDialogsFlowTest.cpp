// The open-link and decrypt dialogs as a person uses them, against the
// reference server's demo catalogue: a link opened and offered again at the
// next opening, and the password-protected demo stream decrypted and played
// from Live, again from Recent and from My Streams, while the lists and the
// recent file keep its sealed link; a wrong password changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>

#include "dialogs/OpenLinkDlg.h"
#include "messaging/CommandChannel.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Modal.h"
#include "platform/SecretStore.h"
#include "platform/settings/SettingsNames.h"
#include "service/RecentChannels.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/chrome/MenuModel.h"
#include "view/session/ServiceAnswers.h"
#include "view/session/SettingsDialogs.h"

namespace tvx {
namespace {

class QuietChannel : public CommandChannel {
public:
    void Send(std::string) override {}
};

// Scripts every modal dialog for the test's scope.
class ModalScript {
public:
    explicit ModalScript(ModalHook hook) { previous_ = SetModalHook(std::move(hook)); }
    ~ModalScript() { SetModalHook(previous_); }

private:
    ModalHook previous_;
};

struct Flow {
    Flow() {
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        secrets = SecretStore::Open(*vf.store, false);
    }
    ~Flow() {
        vf.view->Channels().SetDecryptHook({});
        vf.view->Commands().SetDialogHook({});
        answers.reset();
    }
    void Start(const std::string& serviceUrl) {
        ServiceAddresses a;
        a.serviceUrl = a.configUrl = serviceUrl;
        answers = std::make_unique<ServiceAnswers>(*vf.view, *vf.store, *secrets, a);
        answers->SetMessagingFactory([](MessageTarget*, const std::string&, int) {
            return std::make_unique<QuietChannel>();
        });
        // As the program's wiring does.
        vf.view->Commands().SetDialogHook(
            [this](int command) { RunSettingsDialog(command, *vf.view, *answers); });
        vf.view->Channels().SetDecryptHook(
            [this](const Channel& record) { RunDecryptDialog(record, *vf.view, *answers); });
        answers->Start();
    }
    std::string Source() const { return vf.view->Opens().SourceAddress(); }

    test::ViewFixture vf;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<ServiceAnswers> answers;
};

TEST(OpenLinkFlow, TheLinkOpensAndIsOfferedFullySelectedNextTime) {
    Flow f;
    f.Start("http://127.0.0.1:1");  // no service needed for a direct address
    int runs = 0;
    QString shown;
    QString selected;
    QString typed;
    ModalScript script([&](QDialog& d) {
        auto* dialog = dynamic_cast<COpenLinkDlg*>(&d);
        EXPECT_TRUE(dialog);
        if (!dialog) return int(QDialog::Rejected);
        ++runs;
        shown = dialog->Edit()->toPlainText();
        selected = dialog->Edit()->textCursor().selectedText();
        dialog->Edit()->setPlainText(typed);
        dialog->OpenButton()->click();
        return dialog->result();
    });
    typed = QStringLiteral("http://127.0.0.1:9/first.ts\n");  // pasted with its line feed
    f.vf.view->RunCommand(cmd::kOpenStream);
    EXPECT_EQ(f.Source(), "http://127.0.0.1:9/first.ts");
    EXPECT_EQ(f.vf.store->ReadText(settings::kOpenLink), "http://127.0.0.1:9/first.ts");

    typed = QString();  // empty: nothing is sent
    f.vf.view->RunCommand(cmd::kOpenStream);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(shown, QStringLiteral("http://127.0.0.1:9/first.ts"));
    EXPECT_EQ(selected, shown);
    EXPECT_EQ(f.Source(), "http://127.0.0.1:9/first.ts");
    EXPECT_EQ(f.vf.store->ReadText(settings::kOpenLink), "http://127.0.0.1:9/first.ts");
}

TEST(DecryptFlow, TheDemoStreamPlaysFromLiveAndFromRecentAndAWrongPasswordChangesNothing) {
    test::ReferenceServer server;
    test::ReferenceServer::Options options;
    options.seedDemo = true;
    ASSERT_TRUE(server.Start(options)) << server.Log();
    Flow f;
    f.Start(server.BaseUrl());
    ASSERT_TRUE(test::WaitFor([&] { return f.answers->Configured(); }));

    // Live search for the protected demo stream.
    CChildView& view = *f.vf.view;
    view.State().selectedTab = SideTab::Menu;
    view.Relayout();
    ChannelsPage& channels = view.Channels();
    channels.SelectTab(ChannelLists::kLiveTab);
    ASSERT_TRUE(channels.MousePress(channels.SearchBox().TextRect().center()));
    channels.MouseRelease(channels.SearchBox().TextRect().center());
    channels.Text(QStringLiteral("Password"));
    channels.Key(Qt::Key_Return);
    ASSERT_TRUE(test::WaitFor([&] { return channels.Lists().CountShown() == 1; }))
        << channels.Lists().CountShown();
    const Channel listed = channels.Lists().Shown()[0];
    ASSERT_EQ(listed.EncryptedPassword, 1);
    const QString sealed = listed.URL;

    QString password;
    int dialogs = 0;
    ModalScript script([&](QDialog& d) {
        auto* dialog = dynamic_cast<DecryptChannelDlg*>(&d);
        EXPECT_TRUE(dialog);
        if (!dialog) return int(QDialog::Rejected);
        ++dialogs;
        EXPECT_TRUE(dialog->PasswordEdit()->text().isEmpty());
        dialog->PasswordEdit()->setText(password);
        dialog->OpenButton()->click();
        return dialog->result();
    });
    const std::string plainEnd = "/media/demo-life.mkv";
    auto played = [&] {
        const std::string s = f.Source();
        return s.size() > plainEnd.size() &&
               s.compare(s.size() - plainEnd.size(), plainEnd.size(), plainEnd) == 0;
    };

    // From Live.
    password = QStringLiteral("tarvox");
    ASSERT_FALSE(channels.PlayRow(0));  // the password first
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(played()) << f.Source();
    ASSERT_FALSE(view.Recent().empty());
    EXPECT_EQ(view.Recent()[0].Code, listed.Code);
    EXPECT_EQ(view.Recent()[0].URL, sealed);  // still sealed
    EXPECT_EQ(view.Recent()[0].EncryptedPassword, 1);
    EXPECT_EQ(channels.Lists().Shown()[0].URL, sealed);
    EXPECT_EQ(view.Opens().StreamCode(), listed.Code);

    // Something else plays meanwhile; then the Recent entry, with the password again.
    view.Opens().OpenLink(QStringLiteral("http://127.0.0.1:9/other.ts"));
    ASSERT_FALSE(played());
    channels.SelectTab(ChannelLists::kRecentTab);
    ASSERT_GE(channels.Lists().CountShown(), 1);
    channels.PlayRow(0);
    EXPECT_EQ(dialogs, 2);
    EXPECT_TRUE(played()) << f.Source();

    // The same stream among the account's own (My Streams) asks the same way.
    view.Opens().OpenLink(QStringLiteral("http://127.0.0.1:9/other.ts"));
    view.State().selectedTab = SideTab::Search;
    view.Relayout();
    RecordsPage& mine = view.Records();
    mine.SetStreams({listed});
    mine.SelectTab(RecordsPage::kMyStreams);
    ASSERT_TRUE(mine.MouseDoubleClick(mine.RowRect(0).center()));
    EXPECT_EQ(dialogs, 3);
    EXPECT_TRUE(played()) << f.Source();
    const std::vector<Channel> recentBefore = view.Recent();

    // A wrong password: its box, nothing plays, Recent as it was.
    view.Opens().OpenLink(QStringLiteral("http://127.0.0.1:9/other.ts"));
    test::ClearMessageBoxes();
    password = QStringLiteral("falsch");
    channels.PlayRow(0);  // still the Recent tab
    EXPECT_EQ(dialogs, 4);
    ASSERT_TRUE(test::WaitFor([&] { return !test::RecordedMessageBoxes().empty(); }));
    const test::RecordedBox box = test::RecordedMessageBoxes().front();
    EXPECT_EQ(box.text, QStringLiteral("Password incorrect !"));
    EXPECT_EQ(box.title, QStringLiteral("Decrypt Channel Fail"));
    EXPECT_EQ(box.icon, MbIcon::Error);
    EXPECT_EQ(f.Source(), "http://127.0.0.1:9/other.ts");
    ASSERT_EQ(view.Recent().size(), recentBefore.size());
    for (std::size_t i = 0; i < recentBefore.size(); ++i)
        EXPECT_EQ(view.Recent()[i].Code, recentBefore[i].Code);

    // The recent file keeps the sealed link only.
    view.OnFrameClosing();
    QFile recent(QString::fromStdString(f.vf.dir.File("recent.data")));
    ASSERT_TRUE(recent.open(QIODevice::ReadOnly));
    const QByteArray stored = recent.readAll();
    EXPECT_FALSE(stored.contains("demo-life")) << stored.toStdString();
    const std::vector<Channel> reread = LoadRecentChannels(recent.fileName());
    ASSERT_FALSE(reread.empty());
    EXPECT_EQ(reread[0].URL, sealed);
}

}  // namespace
}  // namespace tvx
