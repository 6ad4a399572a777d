// The frame with its engine: play, stop, pause and seek requests, the pending
// play, the engine notifications and the "offline" box, and closing while the
// engine runs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <filesystem>

#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/chrome/ButtonSet.h"

namespace tvx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const QString kOffline = QStringLiteral("This stream is offline. Please try again later!");

// A frame whose preferences point the recordings at a temporary folder.
struct FrameFixture {
    FrameFixture() {
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        std::filesystem::create_directories(records());
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        const std::string prefs =
            "{\"output_dir\":\"" + records() + "\",\"record_format\":\".mp4\",\"timeout\":120}";
        store->WriteText(settings::kPreference, prefs);
        frame = std::make_unique<CMainFrame>(*store);
        test::ClearMessageBoxes();
    }
    std::string records() const { return dir.File("recordings"); }
    LRESULT Play(const std::string& address) {
        const QString wide = QString::fromStdString(address);
        return SendMessage(&frame->View()->Session(), WM_FRAME_PLAY, 0,
                           reinterpret_cast<LPARAM>(&wide));
    }
    VideoEngine& engine() { return *frame->Engine(); }
    bool WaitPlaying(std::chrono::milliseconds timeout = seconds(30)) {
        return test::WaitFor([&] { return engine().State() == kEnginePlaying; }, timeout);
    }
    int OfflineBoxes() const {
        int n = 0;
        for (const auto& box : test::RecordedMessageBoxes())
            n += box.text == kOffline && box.title == "Error" && box.icon == MbIcon::Error;
        return n;
    }

    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
};

TEST(MainFrameEngine, PlayStartsTheEngineAndASecondPlayReplacesTheRun) {
    FrameFixture f;
    const std::string first = test::MediaFile(test::Media::LiveSource);
    const std::string second = test::MediaFile(test::Media::Mp4);
    f.Play(first);
    EXPECT_TRUE(f.frame->View()->Session().Started());
    EXPECT_FALSE(f.frame->View()->Session().PendingPlay());
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), first);
    ASSERT_TRUE(test::WaitFor([&] { return f.frame->View()->PictureCount() > 3; }, seconds(20)));

    // A play request while playing stops the run; the request waits for Idle
    // and then starts.
    f.Play(second);
    EXPECT_FALSE(f.frame->View()->Session().PendingPlay());
    EXPECT_EQ(f.engine().SourceUrl(), second);
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.OfflineBoxes(), 0);

    // Pause and seek go to the engine.
    SendMessage(&f.frame->View()->Session(), WM_FRAME_PAUSE, 0, 0);
    EXPECT_TRUE(f.engine().IsPaused());
    SendMessage(&f.frame->View()->Session(), WM_FRAME_PAUSE, 0, 0);
    EXPECT_FALSE(f.engine().IsPaused());
    ASSERT_TRUE(test::WaitFor([&] { return f.engine().HasFiniteDuration(); }, seconds(10)));
    const float fraction = 0.8f;
    SendMessage(&f.frame->View()->Session(), WM_FRAME_SEEK, 0, reinterpret_cast<LPARAM>(&fraction));
    ASSERT_TRUE(test::WaitFor([&] { return f.engine().CurrentPosition() > 4.0; }, seconds(10)));

    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 1, 0);
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_TRUE(std::filesystem::is_empty(f.records()));
}

// The picture follows the window through resizes, screen modes and full
// screen while it plays, and a second video after the first ended plays too:
// every picture is converted at the new size into the view's back image
// (widths of 8 modulo 16 among them, which libswscale writes past).
TEST(MainFrameEngine, PicturesFollowTheWindowThroughResizesModesAndASecondVideo) {
    FrameFixture f;
    f.frame->resize(533, 533);
    f.frame->show();
    f.Play(test::MediaFile(test::Media::LiveSource));
    ASSERT_TRUE(f.WaitPlaying());
    CChildView* view = f.frame->View();
    const auto morePictures = [&] {
        const std::int64_t before = view->PictureCount();
        return test::WaitFor([&] { return view->PictureCount() >= before + 5; }, seconds(20));
    };
    ASSERT_TRUE(morePictures());
    const QSize sizes[] = {{533, 400}, {600, 450}, {700, 500}, {534, 401},
                           {800, 600}, {480, 450}, {780, 450}, {561, 421}};
    for (const QSize& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        f.frame->resize(size);
        QApplication::processEvents();
        ASSERT_TRUE(morePictures());
    }
    for (int i = 0; i < 3; ++i) {
        view->Commands().ButtonClick(button::kScreenMode);
        ASSERT_TRUE(morePictures());
    }
    view->Commands().ButtonClick(button::kFullScreen);
    ASSERT_TRUE(morePictures());
    view->Commands().ButtonClick(button::kFullScreen);
    ASSERT_TRUE(morePictures());

    // A short file to its end, then another one.
    f.Play(test::MediaFile(test::Media::Mp4));
    ASSERT_TRUE(f.WaitPlaying());
    ASSERT_TRUE(test::WaitFor([&] { return f.engine().State() != kEnginePlaying; }, seconds(30)));
    f.Play(test::MediaFile(test::Media::Mkv));
    ASSERT_TRUE(f.WaitPlaying());
    ASSERT_TRUE(morePictures());
    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 1, 0);
    EXPECT_EQ(f.OfflineBoxes(), 0);
}

