// The open paths with the real frame and engine: local files, links, the
// catalogue list's previous/next, recording (kept file, none when not
// recorded, a new open ending a recording), the file in use, the service
// links through the service seam, the start link and the hand-off.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/MainFrame.h"
#include "engine/RecordTarget.h"
#include "engine/VideoEngine.h"
#include "panels/records/RecordsPage.h"
#include "platform/HandOff.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "service/ServiceClient.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/playback/BaseName.h"
#include "view/playback/OpenPaths.h"
#include "view/playback/RecordingClock.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

TEST(BaseName, LettersAndDigitsOnlyCutToNineFromElevenOn) {
    const std::time_t when = 1'700'000'000;
    const std::string time = "_" + TimeBaseName(when);
    struct Row {
        const char* name;
        const char* base;
    };
    for (const Row& row : {
             Row{"Channel 1", "Channel1"},
             Row{"ABCDE 12345", "ABCDE12345"},       // 10 letters/digits: kept whole
             Row{"ABCDEF 12345", "ABCDEF123"},       // 11: the first nine
             Row{"a-b.c/d:e f!g?h#i", "abcdefghi"},  // 9 after cleaning
             Row{"", ""}, Row{"Télé 24", "Télé24"},  // letters beyond ASCII count
         }) {
        EXPECT_EQ(CatalogueBaseName(QString::fromUtf8(row.name), when), row.base + time)
            << row.name;
    }
    // %X in the C locale: HH:MM:SS, written with '_' into the file name.
    EXPECT_TRUE(QRegularExpression("^\\d{4}_\\d\\d_\\d\\d_\\d\\d:\\d\\d:\\d\\d$")
                    .match(QString::fromStdString(TimeBaseName(when)))
                    .hasMatch());
}

// A frame whose preferences point the recordings at a temporary folder.
struct FrameFixture {
    FrameFixture() {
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
    ~FrameFixture() { frame.reset(); }
    std::string records() const { return dir.File("recordings"); }
    VideoEngine& engine() { return *frame->Engine(); }
    CChildView& view() { return *frame->View(); }
    OpenPaths& opens() { return view().Opens(); }
    bool WaitPlaying(std::chrono::seconds timeout = seconds(40)) {
        return test::WaitFor([&] { return engine().State() == kEnginePlaying; }, timeout);
    }
    bool WaitIdle() {
        return test::WaitFor([&] { return engine().State() == kEngineIdle; }, seconds(30));
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(records()))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool BoxShown(const QString& text) const {
        for (const auto& box : test::RecordedMessageBoxes())
            if (box.text == text && box.title == "Error" && box.icon == MbIcon::Error) return true;
        return false;
    }

    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    std::unique_ptr<CMainFrame> frame;
};

// A live stream: nginx-rtmp with a looping publisher.
struct LiveFixture {
    LiveFixture() {
        ok = server.Start();
        if (!ok) return;
        publisher = std::make_unique<test::RtmpPublisher>(test::MediaFile(test::Media::LiveSource),
                                                          server.RtmpUrl("live"));
        ok = publisher->Start() && publisher->WaitUntilPlayable();
    }
    std::string Url() const { return server.RtmpUrl("live"); }
    test::NginxServer server;
    std::unique_ptr<test::RtmpPublisher> publisher;
    bool ok = false;
};

const QRegularExpression kRecordingName("^\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d\\.mp4$");

std::uintmax_t SizeOf(const std::string& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    return ec ? 0 : size;
}

TEST(OpenPaths, ALocalFilePlaysAndStopLeavesNoFile) {
    FrameFixture f;
    const std::string clip = test::MediaFile(test::Media::Mp4);
    f.opens().PlayLocalFile(QString::fromStdString(clip));
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), clip);
    EXPECT_EQ(f.opens().LocalFileTitle(), QFileInfo(QString::fromStdString(clip)).fileName());
    EXPECT_TRUE(f.view().State().streamStarted);

    // Back before the start seeks to 0 and keeps playing; forward past the
    // end stops as the stop button does.
    f.view().State().seekBarShown.store(true);
    f.opens().Skip(-OpenPaths::kSkipSeconds);
    EXPECT_EQ(f.engine().State(), kEnginePlaying);
    ASSERT_TRUE(f.WaitPlaying());
    f.opens().Skip(3600);
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_TRUE(f.view().IsPausedOrStopped());
    EXPECT_TRUE(f.Files().empty());  // never recorded: no file kept
    // Nothing plays: the duration is 0 s and nothing is sought.
    f.opens().Skip(OpenPaths::kSkipSeconds);
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

