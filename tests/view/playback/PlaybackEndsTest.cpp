// How playback runs end on the screen, with the real frame and engine: a file
// played to its end (the controls come back, Play plays it again), opens that
// fail (each says why, over real local HTTP servers), recording after a
// failed open, and pausing an mp3 many times and as its last sound plays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <filesystem>
#include <fstream>

#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/Modal.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/Process.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/chrome/ButtonSet.h"
#include "view/chrome/MenuModel.h"
#include "view/playback/FailureText.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A frame whose recordings go to a temporary folder; sound to SDL's disk
// driver.
struct EndsFixture {
    EndsFixture() {
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        fs::create_directories(records());
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        const std::string prefs =
            "{\"output_dir\":\"" + records() + "\",\"record_format\":\".mp4\",\"timeout\":120}";
        store->WriteText(settings::kPreference, prefs);
        frame = std::make_unique<CMainFrame>(*store);
        frame->resize(960, 540);
        frame->show();
        test::ClearMessageBoxes();
    }
    ~EndsFixture() { frame.reset(); }
    std::string records() const { return dir.File("recordings"); }
    VideoEngine& engine() { return *frame->Engine(); }
    CChildView& view() { return *frame->View(); }
    bool WaitPlaying() {
        return test::WaitFor([&] { return engine().State() == kEnginePlaying; }, seconds(40));
    }
    // A clip of `secondsLong` seconds, its index at the end unless `fastStart`.
    std::string MakeClip(const std::string& name, int secondsLong, bool fastStart) {
        const std::string path = dir.File(name);
        std::vector<std::string> argv = {"ffmpeg",
                                         "-nostdin",
                                         "-loglevel",
                                         "error",
                                         "-y",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc2=s=160x120:r=25",
                                         "-f",
                                         "lavfi",
                                         "-i",
                                         "sine=frequency=440",
                                         "-t",
                                         std::to_string(secondsLong),
                                         "-c:v",
                                         "libx264",
                                         "-preset",
                                         "ultrafast",
                                         "-g",
                                         "25",
                                         "-c:a",
                                         "aac"};
        if (fastStart) argv.insert(argv.end(), {"-movflags", "+faststart"});
        argv.push_back(path);
        return test::RunCommand(argv) == 0 ? path : std::string();
    }
    bool BoxSays(const QString& text) const {
        for (const auto& box : test::RecordedMessageBoxes())
            if (box.text == text && box.title == "Error" && box.icon == MbIcon::Error) return true;
        return false;
    }
    void Send(QEvent::Type type, QPointF p) {
        QMouseEvent e(type, p, view().mapToGlobal(p), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    void Press(QPointF p) { Send(QEvent::MouseButtonPress, p); }
    void Release(QPointF p) { Send(QEvent::MouseButtonRelease, p); }
    void ClickButton(int id) {
        const ImageButton* b = view().Buttons().Find(id);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(b->Visible()) << id;
        Press(b->Rect().center());
        Release(b->Rect().center());
    }

    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
};

TEST(PlaybackEnds, AtTheEndOfAFileTheControlsComeBackWithPlayWhichPlaysItAgain) {
    EndsFixture f;
    const std::string clip = f.MakeClip("short.mp4", 2, true);
    ASSERT_FALSE(clip.empty());
    f.view().Opens().PlayLocalFile(QString::fromStdString(clip));
    ASSERT_TRUE(f.WaitPlaying());
    ASSERT_TRUE(test::WaitFor([&] { return f.view().PictureCount() > 2; }, seconds(20)));
    // The pointer rested: the controls went away as they do while a video plays.
    ViewState& s = f.view().State();
    s.controlBarVisible = false;
    s.sidePanelVisible = false;
    s.hiddenByIdleness = true;
    f.view().ControlsChanged();

    ASSERT_TRUE(test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(30)));
    QApplication::processEvents();
    EXPECT_TRUE(s.controlBarVisible);
    EXPECT_TRUE(s.sidePanelVisible);
    EXPECT_FALSE(s.hiddenByIdleness);
    EXPECT_TRUE(f.view().IsPausedOrStopped());
    EXPECT_FALSE(f.view().CurrentLook().playing);  // the button shows Play
    EXPECT_TRUE(f.view().Buttons().Find(button::kPlayPause)->Visible());

    // Play plays the same file again.
    const std::int64_t before = f.view().PictureCount();
    f.ClickButton(button::kPlayPause);
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), clip);
    EXPECT_FALSE(f.view().IsPausedOrStopped());
    EXPECT_TRUE(f.view().CurrentLook().playing);
    ASSERT_TRUE(test::WaitFor([&] { return f.view().PictureCount() > 2; }, seconds(20)));
    (void)before;
    f.view().Opens().Stop();
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

