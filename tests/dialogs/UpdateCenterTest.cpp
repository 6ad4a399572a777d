// The update center end to end: the offer, the ask dialog, the download from
// an in-process HTTP server (sized, chunked, slow and failing bodies), the
// verification, the hand-over to the desktop (caught by a URL handler) and
// the quit through the owner's ordinary close.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "dialogs/UpdateCenter.h"
#include "dialogs/UpdateCenterDialog.h"
#include "platform/Modal.h"
#include "platform/SettingsStore.h"
#include "platform/identity/Digest.h"
#include "platform/json/JsonText.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceClient.h"
#include "service/ServiceRequest.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using std::chrono::milliseconds;

// Serves update files on 127.0.0.1: sized and chunked bodies, a slow body
// that never ends, 404 for anything unknown; counts the requests per path.
class UpdateServer {
public:
    // A single GET route serves every path. The hit is counted and the handler copied under the
    // lock, then run outside it, so a slow body can go on while the test registers handlers or
    // reads counts. Unknown paths get a 404 page.
    UpdateServer() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                ++hits_[req.path];
                auto it = handlers_.find(req.path);
                if (it != handlers_.end()) handler = it->second;
            }
            if (handler) {
                handler(res);
            } else {
                res.status = 404;
                res.set_content("<html><body>Not Found</body></html>", "text/html");
            }
        });
        // The server binds to a free port before the listening thread starts, so Url is valid as
        // soon as the constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    // The flag is set and every waiting Pace is woken first, so pending bodies end; only then is
    // the server stopped and its thread joined.
    ~UpdateServer() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        server_.stop();
        thread_.join();
    }

    // Url("") gives the server root, which the service client uses as its base.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // A path never requested counts 0.
    int Hits(const std::string& path) const {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = hits_.find(path);
        return it == hits_.end() ? 0 : it->second;
    }

    // `body` with a Content-Length, written `chunk` bytes at a time, a piece
    // every few milliseconds so that the client sees it arrive in steps.
    void Sized(const std::string& path, std::string body, std::size_t chunk) {
        // httplib asks for the body piece by piece from offset. Each call waits in Pace, then
        // writes at most chunk bytes of the remaining length. A false from Pace ends the body once
        // the server stops.
        On(path, [this, body = std::move(body), chunk](httplib::Response& res) {
            res.set_content_provider(body.size(), "application/octet-stream",
                                     [this, body, chunk](std::size_t offset, std::size_t length,
                                                         httplib::DataSink& sink) {
                                         if (!Pace()) return false;
                                         return sink.write(body.data() + offset,
                                                           std::min(chunk, length));
                                     });
        });
    }
    // `body` without a length (chunked transfer encoding).
    void Chunked(const std::string& path, std::string body, std::size_t chunk) {
        // There is no pacing here: pieces of chunk bytes follow one another until offset reaches
        // the end, where done() closes the chunked body.
        On(path, [body = std::move(body), chunk](httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream",
                [body, chunk](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    sink.write(body.data() + offset, std::min(chunk, body.size() - offset));
                    return true;
                });
        });
    }
    // A body without a length that trickles until the client leaves or the
    // server stops.
    void Slow(const std::string& path) {
        // Sends 1 KiB every 20 ms without end. A false from Pace, or from the sink's write when
        // the client has gone, ends it.
        On(path, [this](httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](std::size_t, httplib::DataSink& sink) {
                                                 if (!Pace(milliseconds(20))) return false;
                                                 const std::string piece(1024, 'x');
                                                 return sink.write(piece.data(), piece.size());
                                             });
        });
    }
    void Json(const std::string& path, const std::string& json) {
        On(path, [json](httplib::Response& res) { res.set_content(json, "application/json"); });
    }

private:
    using Handler = std::function<void(httplib::Response&)>;
    // Holds a body back for `step`; false once the server stops.
    bool Pace(milliseconds step = milliseconds(2)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_for(lock, step, [this] { return stopping_; });
    }
    // A later call for the same path replaces the earlier handler.
    void On(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        handlers_[path] = std::move(handler);
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;                    // guarded by mutex_
    std::map<std::string, Handler> handlers_;  // guarded by mutex_
    std::map<std::string, int> hits_;          // guarded by mutex_
};

