// The tarvox program as a process (offscreen, in an isolated home, runtime
// and configuration folder): second-start hand-off (also with a box open and
// under a flood of idle connections), orderly end on SIGTERM and SIGINT (also
// during start-up), damaged settings, upload of earlier crash reports,
// renamed copies, a file given on the command line playing with no service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <thread>

#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/MediaFixtures.h"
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
        QProcessEnvironment env = BaseEnvironment(log);
        for (const auto& [name, value] : extraEnv_) env.insert(name, value);
        return env;
    }

    QProcessEnvironment BaseEnvironment(const QString& log) const {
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

    // Runs a second start with `args` and expects it to end with code 0.
    void SecondStart(const QStringList& args) {
        QProcess second;
        Start(second, args);
        ASSERT_TRUE(second.waitForFinished(120000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
    }

    void WaitLogged(const QString& line) {
        EXPECT_TRUE(test::WaitFor([&] { return LogLines(LogPath()).contains(line); },
                                  std::chrono::seconds(120)))
            << line.toStdString();
    }

    test::TempDir dir_;
    QString serviceUrl_;
    std::vector<std::pair<QString, QString>> extraEnv_;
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

// A short sign-in link makes the running instance show "Login Fail". The
// second start is answered at once; the instance serves hand-offs while the
// box is open, lives on after it closed, and ends orderly on a signal, also
// when the signal closes the box long after the second start has gone.
TEST_F(ProgramTest, ShortSignInLinkShowsItsBoxWhileTheInstanceLivesOn) {
    {
        SCOPED_TRACE("the box answered by the person");
        extraEnv_ = {{"TARVOX_BOX_ANSWER_MS", "300"}};
        QProcess first;
        Start(first, {});
        WaitReady();
        SecondStart({"qnb://login"});
        WaitLogged("box closed Login Fail");
        EXPECT_EQ(first.state(), QProcess::Running);
        SecondStart({"live://after-the-box"});
        WaitLogged("handoff live://after-the-box");
        EXPECT_EQ(first.state(), QProcess::Running);
        EndWith(first, SIGTERM);
        EXPECT_EQ(LogLines(LogPath()),
                  (QStringList{"ready", "raise", "handoff qnb://login", "box Login Fail",
                               "box closed Login Fail", "raise", "handoff live://after-the-box"}));
    }
    {
        SCOPED_TRACE("the box closed by SIGTERM");
        extraEnv_.clear();
        QFile::remove(LogPath());
        QProcess first;
        Start(first, {});
        WaitReady();
        SecondStart({"qnb://login"});
        WaitLogged("box Login Fail");
        SecondStart({"live://during-the-box"});
        WaitLogged("handoff live://during-the-box");
        EXPECT_FALSE(LogLines(LogPath()).contains("box closed Login Fail"));
        EXPECT_EQ(first.state(), QProcess::Running);
        EndWith(first, SIGTERM);
        EXPECT_TRUE(LogLines(LogPath()).contains("box closed Login Fail"));
    }
}

// Idle local connections by the hundred (more than the instance has
// descriptors for) neither stop the hand-off nor end the instance.
TEST_F(ProgramTest, HandOffSurvivesAFloodOfIdleConnections) {
    QProcess first;
    first.setChildProcessModifier([] {
        rlimit limit{256, 256};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    Start(first, {});
    WaitReady();
    const QByteArray socketPath =
        QFile::encodeName(QString::fromStdString(dir_.File("run/tarvox.sock")));
    std::vector<int> flood;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (flood.size() < 400 && std::chrono::steady_clock::now() < deadline) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.constData());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            flood.push_back(fd);
            continue;
        }
        const int error = errno;
        ::close(fd);
        // A full queue: wait for the instance to take some. No listener at
        // all: the flood has done its damage.
        if (error != EAGAIN) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(flood.size(), 400u);
    SecondStart({"live://after-the-flood"});
    WaitLogged("handoff live://after-the-flood");
    for (int fd : flood) ::close(fd);
    EndWith(first, SIGTERM);
}

// SIGTERM or SIGINT that is already there when the program starts (held
// back by a blocked mask until the program installs its handlers, the
// first thing it does) ends the start orderly: code 0, no frame.
TEST_F(ProgramTest, SignalsDuringStartUpEndTheProgramOrderly) {
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        QFile::remove(LogPath());
        QProcess program;
        program.setChildProcessModifier([sig] {
            sigset_t blocked;
            ::sigemptyset(&blocked);
            ::sigaddset(&blocked, sig);
            ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
        });
        Start(program, {});
        ::kill(static_cast<pid_t>(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(120000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_FALSE(LogLines(LogPath()).contains("ready"));
    }
    // Nothing was left behind: the next start is a first instance.
    QProcess next;
    Start(next, {});
    WaitReady();
    EndWith(next, SIGTERM);
}

// The placement written at exit keeps every line of the settings file it
// cannot read, and the comments and other sections; an oversized stored
// width is clamped. A FIFO in the settings file's place does not block the
// start.
TEST_F(ProgramTest, SettingsLinesTheProgramCannotReadSurviveTheExit) {
    const std::string ini = dir_.File("cfg/Tarvox/Tarvox.ini");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir_.File("cfg/Tarvox"))));
    const QByteArray kept[] = {
        "; written by hand", "preference=\"{\\\"output_dir\\\":\\\"/media/rec\\u0022\\\"}\"",
        "config=\"cut off",  "[Other]",
        "key=value",
    };
    {
        QFile f(QString::fromStdString(ini));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Tarvox]\nWWidth=dword:16777215\nWHeight=dword:500\n");
        for (const QByteArray& line : kept) f.write(line + "\n");
    }
    QProcess program;
    Start(program, {});
    WaitReady();
    EndWith(program, SIGTERM);
    QFile f(QString::fromStdString(ini));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray& line : kept) EXPECT_TRUE(lines.contains(line)) << line.toStdString();
    for (const QByteArray& line : lines) {
        if (!line.startsWith("WWidth=dword:")) continue;
        EXPECT_LT(line.mid(13).toLongLong(), 16777215) << line.toStdString();
    }
    f.close();

    ASSERT_TRUE(QFile::remove(QString::fromStdString(ini)));
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    QFile::remove(LogPath());
    QProcess withFifo;
    Start(withFifo, {});
    WaitReady();
    EndWith(withFifo, SIGTERM);
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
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

// Nothing answers the service's configuration request, yet a file given on
// the command line plays at once. A playing run writes its output file into
// the record folder (and removes it again when the run ends unrecorded).
TEST_F(ProgramTest, AFileOnTheCommandLinePlaysWithNoServiceRunning) {
    const std::string records = dir_.File("records");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(records)));
    {
        auto store = SettingsStore::OpenSettingsKey(dir_.File("cfg") + "/Tarvox/Tarvox.ini");
        store->WriteText(settings::kPreference,
                         "{\"output_dir\":\"" + records + "\",\"record_format\":\".mp4\"}");
    }
    extraEnv_.push_back({"SDL_AUDIODRIVER", "disk"});
    extraEnv_.push_back({"SDL_DISKAUDIOFILE", "/dev/null"});
    // Plays as a live source (3 h): the run lasts until the program ends.
    const std::string clip = test::MediaFile(test::Media::Long);
    ASSERT_FALSE(clip.empty());
    QProcess program;
    Start(program, {QString::fromStdString(clip)});
    EXPECT_TRUE(test::WaitFor(
        [&] { return !QDir(QString::fromStdString(records)).entryList(QDir::Files).isEmpty(); },
        std::chrono::seconds(120)));
    EndWith(program, SIGTERM);
    // Never recorded: nothing is left behind.
    EXPECT_TRUE(QDir(QString::fromStdString(records)).entryList(QDir::Files).isEmpty());
}