// A run that ended reports Idle from its own thread; a play can start the
// next run before that report is handled. The late report must leave the new
// run's look alone: no Play button, no end-of-run controls, pictures go on.
TEST(MainFrameEngine, ALateEndOfTheRunBeforeLeavesTheNewRunPlaying) {
    FrameFixture f;
    f.frame->resize(533, 400);
    f.frame->show();
    f.Play(test::MediaFile(test::Media::LiveSource));
    ASSERT_TRUE(f.WaitPlaying());
    CChildView* view = f.frame->View();
    const auto morePictures = [&] {
        const std::int64_t before = view->PictureCount();
        return test::WaitFor([&] { return view->PictureCount() >= before + 5; }, seconds(20));
    };
    ASSERT_TRUE(morePictures());
    ASSERT_TRUE(view->CurrentLook().playing);

    SendMessage(&view->Session(), WM_ENGINE_NOTIFY, kNoticeState, kEngineIdle);
    EXPECT_TRUE(view->CurrentLook().playing);
    EXPECT_EQ(f.engine().State(), kEnginePlaying);
    EXPECT_TRUE(morePictures());
    SendMessage(&view->Session(), WM_FRAME_STOP, 1, 0);
}

TEST(MainFrameEngine, MissingFileSaysNotFoundAndTheNextPlayWorks) {
    FrameFixture f;
    const QString notFound =
        QStringLiteral("Can't open this stream: it was not found. Check the link.");
    const auto notFoundBoxes = [&] {
        int n = 0;
        for (const auto& box : test::RecordedMessageBoxes()) n += box.text == notFound;
        return n;
    };
    f.Play(f.dir.File("missing.mp4"));
    ASSERT_TRUE(test::WaitFor([&] { return notFoundBoxes() == 1; }, seconds(20)));
    EXPECT_EQ(f.engine().State(), kEngineStopping);
    // The next play stops the failed run first.
    f.Play(test::MediaFile(test::Media::Mp4));
    ASSERT_TRUE(f.WaitPlaying());
    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 0, 0);
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_EQ(notFoundBoxes(), 1);
    EXPECT_EQ(f.OfflineBoxes(), 0);
}

TEST(MainFrameEngine, ConnectionTimeoutSaysTheConnectionTimedOut) {
    FrameFixture f;
    test::DeadPeer peer;
    f.engine().SetConnectTimeout(1);
    f.Play("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x");
    // The box gives the reason.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            const auto boxes = test::RecordedMessageBoxes();
            return boxes.size() == 1 &&
                   boxes[0].text == "Can't open this stream: the connection timed out.";
        },
        seconds(20)));
    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 1, 0);
    EXPECT_EQ(f.engine().State(), kEngineIdle);
}

TEST(MainFrameEngine, ClosingWhileConnectingStopsTheEngineWithinASecond) {
    FrameFixture f;
    test::DeadPeer peer;
    f.frame->show();
    f.Play("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x");
    ASSERT_TRUE(test::WaitFor([&] { return peer.accepted() >= 1; }, seconds(10)));
    const auto t0 = std::chrono::steady_clock::now();
    f.frame->close();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, seconds(1));
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_EQ(f.OfflineBoxes(), 0);
    f.frame.reset();
}

// Closing the window during a recording of a live source: the close stops
// the engine, which ends the recording, and the file is complete (the
// fragment index the muxer writes last is there).
TEST(MainFrameEngine, ClosingWhileRecordingLeavesACompleteFile) {
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string url = nginx.RtmpUrl("close");
    test::RtmpPublisher publisher(test::MediaFile(test::Media::LiveSource), url);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());
    FrameFixture f;
    f.frame->show();
    f.Play(url);
    ASSERT_TRUE(f.WaitPlaying(seconds(60)));
    f.frame->View()->Commands().ButtonClick(button::kRecord);
    ASSERT_TRUE(f.engine().IsRecording());
    const std::string path = f.engine().CurrentOutputPath();
    ASSERT_FALSE(path.empty());
    // Three seconds of a live source (about 120 KB a second).
    ASSERT_TRUE(test::WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) > 350'000 && !ec;
        },
        seconds(30)));
    f.frame->close();
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    f.frame.reset();

    const test::ProbeInfo rec = test::Probe(path);
    ASSERT_TRUE(rec.ok) << path;
    EXPECT_EQ(rec.codecTypes.size(), 2u);
    EXPECT_GT(rec.durationSeconds, 2.0);
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_GT(file.size(), 16);
    file.seek(file.size() - 16);
    EXPECT_EQ(file.read(16).mid(4, 4), QByteArray("mfro"));
}

TEST(MainFrameEngine, StopWithLParamOneDropsThePendingPlay) {
    FrameFixture f;
    test::DeadPeer peer;
    f.Play("rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x");
    ASSERT_TRUE(test::WaitFor([&] { return peer.accepted() >= 1; }, seconds(10)));
    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 1, 0);
    EXPECT_FALSE(f.frame->View()->Session().PendingPlay());
    EXPECT_EQ(f.engine().State(), kEngineIdle);
}

// The desktop shows the program's name, and the playing file's name while it
// plays; the program's name again once the run is over.
TEST(MainFrameEngine, TitleNamesThePlayingFile) {
    FrameFixture f;
    EXPECT_EQ(f.frame->windowTitle(), "Tarvox");
    const QString file = QString::fromStdString(test::MediaFile(test::Media::Mp4));
    f.frame->View()->Opens().PlayLocalFile(file);
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.frame->windowTitle(), "Tarvox - " + QFileInfo(file).fileName());
    SendMessage(&f.frame->View()->Session(), WM_FRAME_STOP, 0, 0);
    ASSERT_TRUE(test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(10)));
    EXPECT_TRUE(test::WaitFor([&] { return f.frame->windowTitle() == "Tarvox"; }, seconds(5)));
}

}  // namespace
}  // namespace tvx
