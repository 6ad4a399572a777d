// The frame's window rules and the hand-off handling; the command line.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include "app/CommandLine.h"
#include "app/MainFrame.h"
#include "platform/HandOff.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

TEST(MainFrame, TitleMinimumSizeAndPlacementFromSettings) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    store->WriteNumber(settings::kWindowLeft, 40);
    store->WriteNumber(settings::kWindowTop, 30);
    store->WriteNumber(settings::kWindowWidth, 500);
    store->WriteNumber(settings::kWindowHeight, 400);
    CMainFrame frame(*store);
    frame.PlaceAndShow();
    EXPECT_EQ(frame.windowTitle(), "Tarvox");
    EXPECT_TRUE(frame.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(frame.minimumSize(), QSize(460, 384));
    EXPECT_EQ(frame.geometry(), QRect(40, 30, 500, 400));

    // The resize asks for less than the minimum and is clamped to 460x384, so the placement stored
    // at exit has that size and not the 500x400 read from the settings.
    frame.resize(100, 100);
    EXPECT_EQ(frame.size(), QSize(460, 384));

    // Exit stores the placement and closes.
    frame.move(70, 80);
    // ExitCommand writes the current frame, here the moved position 70,80 with the clamped size,
    // into the same four settings keys it was placed from.
    frame.ExitCommand();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(store->ReadNumber(settings::kWindowLeft), 70u);
    EXPECT_EQ(store->ReadNumber(settings::kWindowTop), 80u);
    EXPECT_EQ(store->ReadNumber(settings::kWindowWidth), 460u);
    EXPECT_EQ(store->ReadNumber(settings::kWindowHeight), 384u);
}

// With no stored placement the frame is centred at two thirds of the screen, but never below the
// minimum: a 1920x1080 screen gives position 320,180 and size 1280x720, while a 600x500 screen
// gives a width of 460 because 400 is too small.
TEST(MainFrame, FirstStartUsesTwoThirdsOfThePrimaryScreen) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    CMainFrame frame(*store);
    frame.PlaceAndShow();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    EXPECT_EQ(frame.pos(), QPoint(screen.width() / 6, screen.height() / 6));
    EXPECT_EQ(frame.width(), std::max(2 * screen.width() / 3, 460));
    EXPECT_EQ(frame.height(), std::max(2 * screen.height() / 3, 384));
}

TEST(MainFrame, HandOffRules) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    CMainFrame frame(*store);
    QStringList links;
    std::vector<std::string> tokens;
    frame.SetOpenLinkHook([&](const QString& link) { links << link; });
    frame.SetFacebookSignInHook([&](const std::string& token) { tokens.push_back(token); });
    test::ClearMessageBoxes();

    // The token drops the first 12 characters and the last 5: this 28-character link keeps 11
    // characters, "tk=ABCDEFGH".
    const QString token18 = "qnb://login?tk=ABCDEFGH12345";  // token from char 13 to len-5
    frame.HandleCopyData(MakeHandOffBlock(token18));
    frame.HandleCopyData(MakeHandOffBlock("qnb://x/12345AAAAA"));  // 18 chars: 1-char token
    frame.HandleCopyData(MakeHandOffBlock("live://abcdef"));
    frame.HandleCopyData(MakeHandOffBlock("http://example.org/a.flv"));  // plays directly
    frame.HandleCopyData(MakeHandOffBlock(""));                          // ignored
    frame.HandleCopyData(MakeHandOffBlock("LIVE://upper"));              // plays directly
    frame.HandleCopyData(MakeHandOffBlock("live://x").left(15998));      // wrong size
    frame.HandleCopyData(QByteArray("live://x", 8));                     // wrong size
    EXPECT_EQ(links, QStringList{"live://abcdef"});
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0], "tk=ABCDEFGH");
    EXPECT_EQ(tokens[1], "5");
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());

    // 17 characters or fewer: an empty token and the login-failed box.
    for (const QString& shortLink :
         {QStringLiteral("qnb://"), QStringLiteral("qnb://12345678901")}) {
        // Each short link starts from an empty record, so the single box counted belongs to that
        // link alone.
        test::ClearMessageBoxes();
        frame.HandleCopyData(MakeHandOffBlock(shortLink));
        // The box comes from the event loop, never inside the hand-off.
        EXPECT_TRUE(test::RecordedMessageBoxes().empty());
        ASSERT_TRUE(test::WaitFor([] { return !test::RecordedMessageBoxes().empty(); }));
        const auto boxes = test::RecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u) << shortLink.toStdString();
        EXPECT_EQ(boxes[0].text, "Login failed! Please try again later. ");
        EXPECT_EQ(boxes[0].title, "Login Fail");
        EXPECT_EQ(boxes[0].icon, MbIcon::Error);
    }
    // An empty token never reaches the sign-in hook; only the box reports it.
    EXPECT_EQ(tokens.size(), 2u);
}

TEST(CommandLine, FirstNonSwitchParameterIsTheStartLink) {
    const struct {
        QStringList args;
        QString link;
    } cases[] = {
        {{"tarvox"}, ""},
        {{"tarvox", "live://abc"}, "live://abc"},
        {{"tarvox", "/restart", "rtmp://h/app/s"}, "rtmp://h/app/s"},
        {{"tarvox", "--verbose", "-x", "first", "second"}, "first"},
        {{"tarvox", "/home/u/video.mp4"}, "/home/u/video.mp4"},
        {{"tarvox", "--", "-file-with-dash.mp4"}, "-file-with-dash.mp4"},
        {{"tarvox", "/RESTART"}, ""},
    };
    // Switches start with '-' or are /restart in any letter case, so /RESTART alone leaves no link
    // while /home/u/video.mp4 is a link; "--" ends the switches, and only the first link is kept.
    for (const auto& c : cases)
        EXPECT_EQ(StartLinkFromArguments(c.args), c.link) << c.args.join(' ').toStdString();
}

TEST(CommandLine, RelativeFilesBecomeAbsoluteAndLinksStay) {
    test::TempDir dir;
    QFile file(QString::fromStdString(dir.File("clip.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The current folder is process-wide, so it is saved here and restored after the checks for
    // the tests that follow.
    const QString saved = QDir::currentPath();
    QDir::setCurrent(QString::fromStdString(dir.path()));
    // A relative name is resolved against the current folder only when that file exists; a missing
    // file, a link with a scheme and the empty string come back unchanged.
    EXPECT_EQ(NormaliseStartLink("clip.mp4"), QString::fromStdString(dir.File("clip.mp4")));
    EXPECT_EQ(NormaliseStartLink("missing.mp4"), "missing.mp4");
    EXPECT_EQ(NormaliseStartLink("live://clip.mp4"), "live://clip.mp4");
    EXPECT_EQ(NormaliseStartLink(""), "");
    QDir::setCurrent(saved);
}

}  // namespace
}  // namespace tvx