// Catches what would go to the desktop's file handler.
class FileCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices routes "file" URLs to this slot by name, so opening the downloaded file
    // records its URL instead of starting a program.
    void Catch(const QUrl& url) { urls << url; }
};

// The view's side of the service client; answers are not looked at.
class Sink : public MessageTarget {
public:
    // Answers are dropped; ServiceClient only needs a target to send them to.
    LRESULT HandleMessage(unsigned, WPARAM, LPARAM) override { return 0; }
};

// The bytes depend on their position, so a shifted, missing or repeated piece changes the body and
// its digest.
std::string Payload(std::size_t size) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    return body;
}

enum class Answer { Yes, No };

class UpdateCenterTest : public ::testing::Test {
protected:
    // Message boxes are recorded instead of shown. Closing the frame, which is the quit path, must
    // not end the application, and file URLs go to the catcher. The modal hook takes every modal
    // dialog, so nothing blocks in exec.
    void SetUp() override {
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QDesktopServices::setUrlHandler("file", &catcher, "Catch");
        frame.resize(320, 200);
        frame.show();
        client = std::make_unique<ServiceClient>(&view, server.Url(""));
        server.Json("/api", R"({"Result":1})");
        SetModalHook([this](QDialog& dialog) { return Script(dialog); });
    }
    void TearDown() override {
        SetModalHook({});
        client.reset();
        QDesktopServices::unsetUrlHandler("file");
    }

    // Drives each modal dialog. The ask dialog is counted, passed to onAsk and answered with
    // answer. For the download dialog, the opening texts are checked and the percents collected.
    // Then onDownload runs, or the script waits until the dialog closes or reports an outcome.
    // Whatever is still open is cancelled, and any other dialog is rejected.
    int Script(QDialog& dialog) {
        if (auto* ask = qobject_cast<UpdateAskDialog*>(&dialog)) {
            ++asked;
            EXPECT_EQ(ask->windowTitle(), "Update Center");
            if (onAsk) onAsk(*ask);
            (answer == Answer::Yes ? ask->YesButton() : ask->NoButton())->click();
            return ask->result();
        }
        auto* download = qobject_cast<UpdateDownloadDialog*>(&dialog);
        if (!download) return QDialog::Rejected;
        EXPECT_EQ(download->windowTitle(), "UPDATE SOFTWARE");
        EXPECT_EQ(download->Label()->text(), "Downloading 0% complete");
        // The dialog is the connection's context, so the connection ends with it. Every percent
        // must arrive on the GUI thread.
        QObject::connect(download, &UpdateDownloadDialog::percentShown, download, [this](int p) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            percents.push_back(p);
        });
        if (onDownload) {
            onDownload(*download);
        } else {
            // Wait for the dialog to close itself or to show a failure, and
            // cancel what stays open.
            EXPECT_TRUE(test::WaitFor(
                [&] { return !download->isVisible() || download->Outcome().has_value(); }));
        }
        // Read before any cancel, so they hold the last progress shown.
        lastLabel = download->Label()->text();
        lastBar = download->Bar()->value();
        if (download->isVisible()) download->CancelButton()->click();
        return download->result();
    }

    // A configuration offering version 1.70 from the given path, with the given digest.
    ServiceConfig Config(const std::string& path, const std::string& sha256) {
        ServiceConfig config;
        config.version = "1.70";
        config.updateUrl = server.Url(path);
        config.updateSha256 = sha256;
        return config;
    }

    void Offer(const ServiceConfig& config) {
        UpdateCenterOptions options;
        // The test folder replaces the default download folder.
        options.folder = QString::fromStdString(folder.path());
        UpdateCenter::Offer(config, &frame, client.get(), options);
        // Only posted: nothing opens inside the caller.
        EXPECT_EQ(asked, 0);
        // The ask must then open, and the whole center finish, from the event loop.
        ASSERT_TRUE(test::WaitFor([&] { return asked == 1; }));
        ASSERT_TRUE(test::WaitFor([] { return !UpdateCenter::IsOpen(); }));
    }

    // Hidden and system entries count too, so a leftover ".part" file would be seen.
    QStringList FolderEntries() const {
        return QDir(QString::fromStdString(folder.path()))
            .entryList(QDir::Files | QDir::System | QDir::Hidden);
    }
    // A request through the service client reaches the server.
    void ExpectServiceWorks() {
        // Passes when one more /api request arrives after the enqueue, which shows that the
        // service client is not stuck paused.
        const int before = server.Hits("/api");
        client->Enqueue(kReportViewing, server.Url("/api"));
        EXPECT_TRUE(test::WaitFor([&] { return server.Hits("/api") > before; }));
    }

    // Declared first, the server is destroyed last, after everything that talks to it.
    UpdateServer server;
    test::TempDir folder;
    Sink view;
    // Reset in TearDown, before the server and the view are destroyed.
    std::unique_ptr<ServiceClient> client;
    FileCatcher catcher;
    QWidget frame;
    Answer answer = Answer::Yes;
    int asked = 0;
    std::function<void(UpdateAskDialog&)> onAsk;
    std::function<void(UpdateDownloadDialog&)> onDownload;
    std::vector<int> percents;
    QString lastLabel;
    int lastBar = -1;
};