TEST(OpenPaths, RecordingsAreKeptFinishedAndInUseFilesAreNotDeleted) {
    LiveFixture live;
    ASSERT_TRUE(live.ok);
    FrameFixture f;
    const QString url = QString::fromStdString(live.Url());

    // Record, then press record again: playback stops, the file is kept.
    ASSERT_TRUE(f.opens().OpenLink(url));
    EXPECT_EQ(f.store->ReadText(settings::kOpenLink), live.Url());
    ASSERT_TRUE(f.WaitPlaying());
    f.opens().ToggleRecording();
    EXPECT_TRUE(f.engine().IsRecording());
    EXPECT_NE(f.view().State().recordingMark.load(), 0);
    const std::string first = f.engine().CurrentOutputPath();
    ASSERT_TRUE(
        test::WaitFor([&] { return test::Probe(first).durationSeconds > 1.5; }, seconds(40)));

    // The file being written cannot be deleted, and keeps growing.
    test::ClearMessageBoxes();
    EXPECT_FALSE(f.opens().DeleteRecording(QString::fromStdString(first)));
    EXPECT_TRUE(f.BoxShown(QStringLiteral("File in use !")));
    const auto sizeAtDelete = SizeOf(first);
    EXPECT_TRUE(test::WaitFor([&] { return SizeOf(first) > sizeAtDelete + 20'000; }, seconds(40)));

    f.opens().ToggleRecording();
    EXPECT_EQ(f.engine().State(), kEngineIdle);
    EXPECT_EQ(f.view().State().recordingMark.load(), 0);
    ASSERT_EQ(f.Files().size(), 1u);
    EXPECT_TRUE(kRecordingName.match(QString::fromStdString(f.Files()[0])).hasMatch())
        << f.Files()[0];
    const test::ProbeInfo probe = test::Probe(first);
    EXPECT_TRUE(probe.ok);
    EXPECT_GT(probe.durationSeconds, 1.0);

    // Record again and open a link meanwhile: the second file is finished
    // and kept, the new run does not record, its clock starts from zero.
    ASSERT_TRUE(f.opens().OpenLink(url));
    ASSERT_TRUE(f.WaitPlaying());
    f.opens().ToggleRecording();
    const std::string second = f.engine().CurrentOutputPath();
    ASSERT_NE(second, first);
    // Fragments reach the file as they are cut: wait for more than a second.
    ASSERT_TRUE(
        test::WaitFor([&] { return test::Probe(second).durationSeconds > 1.5; }, seconds(40)));
    f.view().State().recordedSeconds = 7;
    ASSERT_TRUE(f.opens().OpenLink(url));
    EXPECT_EQ(f.view().State().recordingMark.load(), 0);
    EXPECT_EQ(f.view().State().recordedSeconds, 0);
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_FALSE(f.engine().IsRecording());
    EXPECT_TRUE(test::Probe(second).ok);
    EXPECT_GT(test::Probe(second).durationSeconds, 1.0);
    f.opens().Stop();
    EXPECT_EQ(f.Files().size(), 2u);  // the unrecorded third run left none

    // A finished recording is deleted.
    test::ClearMessageBoxes();
    EXPECT_TRUE(f.opens().DeleteRecording(QString::fromStdString(first)));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
}

TEST(OpenPaths, AFileRecordedToItsEndClearsTheClockAndIsListed) {
    FrameFixture f;
    const std::string clip = test::MediaFile(test::Media::Mp4);  // 6 s
    f.opens().PlayLocalFile(QString::fromStdString(clip));
    ASSERT_TRUE(f.WaitPlaying());
    f.opens().ToggleRecording();
    EXPECT_NE(f.view().State().recordingMark.load(), 0);
    // The file plays out with the recording on: the run ends by itself.
    ASSERT_TRUE(test::WaitFor([&] { return f.engine().State() == kEngineIdle; }, seconds(60)));
    ASSERT_TRUE(test::WaitFor([&] { return f.view().State().recordingMark.load() == 0; }));
    EXPECT_FALSE(f.view().Playback().Clock().IsRecording());
    EXPECT_FALSE(f.view().Playback().IsTimerRunning(RecordingClock::kTimerId));
    ASSERT_EQ(f.Files().size(), 1u);
    ASSERT_TRUE(test::WaitFor([&] { return f.view().Records().Files().size() == 1; }));
}

TEST(OpenPaths, PreviousAndNextWrapOnlyWhileLiveWithTwoOrMoreEntries) {
    FrameFixture f;
    // Three entries of a source without a finite duration (played as live).
    const std::string longFile = test::MediaFile(test::Media::Long);
    std::vector<Channel> list;
    for (const char* name : {"a", "b", "c"}) {
        const std::string link = f.dir.File(std::string(name) + ".mp4");
        fs::create_symlink(longFile, link);
        Channel c;
        c.Name = QString::fromUtf8(name);
        c.Code = QString::fromUtf8(name);
        c.URL = QString::fromStdString(link);
        list.push_back(c);
    }
    f.opens().SetChannels(list, 0);
    f.opens().Step(-1);  // previous on the first: the last
    EXPECT_EQ(f.opens().CurrentIndex(), 2);
    EXPECT_EQ(f.opens().StreamCode(), "c");
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), list[2].URL.toStdString());
    EXPECT_EQ(f.view().RecordingBaseName().rfind("c_", 0), 0u);

    f.view().Commands().ButtonClick(button::kNext);  // next on the last: the first
    EXPECT_EQ(f.opens().CurrentIndex(), 0);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            return f.engine().State() == kEnginePlaying &&
                   f.engine().SourceUrl() == list[0].URL.toStdString();
        },
        seconds(40)));

    // With a seek bar (a finite source) or fewer than two entries: nothing.
    f.view().State().seekBarShown.store(true);
    f.opens().Step(1);
    EXPECT_EQ(f.opens().CurrentIndex(), 0);
    f.view().State().seekBarShown.store(false);
    f.opens().SetChannels({list[0]}, 0);
    f.opens().Step(1);
    EXPECT_EQ(f.opens().CurrentIndex(), 0);
    f.opens().Stop();
}