// Every failed open says so, with its reason.
TEST(PlaybackEnds, FailedOpensSayWhy) {
    EndsFixture f;
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    {
        std::ofstream junk(nginx.httpRoot() + "/junk.mp4");
        junk << std::string(4096, 'x');
    }
    // A server without range requests, and an mp4 with its index at the end.
    const std::string late = f.MakeClip("late.mp4", 3, false);
    ASSERT_FALSE(late.empty());
    const int plainPort = test::FreeTcpPort();
    test::Process plain;
    ASSERT_TRUE(plain.Start({"python3", "-m", "http.server", std::to_string(plainPort), "--bind",
                             "127.0.0.1", "--directory", f.dir.File("")}));
    ASSERT_TRUE(test::WaitForListeningPort(plainPort, seconds(20)));
    const std::string plainUrl = "http://127.0.0.1:" + std::to_string(plainPort) + "/late.mp4";

    struct Case {
        const char* name;
        std::string url;
        int failure;
    };
    const Case cases[] = {
        {"not found", nginx.HttpUrl("missing.mp4"), kFailureNotFound},
        {"refused", "http://127.0.0.1:" + std::to_string(test::FreeTcpPort()) + "/a.mp4",
         kFailureRefused},
        {"unsupported format", nginx.HttpUrl("junk.mp4"), kFailureUnsupported},
        {"index at the end, no range requests", plainUrl, kFailureUnsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ClearMessageBoxes();
        ASSERT_TRUE(f.view().Opens().OpenLink(QString::fromStdString(c.url)));
        ASSERT_TRUE(
            test::WaitFor([&] { return !test::RecordedMessageBoxes().empty(); }, seconds(30)));
        const auto boxes = test::RecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, FailureText(c.failure));
        EXPECT_EQ(boxes[0].title, "Error");
        // Nothing plays: the bar offers Play.
        EXPECT_TRUE(f.view().IsPausedOrStopped());
        EXPECT_TRUE(f.view().State().controlBarVisible);
    }
    // The reasons differ from each other and from the general text.
    EXPECT_NE(FailureText(kFailureNotFound), FailureText(kFailureOffline));
    EXPECT_NE(FailureText(kFailureRefused), FailureText(kFailureUnsupported));
}

// A failed open leaves nothing behind: the next source records. The link
// comes from File > Open Stream, whose modal dialog opens on the menu press
// and takes that press's release.
TEST(PlaybackEnds, RecordAfterAFailedOpenRecords) {
    EndsFixture f;
    CChildView& v = f.view();
    const ModalHook previous = SetModalHook([](QDialog&) { return int(QDialog::Accepted); });
    const QString refused = QStringLiteral("http://127.0.0.1:%1/a.mp4").arg(test::FreeTcpPort());
    v.Commands().SetDialogHook([&](int command) {
        if (command != cmd::kOpenStream) return;
        QDialog dialog(&v);
        if (RunModal(dialog) == QDialog::Accepted) v.Opens().OpenLink(refused);
    });
    const QPointF fileMenu = v.Menus().Items()[MenuModel::File].rect.center();
    f.Press(fileMenu);
    f.Release(fileMenu);
    const MenuItem* open = v.Menus().FindCommand(cmd::kOpenStream);
    ASSERT_NE(open, nullptr);
    f.Press(open->rect.center());  // the release went to the dialog
    ASSERT_TRUE(test::WaitFor([&] { return !test::RecordedMessageBoxes().empty(); }, seconds(30)));
    SetModalHook(previous);

    f.view().Opens().PlayLocalFile(
        QString::fromStdString(test::MediaFile(test::Media::LiveSource)));
    ASSERT_TRUE(f.WaitPlaying());
    ASSERT_TRUE(test::WaitFor([&] { return f.view().PictureCount() > 2; }, seconds(20)));
    f.view().State().controlBarVisible = true;
    f.view().ControlsChanged();
    f.ClickButton(button::kRecord);
    EXPECT_TRUE(f.engine().IsRecording());
    EXPECT_NE(f.view().State().recordingMark.load(), 0);  // the dot and the clock
    const std::string file = f.engine().CurrentOutputPath();
    ASSERT_FALSE(file.empty());
    const auto size = [&] {
        std::error_code ec;
        const auto n = fs::file_size(file, ec);
        return ec ? 0 : n;
    };
    const auto first = size();
    EXPECT_TRUE(test::WaitFor([&] { return size() > first + 20000; }, seconds(20)));
    f.ClickButton(button::kRecord);  // ends recording and playback, keeps the file
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_TRUE(fs::exists(file));
}