TEST_F(UpdateCenterTest, SizedBodyShowsEachPercentOnceIsVerifiedHandedOverAndQuits) {
    // 400 KiB sent in 4096-byte pieces makes 100 pieces of 1 % each. So the percents climb in
    // steps, strictly rising and ending at 100.
    const std::string body = Payload(400 * 1024);
    server.Sized("/downloads/tarvox_1.70_amd64.deb", body, 4096);
    Offer(Config("/downloads/tarvox_1.70_amd64.deb", Sha256Hex(body)));

    ASSERT_FALSE(percents.empty());
    for (std::size_t i = 1; i < percents.size(); ++i) EXPECT_LT(percents[i - 1], percents[i]);
    EXPECT_EQ(percents.back(), 100);
    EXPECT_GE(percents.size(), 10u);  // 1 % a piece: the bar moves in steps
    // The label and bar as they stood at the end.
    EXPECT_EQ(lastLabel, "Downloading 100 % complete");
    EXPECT_EQ(lastBar, 100);

    const QString file = QString::fromStdString(folder.File("tarvox_1.70_amd64.deb"));
    EXPECT_EQ(FolderEntries(), QStringList{"tarvox_1.70_amd64.deb"});  // no ".part"
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().toStdString() == body);
    // The saved file's permission bits are only owner read and write.
    struct stat st {};
    ASSERT_EQ(::stat(file.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // never made executable

    // The verified file is handed to the desktop exactly once, by its path.
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), file);
    EXPECT_TRUE(test::WaitFor([&] { return !frame.isVisible(); }));  // the ordinary close
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
    // Afterwards the service still sends.
    ExpectServiceWorks();
}

// Without a length there is no percentage. None is reported and the label and bar stay at zero,
// yet the file is verified and handed over.
TEST_F(UpdateCenterTest, BodyWithoutLengthCompletesWithoutProgressAndIsHandedOver) {
    const std::string body = Payload(150 * 1024);
    server.Chunked("/downloads/update.deb", body, 3000);
    Offer(Config("/downloads/update.deb", Sha256Hex(body)));

    EXPECT_TRUE(percents.empty());
    EXPECT_EQ(lastLabel, "Downloading 0% complete");
    EXPECT_EQ(lastBar, 0);
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), QString::fromStdString(folder.File("update.deb")));
    EXPECT_TRUE(test::WaitFor([&] { return !frame.isVisible(); }));
}