// SIGTERM during a recording closes the window as the Exit command does: the
// engine stops and the recording gets its end, so the file is complete.
TEST_F(ProgramTest, SigtermDuringARecordingLeavesACompleteFile) {
    const std::string records = dir_.File("records");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(records)));
    {
        auto store = SettingsStore::OpenSettingsKey(dir_.File("cfg") + "/Tarvox/Tarvox.ini");
        store->WriteText(settings::kPreference,
                         "{\"output_dir\":\"" + records + "\",\"record_format\":\".mp4\"}");
    }
    extraEnv_ = {{"SDL_AUDIODRIVER", "disk"},
                 {"SDL_DISKAUDIOFILE", "/dev/null"},
                 {"TARVOX_RECORD_ON_PLAY", "1"}};
    const std::string clip = test::MediaFile(test::Media::LiveSource);  // 20 s
    ASSERT_FALSE(clip.empty());
    QProcess program;
    Start(program, {QString::fromStdString(clip)});
    QString path;
    ASSERT_TRUE(test::WaitFor(
        [&] {
            for (const QString& line : LogLines(LogPath()))
                if (line.startsWith("recording ")) path = line.mid(10);
            return !path.isEmpty();
        },
        std::chrono::seconds(120)));
    ASSERT_TRUE(path.startsWith(QString::fromStdString(records))) << path.toStdString();
    // A few seconds are in the file (the reader runs ahead of playback).
    ASSERT_TRUE(test::WaitFor([&] { return QFileInfo(path).size() > 300 * 1000; },
                              std::chrono::seconds(60)));
    EndWith(program, SIGTERM);

    const test::ProbeInfo rec = test::Probe(path.toStdString());
    ASSERT_TRUE(rec.ok) << path.toStdString();
    EXPECT_EQ(rec.codecTypes.size(), 2u);
    EXPECT_GT(rec.durationSeconds, 2.0);
    // Complete: the file ends with the fragment index the muxer writes last
    // (its closing "mfro" box); a recording cut short ends inside a fragment.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_GT(file.size(), 16);
    file.seek(file.size() - 16);
    EXPECT_EQ(file.read(16).mid(4, 4), QByteArray("mfro"));
}