TEST(OpenPaths, ServiceLinksGoToTheServiceAndOthersPlay) {
    FrameFixture f;
    std::vector<ServiceRequest> sent;
    f.opens().SetServiceSink([&](ServiceRequest r) { sent.push_back(std::move(r)); });

    ASSERT_TRUE(f.opens().OpenLink(QStringLiteral("live://example.org/abc")));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].kind, kLiveLink);
    EXPECT_EQ(sent[0].text, "http://example.org/abc");
    EXPECT_EQ(f.view().StatusText(), QStringLiteral("Connecting..."));
    EXPECT_EQ(f.engine().State(), kEngineIdle);  // nothing played yet

    const QString decrypter =
        QStringLiteral("http://127.0.0.1:9/x decryptUrl=http://127.0.0.1:9/y");
    ASSERT_TRUE(f.opens().OpenLink(decrypter));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].kind, kDecrypterLink);
    EXPECT_EQ(f.view().StatusText(), QStringLiteral("Searching for stream..."));
    EXPECT_EQ(f.store->ReadText(settings::kOpenLink), decrypter.toStdString());

    // Upper case is not a live link: it is played as it is.
    sent.clear();
    ASSERT_TRUE(f.opens().OpenLink(QStringLiteral("LIVE://127.0.0.1:9/x")));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(f.engine().SourceUrl(), "LIVE://127.0.0.1:9/x");
    f.opens().Stop();

    // A dropped file plays.
    const std::string clip = test::MediaFile(test::Media::Mp4);
    f.opens().OpenDropped(QUrl::fromLocalFile(QString::fromStdString(clip)).toString());
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), clip);
    EXPECT_TRUE(sent.empty());
    f.opens().Stop();
}

TEST(OpenPaths, RecordingUnavailableTextsComeAsAPostedBox) {
    FrameFixture f;
    std::thread worker([&] { f.view().OnRecordingUnavailable(QStringLiteral("No room")); });
    worker.join();
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());  // not inside the caller
    ASSERT_TRUE(test::WaitFor([&] { return f.BoxShown(QStringLiteral("No room")); }, seconds(10)));
}