TEST_F(UpdateCenterTest, CancelStopsASlowDownloadLeavesNoFileAndResumesTheService) {
    // The body never ends, so only a cancel stops it.
    server.Slow("/downloads/update.deb");
    bool queuedWhilePaused = false;
    // Once the partial file has data, a request is queued. If it has not reached the server yet,
    // the service is paused during the download. Cancel then closes the dialog at once.
    onDownload = [&](UpdateDownloadDialog& dialog) {
        const std::string part = folder.File("update.deb.part");
        ASSERT_TRUE(
            test::WaitFor([&] { return QFileInfo(QString::fromStdString(part)).size() > 0; }));
        client->Enqueue(kReportViewing, server.Url("/api"));
        queuedWhilePaused = server.Hits("/api") == 0;
        dialog.CancelButton()->click();
        EXPECT_FALSE(dialog.isVisible());
    };
    // The digest is never checked, because the body never completes.
    Offer(Config("/downloads/update.deb", std::string(64, 'a')));

    EXPECT_TRUE(queuedWhilePaused);
    EXPECT_TRUE(FolderEntries().isEmpty());  // neither the file nor ".part"
    EXPECT_TRUE(catcher.urls.isEmpty());
    // No download dialog remains among the top-level windows.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<UpdateDownloadDialog*>(widget), nullptr);
    // The request queued during the download reaches the service afterwards.
    EXPECT_TRUE(test::WaitFor([&] { return server.Hits("/api") == 1; }));
    // A cancel leads to no quit.
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(UpdateCenterTest, EscapeAndTheCloseBoxAreCancel) {
    server.Slow("/downloads/update.deb");
    // The same slow body is used for both ways out. asked is reset because Offer expects exactly
    // one ask per run.
    for (bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close box");
        asked = 0;
        onDownload = [&](UpdateDownloadDialog& dialog) {
            ASSERT_TRUE(test::WaitFor([&] {
                return QFileInfo(QString::fromStdString(folder.File("update.deb.part"))).size() > 0;
            }));
            if (escape) {
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&dialog, &key);
            } else {
                dialog.close();
            }
            EXPECT_FALSE(dialog.isVisible());
        };
        Offer(Config("/downloads/update.deb", std::string(64, 'a')));
        EXPECT_TRUE(FolderEntries().isEmpty());
        EXPECT_TRUE(catcher.urls.isEmpty());
        ExpectServiceWorks();
    }
}

TEST_F(UpdateCenterTest, FailuresHandNothingOverAndKeepTheProgramRunning) {
    const std::string body = Payload(64 * 1024);
    // 64 KiB in 8 KiB pieces.
    server.Sized("/downloads/update.deb", body, 8192);
    struct Case {
        const char* name;
        std::string path;
        std::string sha256;
        bool errorBox;
        bool staysOpen;  // until cancelled, showing the last progress
        UpdateOutcome outcome;
    };
    // A 404 leaves the dialog open with its last progress and shows no box. A digest that does not
    // match, an empty one and a malformed one each close the dialog and show an error box saying
    // the file could not be verified. The two cases without a usable digest share one outcome.
    const Case cases[] = {
        {"missing file", "/downloads/gone.deb", Sha256Hex(body), false, true,
         UpdateOutcome::HttpError},
        {"wrong digest", "/downloads/update.deb", Sha256Hex(body + "x"), true, false,
         UpdateOutcome::DigestMismatch},
        {"no digest", "/downloads/update.deb", "", true, false, UpdateOutcome::NoDigest},
        {"malformed digest", "/downloads/update.deb", "abc", true, false, UpdateOutcome::NoDigest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ClearMessageBoxes();
        asked = 0;
        std::optional<UpdateOutcome> seen;
        bool openAtOutcome = false;
        // Waits for the outcome and notes whether the dialog was still open when it came.
        onDownload = [&](UpdateDownloadDialog& dialog) {
            ASSERT_TRUE(test::WaitFor([&] { return dialog.Outcome().has_value(); }));
            seen = dialog.Outcome()->outcome;
            openAtOutcome = dialog.isVisible();
        };
        Offer(Config(c.path, c.sha256));
        EXPECT_EQ(seen, c.outcome);
        EXPECT_EQ(openAtOutcome, c.staysOpen);
        // Boxes are cleared for each case, so these belong to this case only.
        const auto boxes = test::RecordedMessageBoxes();
        if (c.errorBox) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].icon, MbIcon::Error);
            EXPECT_TRUE(boxes[0].text.contains("could not be verified"));
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Nothing is left in the folder, neither the file nor its ".part".
        EXPECT_TRUE(FolderEntries().isEmpty()) << FolderEntries().join(",").toStdString();
        EXPECT_TRUE(catcher.urls.isEmpty());
        EXPECT_TRUE(frame.isVisible());
        ExpectServiceWorks();
    }
    // The error page of the missing file was never fetched as a body to keep.
    EXPECT_EQ(server.Hits("/downloads/gone.deb"), 1);
}

