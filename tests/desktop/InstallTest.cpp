// `cmake --install` into a temporary prefix: the programs, the hicolor icons,
// the desktop entry with its file types and link schemes, and the AppStream
// metainfo, each where desktops look for it and accepted by its validator.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include "support/TestSupport.h"

namespace tvx {
namespace {

struct ToolRun {
    // exitCode stays -1 when the tool cannot start, does not finish in time, or does not exit
    // normally.
    int exitCode = -1;
    QString output;
};

ToolRun RunTool(const QString& program, const QStringList& args) {
    QProcess p;
    // Merging the channels puts warnings printed on stderr into output, where the desktop entry
    // test requires it to be empty.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    ToolRun run;
    // The timeouts are in milliseconds: 60 s to start and 300 s to finish.
    if (!p.waitForStarted(60000)) {
        run.output = program + ": cannot start (is it installed? see scripts/install-deps)";
        return run;
    }
    if (!p.waitForFinished(300000)) {
        // After kill, the wait lets the killed process finish before the result is returned.
        p.kill();
        p.waitForFinished();
        run.output = program + ": did not finish";
        return run;
    }
    // A crash gives -1 even though exitCode() returns a number.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAll());
    return run;
}

class InstallTest : public ::testing::Test {
protected:
    // The install runs once for the whole suite into a temporary prefix. Its success and log are
    // kept in static fields for every test to use.
    static void SetUpTestSuite() {
        prefix_ = new test::TempDir;
        const ToolRun install = RunTool(
            QStringLiteral(TARVOX_CMAKE_COMMAND),
            {"--install", TARVOX_BINARY_DIR, "--prefix", QString::fromStdString(prefix_->path())});
        installed_ = install.exitCode == 0;
        installLog_ = install.output.toStdString();
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    // Each test stops at once and prints the install log if the suite's install failed.
    void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }

    static QString Path(const char* relative) {
        return QString::fromStdString(prefix_->File(relative));
    }
    static QString Text(const char* relative) {
        QFile f(Path(relative));
        // An unreadable file gives an empty string, so the content checks fail instead of
        // aborting.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    static inline test::TempDir* prefix_ = nullptr;
    static inline bool installed_ = false;
    static inline std::string installLog_;
};

TEST_F(InstallTest, ProgramsAndIconsGoWhereDesktopsLookForThem) {
    for (const char* program : {"bin/tarvox", "bin/tarvox-server"}) {
        const QFileInfo info(Path(program));
        EXPECT_TRUE(info.isFile() && info.isExecutable()) << program;
    }
    const QString svg = Text("share/icons/hicolor/scalable/apps/tarvox.svg");
    EXPECT_TRUE(svg.startsWith("<svg")) << svg.left(80).toStdString();

    const struct {
        const char* path;
        int size;
    } pngs[] = {
        {"share/icons/hicolor/48x48/apps/tarvox.png", 48},
        {"share/icons/hicolor/128x128/apps/tarvox.png", 128},
        {"share/icons/hicolor/256x256/apps/tarvox.png", 256},
    };
    for (const auto& png : pngs) {
        const QImage image(Path(png.path));
        ASSERT_FALSE(image.isNull()) << png.path;
        EXPECT_EQ(image.size(), QSize(png.size, png.size)) << png.path;
        // The logo is drawn (its tile is opaque in the middle); the corners
        // of the rounded tile stay transparent.
        EXPECT_EQ(qAlpha(image.pixel(png.size / 2, png.size / 8)), 255) << png.path;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << png.path;
    }
}

TEST_F(InstallTest, DesktopEntryValidatesAndClaimsTheLinkSchemes) {
    const QString entry = Path("share/applications/tarvox.desktop");
    const ToolRun validate = RunTool("desktop-file-validate", {entry});
    EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
    // The validator must print nothing at all, so warnings fail the test as well as errors.
    EXPECT_TRUE(validate.output.trimmed().isEmpty()) << validate.output.toStdString();

    const QStringList lines = Text("share/applications/tarvox.desktop").split('\n');
    for (const char* line : {"Exec=tarvox %U", "Icon=tarvox", "StartupWMClass=Tarvox"})
        EXPECT_TRUE(lines.contains(line)) << line;
    QStringList types;
    for (const QString& line : lines)
        if (line.startsWith("MimeType=")) types = line.mid(9).split(';', Qt::SkipEmptyParts);
    for (const char* scheme : {"live", "qnb", "rtmp", "rtmps", "rtsp", "mms", "mmsh"})
        EXPECT_TRUE(types.contains(QStringLiteral("x-scheme-handler/") + scheme)) << scheme;
    for (const char* type : {"application/vnd.apple.mpegurl", "application/x-mpegurl", "video/mp4",
                             "video/x-matroska", "video/mp2t", "audio/mpeg", "audio/x-wav"})
        EXPECT_TRUE(types.contains(type)) << type;
}

TEST_F(InstallTest, MetainfoValidatesAndNamesTheDesktopEntry) {
    const QString metainfo = Path("share/metainfo/tarvox.metainfo.xml");
    // --no-net keeps appstreamcli from making network checks while it validates.
    const ToolRun validate = RunTool("appstreamcli", {"validate", "--no-net", metainfo});
    EXPECT_EQ(validate.exitCode, 0) << validate.output.toStdString();
    const QString text = Text("share/metainfo/tarvox.metainfo.xml");
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">tarvox.desktop</launchable>"));
    EXPECT_TRUE(text.contains("<binary>tarvox</binary>"));
    // The version placeholder must have been substituted during the build and install.
    EXPECT_FALSE(text.contains("@PROJECT_VERSION@"));
}

}  // namespace
}  // namespace tvx
