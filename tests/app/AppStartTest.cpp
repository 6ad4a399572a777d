// CTVXApp in-process: start-up creates the data folders and the frame; a
// crash reporter that cannot be installed ends the run with code 1 and a
// "crInstall error" box.
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include "app/MainFrame.h"
#include "app/TVXApp.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name), saved_(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }

private:
    const char* name_;
    QByteArray saved_;
};

TEST(AppStart, CrashReporterInstallFailureShowsItsTextAndReturns1) {
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0700);
    ScopedEnv home("HOME", dir.File("home"));
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("cfg"));
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path());
    ScopedEnv service("TARVOX_SERVICE_URL",
                      "http://127.0.0.1:" + std::to_string(test::FreeTcpPort()));
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("home/Documents/QNB/Tarvox"))));
    // The crash report folder's place is taken by a file.
    QFile blocker(QString::fromStdString(dir.File("home/Documents/QNB/Tarvox/crashes")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    test::ClearMessageBoxes();
    CTVXApp app({"tarvox", "/restart", "live://start"});
    ASSERT_TRUE(app.InitInstance());
    ASSERT_NE(app.MainFrame(), nullptr);
    EXPECT_EQ(app.MainFrame()->windowTitle(), "Tarvox");
    EXPECT_EQ(app.MainFrame()->StartLink(), "live://start");
    EXPECT_EQ(app.Run(), 1);
    const auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "crInstall error");
    EXPECT_TRUE(boxes[0].text.contains("crash report folder")) << boxes[0].text.toStdString();
}

// The names the desktop knows the program by: the .desktop file (Wayland app
// id), the X11 window class (the .desktop file's StartupWMClass) and the
// sound stream's application and role.
TEST(AppStart, NamesTheDesktopKnowsTheProgramBy) {
    test::TempDir dir;
    ScopedEnv home("HOME", dir.File("home"));
    ScopedEnv config("XDG_CONFIG_HOME", dir.File("cfg"));
    CTVXApp app({"tarvox"});
    EXPECT_EQ(QGuiApplication::desktopFileName(), "tarvox");
    EXPECT_EQ(QCoreApplication::applicationName(), "Tarvox");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME), "Tarvox");
    EXPECT_STREQ(SDL_GetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE), "video");
}

}  // namespace
}  // namespace tvx