// A FIFO given to play (nobody writing to it) would block the open for ever:
// it is refused, the program stays usable and ends orderly, and the next
// start finds it answering.
TEST_F(ProgramTest, AFifoToPlayNeitherBlocksTheProgramNorItsEnd) {
    const std::string fifo = dir_.File("stream.ts");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    extraEnv_ = {{"SDL_AUDIODRIVER", "disk"},
                 {"SDL_DISKAUDIOFILE", "/dev/null"},
                 {"TARVOX_BOX_ANSWER_MS", "100"}};
    QProcess program;
    Start(program, {QString::fromStdString(fifo)});
    WaitReady();
    WaitLogged("box closed Error");
    SecondStart({"live://after-the-fifo"});
    WaitLogged("handoff live://after-the-fifo");
    EndWith(program, SIGTERM);
}

// A running instance that holds the lock but never answers (stuck): a second
// start does not drop its link silently; it says so and ends with code 1.
TEST_F(ProgramTest, AStuckInstanceIsNamedNotSilentlyPassedOver) {
    const QByteArray run = QFile::encodeName(QString::fromStdString(dir_.File("run")));
    const int lock = ::open((run + "/tarvox.lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    // Listens, never accepts: connections wait in the backlog unanswered.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s/tarvox.sock", run.constData());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);

    extraEnv_ = {{"TARVOX_BOX_ANSWER_MS", "100"}};
    QProcess second;
    Start(second, {"live://for-a-stuck-instance"});
    ASSERT_TRUE(second.waitForFinished(120000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 1);
    const QStringList lines = LogLines(LogPath());
    EXPECT_TRUE(lines.contains("handoff unanswered")) << lines.join(" | ").toStdString();
    EXPECT_TRUE(lines.contains("box Tarvox")) << lines.join(" | ").toStdString();
    ::close(listener);
    ::close(lock);
}

// Video plays at every window size, from the first start's size to the
// sizes whose picture rows libswscale writes past (a picture width of 8
// modulo 16), and the program ends orderly on SIGTERM. The optimised build
// runs this too (./test --release), where glibc's heap checks see what the
// sanitizers cannot see inside libswscale.
TEST_F(ProgramTest, VideoPlaysAtEveryWindowSizeAndTheProgramEndsOrderly) {
    struct Size {
        int w, h;
    } const sizes[] = {{0, 0},     {533, 400}, {800, 600}, {600, 450}, {700, 500},
                       {534, 400}, {480, 450}, {780, 450}, {640, 480}};
    extraEnv_ = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
    const std::string clip = test::MediaFile(test::Media::LiveSource);
    ASSERT_FALSE(clip.empty());
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        QFile::remove(LogPath());
        QFile::remove(QString::fromStdString(dir_.File("cfg") + "/Tarvox/Tarvox.ini"));
        if (size.w > 0) {
            auto store = SettingsStore::OpenSettingsKey(dir_.File("cfg") + "/Tarvox/Tarvox.ini");
            store->WriteNumber(settings::kWindowLeft, 10);
            store->WriteNumber(settings::kWindowTop, 10);
            store->WriteNumber(settings::kWindowWidth, static_cast<std::uint32_t>(size.w));
            store->WriteNumber(settings::kWindowHeight, static_cast<std::uint32_t>(size.h));
        }
        QProcess program;
        Start(program, {QString::fromStdString(clip)});
        // 50 pictures through the view, then the end.
        EXPECT_TRUE(test::WaitFor(
            [&] {
                for (const QString& line : LogLines(LogPath()))
                    if (line.startsWith("pictures ") && line.section(' ', 1, 1).toInt() >= 50)
                        return true;
                return program.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(120)));
        ASSERT_EQ(program.state(), QProcess::Running) << "ended with " << program.exitCode();
        EndWith(program, SIGTERM);
    }
}

}  // namespace
}  // namespace tvx
