// The crash reporter: a real crash in a child process writes a complete
// report with the current properties; the next start uploads the reports
// as multipart POSTs and deletes only those the service accepted.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/mman.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <csignal>
#include <mutex>

#include "platform/CrashHandler.h"
#include "platform/CrashUploader.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// The child test reads these two variables to learn the report folder and the signal to die of;
// without the folder variable it skips, so in a normal run only the parent tests do anything.
constexpr char kChildDirVar[] = "TARVOX_CRASH_CHILD_DIR";
constexpr char kChildSignalVar[] = "TARVOX_CRASH_CHILD_SIGNAL";

// Returns the names of the plain files in dir that match pattern, sorted by name; the tests use
// "*.txt" for finished reports and "*.part" for reports left half written.
QStringList Reports(const std::string& dir, const QString& pattern = "*.txt") {
    return QDir(QString::fromStdString(dir)).entryList({pattern}, QDir::Files, QDir::Name);
}

// Returns an empty string when the file cannot be opened, so the checks that follow fail on
// content rather than crash.
QString ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Runs only inside the child process started by the test below: installs the
// handler, sets the properties and crashes.
TEST(CrashChild, CrashesOnRequest) {
    const QByteArray dir = qgetenv(kChildDirVar);
    if (dir.isEmpty()) GTEST_SKIP() << "runs as the child of CrashHandler tests only";
    std::string error;
    // The handler is installed before any property is set, so each property set below is one the
    // crash report should contain.
    ASSERT_TRUE(InstallCrashHandler(dir.toStdString(), &error)) << error;
    SetCrashProperty("DeviceID", "0123456789abcdef0123456789abcdef");
    SetCrashProperty("UserName", "first");
    // A second value for the same key replaces the first; the parent expects the newline in it
    // written as a space, with the UTF-8 bytes kept.
    SetCrashProperty("UserName", "J\xC3\xBCrgen\nsecond line");  // kept current
    SetCrashProperty("CurrentChannel", "abc123");
    SetCrashProperty("CurrentURL", "rtmp://127.0.0.1/live/x");
    // The number comes from the parent as decimal text and is one of SIGSEGV, SIGABRT or SIGFPE.
    const int sig = qgetenv(kChildSignalVar).toInt();
    // For SIGSEGV the fault is real: the page is mapped with PROT_NONE, so the write through the
    // volatile pointer traps instead of being optimised away.
    if (sig == SIGSEGV) {
        // A real fault: a write to a page nobody may touch.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(page, MAP_FAILED);
        *static_cast<volatile int*>(page) = 1;
    }
    if (sig == SIGABRT) std::abort();
    // Reached for SIGFPE, which is raised directly rather than caused by an arithmetic fault.
    std::raise(sig);
}

// Starts this same test binary with a filter that runs only the child test, then waits up to 120
// seconds and expects it to end by crashing rather than by exiting.
int RunCrashingChild(const std::string& dir, int sig) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildDirVar, QString::fromStdString(dir));
    env.insert(kChildSignalVar, QString::number(sig));
    // Let the child's own handler run instead of the sanitizer's.
    env.insert("ASAN_OPTIONS",
               "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:"
               "handle_sigill=0:detect_leaks=0");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CrashChild.CrashesOnRequest"});
    EXPECT_TRUE(child.waitForFinished(120000));
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    return child.exitCode();
}

TEST(CrashHandler, CrashWritesACompleteReportWithTheCurrentProperties) {
    // Each signal gets its own temporary folder, so exactly one report is expected per pass.
    for (int sig : {SIGSEGV, SIGABRT, SIGFPE}) {
        test::TempDir dir;
        const std::string reportDir = dir.File("crashes");
        RunCrashingChild(reportDir, sig);
        const QStringList reports = Reports(reportDir);
        // One ".txt" report and no ".part" file means the handler finished writing before the
        // process died.
        ASSERT_EQ(reports.size(), 1) << sig;
        EXPECT_TRUE(Reports(reportDir, "*.part").isEmpty());
        const QString report = ReadAll(QString::fromStdString(reportDir) + "/" + reports[0]);
        EXPECT_TRUE(report.startsWith("Tarvox crash report\n")) << report.left(200).toStdString();
        EXPECT_TRUE(report.contains(QString("\nSignal=%1 ").arg(sig)));
        EXPECT_TRUE(report.contains("\nDeviceID=0123456789abcdef0123456789abcdef\n"));
        // The value set last in the child, with its newline turned into a space.
        EXPECT_TRUE(report.contains(QString::fromUtf8("\nUserName=J\xC3\xBCrgen second line\n")));
        EXPECT_TRUE(report.contains("\nCurrentChannel=abc123\n"));
        EXPECT_TRUE(report.contains("\nCurrentURL=rtmp://127.0.0.1/live/x\n"));
        EXPECT_TRUE(report.contains("\nVersion=1.60\n"));
        EXPECT_TRUE(report.contains("\n[Stack]\n"));
        EXPECT_TRUE(report.contains("\n[Maps]\n"));
        EXPECT_GT(report.indexOf("[Stack]\n") + 10, 0);
    }
}