TEST_F(UpdateCenterTest, NoLeavesTheServiceAloneAndDownloadsNothing) {
    server.Sized("/downloads/update.deb", Payload(1024), 1024);
    answer = Answer::No;
    // Yes stays the default button even when No is the answer. The service check inside onAsk
    // shows that requests go through while the question is open.
    onAsk = [&](UpdateAskDialog& ask) {
        EXPECT_TRUE(ask.YesButton()->isDefault());
        // While asking and after the answer the service keeps working.
        ExpectServiceWorks();
    };
    Offer(Config("/downloads/update.deb", Sha256Hex(Payload(1024))));
    ExpectServiceWorks();
    // The file was never requested.
    EXPECT_EQ(server.Hits("/downloads/update.deb"), 0);
    EXPECT_TRUE(FolderEntries().isEmpty());
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(UpdateCenterTest, TheFileGoesToAnUpdatesFolderOfItsOwnByDefault) {
    test::TempDir home;
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    // HOME and XDG_CONFIG_HOME point at a temporary home, so the default folders resolve inside
    // it.
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.File(".config")));
    // An address naming a file of the data folder replaces nothing there.
    const std::string body = Payload(4096);
    server.Sized("/downloads/recent.data", body, 4096);
    // The data folder already holds a file with the same name as the download.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.File("Documents/QNB/Tarvox"))));
    {
        QFile recent(QString::fromStdString(home.File("Documents/QNB/Tarvox/recent.data")));
        ASSERT_TRUE(recent.open(QIODevice::WriteOnly));
        recent.write("mine");
    }
    // No options are passed, so the default folder applies.
    UpdateCenter::Offer(Config("/downloads/recent.data", Sha256Hex(body)), &frame, client.get());
    const bool ran = test::WaitFor([&] { return asked == 1 && !UpdateCenter::IsOpen(); });
    // The environment is restored before the ASSERT, so a failure cannot leave it changed for
    // later tests.
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);
    ASSERT_TRUE(ran);

    // The download lands in the updates subfolder, and the existing file keeps its own content.
    const QString file =
        QString::fromStdString(home.File("Documents/QNB/Tarvox/updates/recent.data"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), file);
    QFile recent(QString::fromStdString(home.File("Documents/QNB/Tarvox/recent.data")));
    ASSERT_TRUE(recent.open(QIODevice::ReadOnly));
    EXPECT_EQ(recent.readAll(), "mine");
}

TEST_F(UpdateCenterTest, WithoutAFileHandlerTheFolderOpensAndABoxSaysWhere) {
    const std::string body = Payload(8 * 1024);
    server.Sized("/downloads/update.deb", body, 8192);
    // A desktop whose "file" handler cannot take anything: opening fails.
    QDesktopServices::setUrlHandler("file", &catcher, "NoSuchSlot");
    Offer(Config("/downloads/update.deb", Sha256Hex(body)));

    const QString file = QString::fromStdString(folder.File("update.deb"));
    const auto boxes = test::RecordedMessageBoxes();
    // One information box names the file's path.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, MbIcon::Information);
    EXPECT_TRUE(boxes[0].text.contains(file));
    EXPECT_EQ(FolderEntries(), QStringList{"update.deb"});  // kept for the person
    EXPECT_TRUE(frame.isVisible());                         // no quit without a hand-over
    ExpectServiceWorks();
}

// The program's side of the configuration: applies answers as the view does
// and opens the update center from ShowUpdateCenter.
class ConfigView : public MessageTarget, public ConfigHost {
public:
    // The settings come from an ini file in the given data folder.
    ConfigView(const std::string& data, QWidget* frame, UpdateCenterOptions options)
        : settings_(SettingsStore::OpenSettingsKey(data + "/Tarvox.ini")),
          frame_(frame),
          options_(std::move(options)) {}

