// Folders, the shell and clipboard, the secret store and the termination
// signals.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <csignal>

#include "platform/Folders.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/TerminationSignals.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Points HOME and XDG_CONFIG_HOME at a temporary folder for one test.
class ScopedHome {
public:
    // Saves HOME and XDG_CONFIG_HOME and points both at the temporary folder; the destructor
    // writes the saved values back.
    explicit ScopedHome(const std::string& home)
        : savedHome_(qgetenv("HOME")), savedConfig_(qgetenv("XDG_CONFIG_HOME")) {
        qputenv("HOME", QByteArray::fromStdString(home));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home + "/.config"));
    }
    ~ScopedHome() {
        qputenv("HOME", savedHome_);
        qputenv("XDG_CONFIG_HOME", savedConfig_);
    }

private:
    QByteArray savedHome_, savedConfig_;
};

// Without a user-dirs.dirs file, the documents folder is HOME/Documents.
TEST(Folders, DocumentsFollowTheXdgUserDirsAndTheChainIsCreated) {
    test::TempDir dir;
    ScopedHome home(dir.path());
    // Without user-dirs.dirs: ~/Documents.
    EXPECT_EQ(DocumentsFolder(), QString::fromStdString(dir.File("Documents")));

    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File(".config"))));
    QFile dirs(QString::fromStdString(dir.File(".config/user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // $HOME in user-dirs.dirs is expanded to the test's HOME, so the documents folder becomes
    // HOME/Dokumente.
    dirs.write("XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    dirs.close();
    const QString docs = QString::fromStdString(dir.File("Dokumente"));
    EXPECT_EQ(DocumentsFolder(), docs);
    // The data folder is Documents/QNB/Tarvox and the crash folder sits inside it, so both follow
    // the user-dirs setting.
    EXPECT_EQ(DataFolder(), docs + "/QNB/Tarvox");
    EXPECT_EQ(CrashesFolder(), docs + "/QNB/Tarvox/crashes");

    // Creates each missing level of the chain; calling it again with QNB already present, and a
    // file inside it, returns true and removes nothing.
    EXPECT_TRUE(EnsureDataFolderChain());
    EXPECT_TRUE(QFileInfo(docs + "/QNB/Tarvox").isDir());
    // Existing levels are kept as they are.
    QFile keep(docs + "/QNB/keep.txt");
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    EXPECT_TRUE(EnsureDataFolderChain());
    EXPECT_TRUE(QFile::exists(docs + "/QNB/keep.txt"));
}

// A regular file named QNB sits where a folder is needed: the chain fails, and the file keeps its
// 4 bytes.
TEST(Folders, AFileInTheWayFailsWithoutDamage) {
    test::TempDir dir;
    ScopedHome home(dir.path());
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("Documents"))));
    QFile blocker(QString::fromStdString(dir.File("Documents/QNB")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.write("data");
    blocker.close();
    EXPECT_FALSE(EnsureDataFolderChain());
    EXPECT_EQ(blocker.size(), 4);
}

// Receives the URLs that QDesktopServices hands to it; the handler is named as the string "Catch",
// so it must be a slot.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Catch(const QUrl& url) { urls << url; }
};

TEST(Shell, UrlsAndFoldersGoToTheDesktopHandler) {
    UrlCatcher catcher;
    // Handlers for these three schemes keep the calls below from launching real programs.
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "Catch");
    EXPECT_TRUE(OpenUrl("mailto:support@example.org?subject=Feedback"));
    EXPECT_TRUE(OpenUrl("https://example.org/page"));
    EXPECT_TRUE(OpenFolder("/tmp/some folder"));
    // An empty string or a text without a scheme is refused and never reaches the handler, which
    // is why only 3 URLs arrive.
    EXPECT_FALSE(OpenUrl(""));
    EXPECT_FALSE(OpenUrl("no scheme here"));
    EXPECT_FALSE(OpenFolder(""));
    for (const char* scheme : {"mailto", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
    ASSERT_EQ(catcher.urls.size(), 3);
    EXPECT_EQ(catcher.urls[0].scheme(), "mailto");
    EXPECT_EQ(catcher.urls[1].toString(), "https://example.org/page");
    // OpenFolder passes the path as a file URL, with the space in it kept.
    EXPECT_EQ(catcher.urls[2].toLocalFile(), "/tmp/some folder");
}

TEST(Shell, ClipboardTextRoundTrips) {
    // Non-ASCII text checks that the clipboard keeps Unicode, not only ASCII.
    const QString text = QString::fromUtf8("rtmp://127.0.0.1/live/\xE6\x97\xA5");
    SetClipboardText(text);
    EXPECT_EQ(ClipboardText(), text);
}

TEST(SecretStore, WithoutASecretServiceThePassGoesToTheOwnerOnlySettingsFile) {
    test::TempDir dir;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    // With no session bus address and a runtime folder holding no "bus" socket, no secret service
    // can be reached while the store is opened.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(dir.path()));  // no "bus" here
    auto settings = SettingsStore::OpenSettingsKey(dir.File("cfg/Tarvox.ini"));
    auto secrets = SecretStore::Open(*settings);
    // The environment is restored right after Open, since the backend is chosen there; a bus
    // address that was unset before is unset again rather than left empty.
    qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    if (savedBus.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");

    // With no service, the pass is kept in the settings file under the same key, which has mode
    // 0600 (owner read and write only).
    EXPECT_EQ(secrets->Kind(), SecretStore::Backend::SettingsFile);
    const std::string md5 = "5f4dcc3b5aa765d61d8327deb882cf99";
    secrets->Write("pass", md5);
    EXPECT_EQ(secrets->Read("pass"), md5);
    EXPECT_EQ(settings->ReadText("pass"), md5);
    struct stat st {};
    ASSERT_EQ(::stat(dir.File("cfg/Tarvox.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Writing an empty value reads back as empty.
    secrets->Write("pass", "");
    EXPECT_EQ(secrets->Read("pass"), "");
}

TEST(TerminationSignals, SigtermAndSigintReachTheUiThreadOnce) {
    // A new handler is installed for each signal and removed when it goes out of scope at the end
    // of the pass.
    for (int sig : {SIGTERM, SIGINT}) {
        std::vector<int> seen;
        TerminationSignals handler([&](int s) { seen.push_back(s); });
        ASSERT_TRUE(handler.IsInstalled());
        std::raise(sig);
        std::raise(sig);  // a second signal while closing is ignored
        // The callback runs later, from the event loop on this thread, so WaitFor has to serve
        // events for it to arrive.
        EXPECT_TRUE(test::WaitFor([&] { return !seen.empty(); }));
        // A predicate that is never true makes this a plain 100 ms of event handling, time in
        // which a second callback would show up if the repeated signal were passed on.
        test::WaitFor([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(seen, std::vector<int>{sig});
    }
}

}  // namespace
}  // namespace tvx

#include "DesktopServicesTest.moc"