// A regular file named "file" sits where a folder is needed, so "file/crashes" cannot be created
// and install must fail with a message naming the crash report folder.
TEST(CrashHandler, InstallFailsWithAReasonWhenTheFolderCannotBeMade) {
    test::TempDir dir;
    QFile blocker(QString::fromStdString(dir.File("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    std::string error;
    EXPECT_FALSE(InstallCrashHandler(dir.File("file/crashes"), &error));
    EXPECT_NE(error.find("crash report folder"), std::string::npos) << error;
}

TEST(CrashHandler, PropertiesAreCutAndCleaned) {
    // 5000 characters are cut to 2047.
    SetCrashProperty("CurrentURL", std::string(5000, 'u'));
    EXPECT_EQ(CrashProperty("CurrentURL").size(), 2047u);
    // The literal is split so that the hex escape stops at \x7f; written as one string, "\x7fc"
    // would read the 'c' as a further hex digit. The tab and the DEL byte each become a space.
    SetCrashProperty("CurrentChannel",
                     "a\tb\x7f"
                     "c");
    EXPECT_EQ(CrashProperty("CurrentChannel"), "a b c");
    // A key that was never set reads as an empty string.
    EXPECT_EQ(CrashProperty("NeverSet"), "");
}

// Holds the form fields of one upload request, filled in by the server handler.
struct Upload {
    std::string appName, appVersion, guid, fileName, contentType, content;
};

TEST(CrashUploader, UploadsEachReportAndDeletesOnlyAcceptedOnes) {
    test::TempDir dir;
    const std::string reportDir = dir.File("crashes");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(reportDir)));
    auto write = [&](const QString& name, const QByteArray& content) {
        QFile f(QString::fromStdString(reportDir) + "/" + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    };
    // Three reports named crash-*.txt, plus notes.log, which the uploader must leave alone.
    write("crash-1-100.txt", "Tarvox crash report\nfirst\n");
    write("crash-2-200.txt", "Tarvox crash report\nsecond\n");
    // The explicit length of 15 keeps the NUL byte, so the upload is checked to carry binary
    // content unchanged.
    write("crash-3-300.txt", QByteArray("binary\0\xff report", 15));
    write("notes.log", "not a report");

    // The server handler runs on httplib's worker threads, so every push onto uploads is taken
    // under this mutex.
    std::mutex mutex;
    std::vector<Upload> uploads;
    httplib::Server server;
    server.Post("/crashes/crashrpt.php", [&](const httplib::Request& req, httplib::Response& res) {
        Upload u;
        // The upload is a multipart form: AppName, AppVersion and CrashGUID as fields and the
        // report as the file part "crashrpt".
        u.appName = req.get_file_value("AppName").content;
        u.appVersion = req.get_file_value("AppVersion").content;
        u.guid = req.get_file_value("CrashGUID").content;
        const auto file = req.get_file_value("crashrpt");
        u.fileName = file.filename;
        u.contentType = file.content_type;
        u.content = file.content;
        {
            std::lock_guard lock(mutex);
            uploads.push_back(u);
        }
        // The service refuses the second report.
        res.status = u.guid == "crash-2-200" ? 500 : 200;
        res.set_content("OK", "text/plain");
    });
    // bind_to_any_port picks a free port and returns it, or a value of zero or less on failure;
    // listen_after_bind then serves on that socket from its own thread.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serverThread([&] { server.listen_after_bind(); });

    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/crashes/crashrpt.php";
    {
        // The uploader lives in its own scope, so it is destroyed before the server is stopped.
        CrashUploader uploader(reportDir, url);
        uploader.Start();
        uploader.Wait();
        EXPECT_TRUE(uploader.Finished());
        // Only accepted uploads are counted: 2 of the 3 reports sent.
        EXPECT_EQ(uploader.Uploaded(), 2);
    }
    server.stop();
    serverThread.join();

    // All three reports were sent, in name order: uploads[0] is crash-1-100 and uploads[2] is the
    // binary crash-3-300.
    ASSERT_EQ(uploads.size(), 3u);
    EXPECT_EQ(uploads[0].appName, "Tarvox");
    EXPECT_EQ(uploads[0].appVersion, "1.60");
    EXPECT_EQ(uploads[0].guid, "crash-1-100");
    EXPECT_EQ(uploads[0].fileName, "crash-1-100.txt");
    EXPECT_EQ(uploads[0].contentType, "text/plain");
    EXPECT_EQ(uploads[0].content, "Tarvox crash report\nfirst\n");
    EXPECT_EQ(uploads[2].content, std::string("binary\0\xff report", 15));
    // Only the refused report is left for the next start, and the non-report file is untouched.
    EXPECT_EQ(Reports(reportDir), QStringList{"crash-2-200.txt"});
    EXPECT_TRUE(QFile::exists(QString::fromStdString(reportDir) + "/notes.log"));
}

TEST(CrashUploader, UnreachableServiceKeepsEveryReport) {
    test::TempDir dir;
    const std::string reportDir = dir.File("crashes");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(reportDir)));
    QFile f(QString::fromStdString(reportDir) + "/crash-1-1.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("report");
    f.close();
    // The URL uses the port returned by test::FreeTcpPort, where this test starts no server.
    const std::string url =
        "http://127.0.0.1:" + std::to_string(test::FreeTcpPort()) + "/crashes/crashrpt.php";
    // The static call returns how many reports were accepted; with no answer from the service that
    // is 0, and the report stays.
    EXPECT_EQ(CrashUploader::UploadPending(reportDir, url, nullptr), 0);
    EXPECT_EQ(Reports(reportDir), QStringList{"crash-1-1.txt"});
    // A missing folder is no error either.
    EXPECT_EQ(CrashUploader::UploadPending(dir.File("none"), url, nullptr), 0);
}

}  // namespace
}  // namespace tvx
