// What the view reports about a catalogue stream it plays, through the open
// paths' seams: the viewing report (kind 15) and "PLAYING" at the first
// picture, the thumbnail of the first picture; links and files report no
// viewing and upload nothing. Also the arrow keys as the control bar's
// back and forward.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <filesystem>
#include <mutex>

#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "service/ServiceRequest.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/chrome/ButtonSet.h"
#include "view/playback/OpenPaths.h"

namespace tvx {
namespace {

using std::chrono::seconds;

struct Snap {
    std::string code;
    int width = 0;
    int height = 0;
};

// The frame at 1280 x 720 with recording sinks on the open paths' seams.
struct ReportingFrame {
    ReportingFrame() {
        setenv("SDL_AUDIODRIVER", "disk", 0);
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
        std::filesystem::create_directories(dir.File("recordings"));
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        store->WriteText(settings::kPreference,
                         "{\"output_dir\":\"" + dir.File("recordings") +
                             "\",\"record_format\":\".mp4\",\"timeout\":120}");
        frame = std::make_unique<CMainFrame>(*store);
        frame->resize(1280, 720);
        frame->show();
        OpenPaths& opens = view().Opens();
        ServiceAddresses addresses;
        addresses.serviceUrl = "http://svc.test";
        opens.SetServiceAddresses(addresses);
        opens.SetServiceSink([this](ServiceRequest r) { requests.push_back(r); });
        opens.SetStateSink(
            [this](const std::string& state, const QString& code, const QString& id) {
                states.push_back(state + " " + code.toStdString() + " " + id.toStdString());
            });
        opens.SetSnapshotSink(
            [this](const std::string& code, int w, int h, const std::uint8_t* pixels, int stride) {
                EXPECT_TRUE(pixels != nullptr && stride >= w * 4);
                std::lock_guard lock(snapMutex);  // the video decoding thread
                snaps.push_back({code, w, h});
                return true;
            });
    }
    ~ReportingFrame() { frame.reset(); }
    CChildView& view() const { return *frame->View(); }
    VideoEngine& engine() const { return *frame->Engine(); }
    std::vector<Snap> Snaps() {
        std::lock_guard lock(snapMutex);
        return snaps;
    }
    bool Has(const std::string& state) const {
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
    std::vector<ServiceRequest> requests;
    std::vector<std::string> states;
    std::mutex snapMutex;
    std::vector<Snap> snaps;  // guarded by snapMutex
};

TEST(PlayingReports, ACatalogueStreamReportsViewingPlayingAndItsThumbnail) {
    ReportingFrame f;
    Channel entry;
    entry.Code = QStringLiteral("abc123x");  // longer than 5 characters
    entry.SongId = QStringLiteral("42");
    entry.Name = QStringLiteral("Test stream");
    entry.URL = QString::fromStdString(test::MediaFile(test::Media::Mp4));
    f.view().Opens().SetChannels({entry}, 0);
    ASSERT_TRUE(f.view().Opens().PlayCatalogueEntry(0, 0));
    ASSERT_TRUE(test::WaitFor([&] { return f.Has("PLAYING abc123x 42"); }, seconds(40)));
    EXPECT_TRUE(f.Has("CONNECTING abc123x 42"));
    ASSERT_EQ(f.requests.size(), 1u);
    EXPECT_EQ(f.requests[0].kind, kReportViewing);
    EXPECT_EQ(f.requests[0].text,
              "http://svc.test/pelmora/stream_v2/update_viewing_stream.php?SongId=42&Online=1&"
              "AppId=com.qnb.tarvox.win32");
    // The first picture's thumbnail at its coded size, then no more.
    ASSERT_TRUE(test::WaitFor([&] { return !f.Snaps().empty(); }, seconds(20)));
    EXPECT_FALSE(f.view().SnapshotRequested());
    const std::vector<Snap> snaps = f.Snaps();
    ASSERT_EQ(snaps.size(), 1u);
    EXPECT_EQ(snaps[0].code, "abc123x");
    EXPECT_EQ(snaps[0].width, 320);
    EXPECT_EQ(snaps[0].height, 240);
}

TEST(PlayingReports, ALocalFileReportsNoViewingAndUploadsNothing) {
    ReportingFrame f;
    f.view().Opens().PlayLocalFile(QString::fromStdString(test::MediaFile(test::Media::Mp4)));
    ASSERT_TRUE(test::WaitFor([&] { return f.Has("PLAYING  "); }, seconds(40)));
    // The first picture's snapshot request is consumed all the same.
    ASSERT_TRUE(test::WaitFor([&] { return !f.view().SnapshotRequested(); }, seconds(20)));
    EXPECT_TRUE(f.requests.empty());
    EXPECT_TRUE(f.Snaps().empty());
}

void Key(QWidget& w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

TEST(ArrowKeys, BackAndForwardTenSecondsWithTheSeekBarOnly) {
    ReportingFrame f;
    CChildView& v = f.view();
    v.Opens().PlayLocalFile(QString::fromStdString(test::MediaFile(test::Media::Mp4)));
    // The 6 s file's picture with the control bar and its seek bar.
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return !v.State().idle.load() && v.State().controlBarVisible &&
                   v.State().seekBarShown.load();
        },
        seconds(40)));
    // Back from the start: to 0, still playing; the rewind button lights up.
    Key(v, Qt::Key_Left);
    EXPECT_EQ(v.Buttons().Find(button::kRewind)->CurrentName(), "btn_reward_hover");
    EXPECT_EQ(f.engine().State(), kEnginePlaying);
    // Forward past the end stops.
    Key(v, Qt::Key_Right);
    EXPECT_TRUE(test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(20)));
    EXPECT_TRUE(v.IsPausedOrStopped());
}

}  // namespace
}  // namespace tvx