TEST(OpenPaths, TheSpeakerButtonSwitchesMuteAndItsImages) {
    FrameFixture f;
    bool muted = false;
    f.opens().SetMuteSwitch([&] { return muted = !muted; });
    f.view().Commands().ButtonClick(button::kSpeaker);
    EXPECT_TRUE(muted);
    EXPECT_TRUE(f.view().State().muted);
    EXPECT_TRUE(f.view().CurrentLook().muted);
    f.view().Commands().ButtonClick(button::kSpeaker);
    EXPECT_FALSE(f.view().State().muted);
}

// Keeps the answers the service client delivers.
class AnswerTarget : public MessageTarget {
public:
    LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        if (msg == WM_SERVICE_RESULT && lParam) answers.emplace_back(ParamPointer<char>(lParam));
        return 0;
    }
    std::vector<std::string> answers;
};

// A live link through a real service client to a local service: the link
// is asked for as http, the answer names the address, and that address
// plays when handed to the frame (as the service results do).
TEST(OpenPaths, ALiveLinkReachesTheServiceAndTheAnsweredAddressPlays) {
    FrameFixture f;
    const std::string clip = test::MediaFile(test::Media::Mp4);
    std::atomic<int> hits{0};
    httplib::Server server;
    server.Get("/channel/7", [&](const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content("{\"Link\":\"" + clip + "\"}", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serverThread([&] { server.listen_after_bind(); });

    AnswerTarget window;
    auto client =
        std::make_unique<ServiceClient>(&window, "http://127.0.0.1:" + std::to_string(port));
    f.opens().SetServiceSink([&](ServiceRequest r) { client->Enqueue(std::move(r)); });
    ASSERT_TRUE(f.opens().OpenLink(QStringLiteral("live://127.0.0.1:%1/channel/7").arg(port)));
    ASSERT_TRUE(test::WaitFor([&] {
        DispatchPendingSends();
        return !window.answers.empty();
    }));
    EXPECT_EQ(hits.load(), 1);
    EXPECT_NE(window.answers[0].find("\"DataType\":9"), std::string::npos) << window.answers[0];
    EXPECT_NE(window.answers[0].find(clip), std::string::npos);

    const QString address = QString::fromStdString(clip);
    SendMessage(&f.frame->View()->Session(), WM_FRAME_PLAY, 0, reinterpret_cast<LPARAM>(&address));
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), clip);
    f.opens().Stop();
    client.reset();
    server.stop();
    serverThread.join();
}

TEST(OpenPaths, WithoutAServiceAServiceLinkIsRefusedWithABox) {
    FrameFixture f;
    ASSERT_FALSE(f.opens().HasServiceSink());
    f.opens().OpenLink(QStringLiteral("live://example.org/abc"));
    EXPECT_TRUE(f.BoxShown(QStringLiteral("Can't open this channel. Please try again later!")));
    EXPECT_EQ(f.engine().State(), kEngineIdle);
}

TEST(OpenPaths, StartLinkAndHandOffPlayFilesAndDirectAddressesAtOnce) {
    FrameFixture f;
    QStringList waiting;
    f.frame->SetOpenLinkHook([&](const QString& link) { waiting << link; });
    const std::string clip = test::MediaFile(test::Media::Mp4);

    // No configuration answer ever comes: the file plays all the same.
    f.frame->SetStartLink(QString::fromStdString(clip));
    f.frame->OpenStartLink();
    ASSERT_TRUE(f.WaitPlaying());
    EXPECT_EQ(f.engine().SourceUrl(), clip);

    // A handed-over direct address plays too; a live link waits for the service.
    const std::string other = test::MediaFile(test::Media::Mkv);
    f.frame->HandleCopyData(MakeHandOffBlock(QString::fromStdString(other)));
    f.frame->HandleCopyData(MakeHandOffBlock(QStringLiteral("live://abc")));
    ASSERT_TRUE(test::WaitFor(
        [&] { return f.engine().SourceUrl() == other && f.engine().State() == kEnginePlaying; },
        seconds(40)));
    EXPECT_EQ(waiting, QStringList{"live://abc"});
    f.opens().Stop();
}

}  // namespace
}  // namespace tvx
