// The tarvox program as a process (offscreen, in an isolated home, runtime
// and configuration folder): second-start hand-off, orderly end on SIGTERM
// and SIGINT, upload of earlier crash reports, renamed copies.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <thread>

#include "support/TestSupport.h"

namespace tvx {
namespace {

const QString kProgram = QStringLiteral(TARVOX_BINARY_DIR "/app/tarvox");

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(kProgram).isExecutable()) << kProgram.toStdString();
        for (const char* sub : {"run", "cfg", "home"})
            ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_.File(sub))));
        ::chmod(dir_.File("run").c_str(), 0700);
        // Nothing listens here: the program never reaches a real service.
        serviceUrl_ = "http://127.0.0.1:" + QString::number(test::FreeTcpPort());
    }

    QProcessEnvironment Environment(const QString& log) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString(dir_.File("run")));
        env.insert("XDG_CONFIG_HOME", QString::fromStdString(dir_.File("cfg")));
        env.insert("HOME", QString::fromStdString(dir_.File("home")));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TARVOX_HANDOFF_LOG", log);
        env.insert("TARVOX_SERVICE_URL", serviceUrl_);
        env.insert("TARVOX_CONFIG_URL", serviceUrl_);
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        return env;
    }

    QString LogPath(const char* name = "handoff.log") const {
        return QString::fromStdString(dir_.File(name));
    }

    static QStringList LogLines(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    void Start(QProcess& p, const QStringList& args, const QString& program = kProgram,
               const char* log = "handoff.log") {
        p.setProcessEnvironment(Environment(LogPath(log)));
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted(60000));
    }

    void WaitReady(const char* log = "handoff.log") {
        ASSERT_TRUE(test::WaitFor([&] { return LogLines(LogPath(log)).contains("ready"); },
                                  std::chrono::seconds(120)));
    }

    // Ends a running instance with `sig` and expects an orderly exit 0.
    static void EndWith(QProcess& p, int sig) {
        ::kill(static_cast<pid_t>(p.processId()), sig);
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
    }

    test::TempDir dir_;
    QString serviceUrl_;
};

TEST_F(ProgramTest, SecondStartHandsItsLinkToTheFirstAndExitsZero) {
    QProcess first;
    Start(first, {"/restart", "live://first"});
    WaitReady();
    EXPECT_TRUE(QFileInfo(QString::fromStdString(dir_.File("home/Documents/QNB/Tarvox"))).isDir());

    const QString link = QString::fromUtf8("live://second-link/\xE6\x97\xA5");
    for (const QStringList& args : {QStringList{"--flag", link}, QStringList{}}) {
        QProcess second;
        Start(second, args);
        ASSERT_TRUE(second.waitForFinished(120000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }
    const QStringList lines = LogLines(LogPath());
    EXPECT_EQ(lines, (QStringList{"ready", "raise", "handoff " + link, "raise", "handoff "}));
    EXPECT_EQ(first.state(), QProcess::Running);

    // SIGTERM closes like the Exit command: the placement is written.
    EndWith(first, SIGTERM);
    QFile ini(QString::fromStdString(dir_.File("cfg/Tarvox/Tarvox.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    const QByteArray settings = ini.readAll();
    for (const char* name : {"WLeft=", "WTop=", "WWidth=", "WHeight="})
        EXPECT_TRUE(settings.contains(name)) << name;

    // The lock went with the process: the next start is a first instance again.
    QFile::remove(LogPath());
    QProcess again;
    Start(again, {});
    WaitReady();
    EndWith(again, SIGINT);
}

TEST_F(ProgramTest, ARenamedCopyRunsAsAFirstInstance) {
    const QString copy = QString::fromStdString(dir_.File("tarvox-copy"));
    ASSERT_TRUE(QFile::copy(kProgram, copy));
    QProcess original;
    Start(original, {});
    WaitReady();
    QProcess renamed;
    Start(renamed, {"live://for-the-copy"}, copy, "copy.log");
    WaitReady("copy.log");
    EXPECT_EQ(LogLines(LogPath()), QStringList{"ready"});  // nothing handed over
    EndWith(renamed, SIGTERM);
    EndWith(original, SIGTERM);
}

TEST_F(ProgramTest, NextStartUploadsEarlierCrashReportsAndDeletesAcceptedOnes) {
    const QString crashes = QString::fromStdString(dir_.File("home/Documents/QNB/Tarvox/crashes"));
    ASSERT_TRUE(QDir().mkpath(crashes));
    QFile report(crashes + "/crash-1700000000-42.txt");
    ASSERT_TRUE(report.open(QIODevice::WriteOnly));
    report.write("Tarvox crash report\nSignal=11 SIGSEGV\n");
    report.close();

    std::atomic<int> received{0};
    std::string guid;
    httplib::Server server;
    server.Post("/crashes/crashrpt.php", [&](const httplib::Request& req, httplib::Response& res) {
        guid = req.get_file_value("CrashGUID").content;
        res.set_content("OK", "text/plain");
        ++received;
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serverThread([&] { server.listen_after_bind(); });
    serviceUrl_ = "http://127.0.0.1:" + QString::number(port);

    QProcess program;
    Start(program, {});
    EXPECT_TRUE(test::WaitFor([&] { return received.load() == 1 && !report.exists(); },
                              std::chrono::seconds(120)));
    EndWith(program, SIGTERM);
    server.stop();
    serverThread.join();
    EXPECT_EQ(guid, "crash-1700000000-42");
    EXPECT_TRUE(QDir(crashes).entryList(QDir::Files).isEmpty());
}

}  // namespace
}  // namespace tvx