    // Must run before answers arrive; until then HandleMessage ignores every message. The context
    // ties together this object's state and settings, the client, this host and the addresses.
    void Connect(ServiceClient& client, const ServiceAddresses& addresses) {
        client_ = &client;
        context_ = std::make_unique<ConfigContext>(
            ConfigContext{state_, *settings_, client, *this, addresses});
    }
    // lParam points at the answer's text. Only a parsed answer whose DataType is the configuration
    // is applied. insideSend marks the span of ApplyConfig, so the test can tell whether the
    // update center opened inside it.
    LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        if (msg != WM_SERVICE_RESULT || !context_) return 0;
        const std::string text = reinterpret_cast<const char*>(lParam);
        std::optional<Json::Value> doc = ParseJsonText(text);
        if (doc && (*doc)["DataType"].asInt() == kServiceConfig) {
            insideSend = true;
            ApplyConfig(text, *doc, *context_);
            insideSend = false;
        }
        return 0;
    }
    bool MessagingExists() const override { return true; }
    void CreateMessaging(const std::string&, int) override {}
    void ShowUpdateCenter() override {
        // Counts each offer and offers the update from the configuration the answer applied.
        ++offers;
        UpdateCenter::Offer(state_.config, frame_, client_, options_);
    }

    bool insideSend = false;
    int offers = 0;

private:
    std::unique_ptr<SettingsStore> settings_;
    QWidget* frame_;
    UpdateCenterOptions options_;
    ConfigState state_;
    ServiceClient* client_ = nullptr;
    // Declared last, the context is destroyed before the state and settings it refers to.
    std::unique_ptr<ConfigContext> context_;
};

TEST_F(UpdateCenterTest, TheReferenceServerOffersAnUpdateThatIsDownloadedVerifiedAndHandedOver) {
    test::TempDir source;
    // The installer that the reference server will offer, written to a temporary source folder.
    const std::string installer = Payload(256 * 1024);
    {
        QFile file(QString::fromStdString(source.File("tarvox_1.70_amd64.deb")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(installer.data(), static_cast<qint64>(installer.size()));
    }
    test::ReferenceServer reference;
    test::ReferenceServer::Options serverOptions;
    // The server offers that file as version 1.70.
    serverOptions.extraArgs = {"--offer-update", source.File("tarvox_1.70_amd64.deb"), "1.70"};
    // On failure, the server's log is printed.
    ASSERT_TRUE(reference.Start(serverOptions)) << reference.Log();

    UpdateCenterOptions options;
    options.folder = QString::fromStdString(folder.path());
    ConfigView program(source.path(), &frame, options);
    ServiceAddresses addresses;
    // The service address and the configuration address both point at the reference server.
    addresses.serviceUrl = addresses.configUrl = reference.BaseUrl();
    ServiceClient service(&program, reference.BaseUrl());
    // Connected before the request, so the answer is applied.
    program.Connect(service, addresses);
    bool openedInsideSend = false;
    // Records whether the ask opened while ApplyConfig was still running.
    onAsk = [&](UpdateAskDialog&) { openedInsideSend = program.insideSend; };

    // The configuration answer offers the update, ApplyConfig calls ShowUpdateCenter, and Offer
    // posts the ask, which the script answers Yes.
    service.Enqueue(RequestConfig(addresses));
    ASSERT_TRUE(test::WaitFor([&] { return asked == 1 && !UpdateCenter::IsOpen(); }));
    EXPECT_EQ(program.offers, 1);
    EXPECT_FALSE(openedInsideSend);  // posted, never inside the answer's send
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);

    const QString file = QString::fromStdString(folder.File("tarvox_1.70_amd64.deb"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toLocalFile(), file);
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().toStdString() == installer);
    EXPECT_TRUE(test::WaitFor([&] { return !frame.isVisible(); }));
}

}  // namespace
}  // namespace tvx

#include "UpdateCenterTest.moc"