// Space pauses and resumes an mp3 many times: the run goes on each time (a
// long tone, and the suite's 6 s one, whose input is read to its end at once).
TEST(PlaybackEnds, PausingAnMp3ManyTimesKeepsItPlaying) {
    EndsFixture f;
    const std::string tone = f.dir.File("tone.mp3");
    ASSERT_EQ(
        test::RunCommand({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440", "-t", "20", "-c:a", "libmp3lame", tone}),
        0);
    struct Case {
        std::string file;
        int cycles;
    };
    const Case cases[] = {{tone, 12}, {test::MediaFile(test::Media::Mp3), 6}};
    CChildView& v = f.view();
    const auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&v, &press);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        v.Opens().PlayLocalFile(QString::fromStdString(c.file));
        ASSERT_TRUE(f.WaitPlaying());
        ASSERT_TRUE(test::WaitFor([&] { return v.State().audioOnly.load(); }, seconds(10)));
        ASSERT_TRUE(test::WaitFor([&] { return f.engine().CurrentPosition() > 0.2; }, seconds(10)));
        for (int i = 0; i < c.cycles; ++i) {
            SCOPED_TRACE(i);
            space();
            ASSERT_TRUE(f.engine().IsPaused());
            ASSERT_FALSE(v.CurrentLook().playing);
            // Paused a while (an observation, not a wait for something): the
            // run stays, with its disc and seek bar, and does not move on.
            const double at = f.engine().CurrentPosition();
            test::WaitFor([] { return false; }, std::chrono::milliseconds(150));
            ASSERT_EQ(f.engine().State(), kEnginePlaying);
            ASSERT_TRUE(v.State().audioOnly.load());
            ASSERT_TRUE(v.State().seekBarShown.load());
            EXPECT_NEAR(f.engine().CurrentPosition(), at, 0.3);
            space();
            ASSERT_FALSE(f.engine().IsPaused());
            ASSERT_TRUE(v.CurrentLook().playing);
            ASSERT_TRUE(test::WaitFor([&] { return f.engine().CurrentPosition() > at + 0.2; },
                                      seconds(10)));
            ASSERT_EQ(f.engine().State(), kEnginePlaying);
            ASSERT_TRUE(v.State().audioOnly.load());
        }
        v.Opens().Stop();
    }
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

TEST(PlaybackEnds, PausingAnMp3AsItsLastSoundPlaysHoldsItUntilSpaceResumes) {
    // Every packet decoded, the run waits for its last sound to play out; a
    // pause there keeps the disc and the seek bar until Space resumes, and
    // then the file ends as files do.
    EndsFixture f;
    const std::string tone = test::MediaFile(test::Media::Mp3);
    const double last = test::LastAudioPacketSeconds(tone);
    ASSERT_GT(last, 5.0);
    CChildView& v = f.view();
    const auto space = [&] {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
        QApplication::sendEvent(&v, &press);
    };
    bool pausedInTime = false;
    // A loaded machine may see the last packet only after the run ended: try again.
    for (int attempt = 0; attempt < 3 && !pausedInTime; ++attempt) {
        v.Opens().PlayLocalFile(QString::fromStdString(tone));
        ASSERT_TRUE(f.WaitPlaying());
        ASSERT_TRUE(test::WaitFor(
            [&] {
                return f.engine().CurrentPosition() >= last - 0.001 ||
                       f.engine().State() != kEnginePlaying;
            },
            seconds(30)));
        space();
        if (f.engine().State() != kEnginePlaying) {
            // Too late: the file had ended; Space played it again.
            ASSERT_TRUE(
                test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(30)));
            continue;
        }
        pausedInTime = true;
        ASSERT_TRUE(f.engine().IsPaused());
        // Longer than the end's waits for the decoders and the sound (3 s and
        // 1 s): nothing happens.
        test::WaitFor([&] { return f.engine().State() != kEnginePlaying; },
                      std::chrono::milliseconds(5500));
        EXPECT_EQ(f.engine().State(), kEnginePlaying);
        EXPECT_TRUE(v.State().audioOnly.load());
        EXPECT_TRUE(v.State().seekBarShown.load());
        EXPECT_FALSE(v.CurrentLook().playing);

        space();
        EXPECT_FALSE(f.engine().IsPaused());
        ASSERT_TRUE(test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(10)));
        QApplication::processEvents();
        EXPECT_TRUE(v.IsPausedOrStopped());
        EXPECT_FALSE(v.CurrentLook().playing);  // the button shows Play
    }
    EXPECT_TRUE(pausedInTime);
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

}  // namespace
}  // namespace tvx
