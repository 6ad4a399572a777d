// The engine against real peers on 127.0.0.1: drops and reconnection over
// RTMP (the three ways nginx shows a dropped publisher), RTSP and HLS; giving
// up after 8 attempts; audio-only drops; stopping blocked connects and reads;
// the connection watchdog.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "EngineHarness.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"

namespace tvx::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Drop = NginxServer::DropBehaviour;

// A drop is noticed after this long without packets.
constexpr milliseconds kStall{3000};

bool HasStatus(const RecordingView& view, int activity, const QString& text) {
    for (const auto& [a, t] : view.Statuses())
        if (a == activity && t == text) return true;
    return false;
}

bool Reported(const RecordingView& view, const std::string& state) {
    for (const std::string& s : view.Reports())
        if (s == state) return true;
    return false;
}

// Plays `url`, drops the source with `drop`, brings it back with `restore`
// and checks that the engine reconnected and plays again.
void ExpectDropAndReturn(EngineHarness& h, const std::string& url,
                         const std::function<void()>& drop, const std::function<void()>& restore) {
    h.engine.SetStallTimeout(kStall);
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40)));
    ASSERT_TRUE(h.WaitPictures(10, seconds(40)));
    const std::string firstName = h.view.RecordingBaseName();
    const std::string firstFile = h.RecordPath(".mp4");
    // Record the first connection for a while.
    h.engine.ToggleRecording();
    const double recordFrom = h.engine.CurrentPosition();
    ASSERT_TRUE(
        WaitFor([&] { return h.engine.CurrentPosition() > recordFrom + 2.0; }, seconds(30)));

    drop();
    ASSERT_TRUE(WaitFor([&] { return !h.view.BaseNames().empty(); }, seconds(40)));
    EXPECT_GE(h.engine.ReconnectCount(), 1);
    EXPECT_TRUE(HasStatus(h.view, kStatusReconnecting, "Reconnecting(1)..."));
    EXPECT_GE(h.view.recordingMarkCleared.load(), 1);
    // Each attempt records under a new name; the dropped run's recording
    // ended with the drop and its file is kept, complete.
    EXPECT_NE(h.view.RecordingBaseName(), firstName);
    EXPECT_FALSE(h.engine.IsRecording());
    const ProbeInfo recorded = Probe(firstFile);
    EXPECT_TRUE(recorded.ok) << firstFile;
    EXPECT_GT(recorded.durationSeconds, 1.0);
    const std::int64_t atDrop = h.view.PictureCount();

    restore();
    ASSERT_TRUE(WaitFor([&] { return h.view.PictureCount() > atDrop + 10; }, seconds(60)));
    EXPECT_EQ(h.engine.State(), kEnginePlaying);
    // A presented picture starts the count again.
    EXPECT_EQ(h.engine.ReconnectCount(), 0);
    EXPECT_EQ(h.frame.Count({1, 1}), 0);
    // No second (0, 1): a reconnection opens again straight from Stopping.
    EXPECT_EQ(h.frame.Count({0, 1}), 1);
    EXPECT_GE(h.frame.Count({0, 4}), 2);

    const auto took = h.TimedStop();
    EXPECT_LT(took, seconds(1));
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    // The unrecorded attempts left nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(h.records.path()), {}), 1);
}

class EngineRtmpDropTest : public ::testing::TestWithParam<Drop> {};

TEST_P(EngineRtmpDropTest, LiveRtmpDroppedAfterPicturesReconnectsWhenThePublisherReturns) {
    NginxServer nginx(GetParam());
    ASSERT_TRUE(nginx.Start());
    const std::string url = nginx.RtmpUrl("drop");
    RtmpPublisher publisher(MediaFile(Media::LiveSource), url);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());

    EngineHarness h;
    ExpectDropAndReturn(
        h, url, [&] { publisher.Kill(); }, [&] { ASSERT_TRUE(publisher.Start()); });
}

INSTANTIATE_TEST_SUITE_P(NginxBehaviours, EngineRtmpDropTest,
                         ::testing::Values(Drop::Default, Drop::PlayRestart, Drop::IdleStreamsOff),
                         [](const auto& testInfo) {
                             switch (testInfo.param) {
                                 case Drop::Default:
                                     return std::string("ReaderBlocks");
                                 case Drop::PlayRestart:
                                     return std::string("EndOfFile");
                                 case Drop::IdleStreamsOff:
                                     return std::string("IoError");
                             }
                             return std::string();
                         });

TEST(EngineNetworkTest, RtspDroppedAfterPicturesReconnectsWhenTheServerReturns) {
    RtspServer rtsp;
    ASSERT_TRUE(rtsp.Start());
    EngineHarness h;
    ExpectDropAndReturn(
        h, rtsp.Url(), [&] { rtsp.Kill(); }, [&] { ASSERT_TRUE(rtsp.Start()); });
}

TEST(EngineNetworkTest, LiveHlsWhoseGeneratorDiesReconnectsWhenItReturns) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    HlsLiveGenerator generator(MediaFile(Media::LiveSource), nginx.httpRoot() + "/hls", "live");
    ASSERT_TRUE(generator.Start());
    ASSERT_TRUE(generator.WaitUntilPlaylist());
    EngineHarness h;
    ExpectDropAndReturn(
        h, nginx.HttpUrl("hls/live.m3u8"), [&] { generator.Kill(); },
        [&] { ASSERT_TRUE(generator.Start()); });
}

TEST(EngineNetworkTest, EightFailedAttemptsWithoutAPictureEndWithOffline) {
    auto nginx = std::make_unique<NginxServer>(Drop::PlayRestart);
    ASSERT_TRUE(nginx->Start());
    const std::string url = nginx->RtmpUrl("gone");
    RtmpPublisher publisher(MediaFile(Media::LiveSource), url);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());

    EngineHarness h;
    h.engine.SetStallTimeout(kStall);
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitPictures(10, seconds(40)));
    // The whole server goes: every attempt is refused at once.
    publisher.Kill();
    nginx.reset();
    // The first attempt at once, the other seven 3 s apart.
    ASSERT_TRUE(h.WaitEvent({1, 1}, seconds(90)));
    EXPECT_TRUE(HasStatus(h.view, kStatusReconnecting, "Reconnecting(8)..."));
    EXPECT_FALSE(HasStatus(h.view, kStatusReconnecting, "Reconnecting(9)..."));
    EXPECT_EQ(h.view.BaseNames().size(), 8u);
    EXPECT_EQ(h.engine.State(), kEngineStopping);
    EXPECT_EQ(h.frame.StateEvents(), (std::vector<Event>{{0, 1}, {0, 2}, {0, 4}, {1, 1}}));
    EXPECT_EQ(h.engine.Start(url), 4);
    h.engine.Stop();
    EXPECT_EQ(h.frame.StateEvents().back(), (Event{0, 0}));
}

TEST(EngineNetworkTest, AnAudioOnlyStreamThatDropsIsNotReconnected) {
    NginxServer nginx(Drop::PlayRestart);
    ASSERT_TRUE(nginx.Start());
    const std::string url = nginx.RtmpUrl("radio");
    // An audio-only publisher (mp3 in flv).
    Process publisher;
    ASSERT_TRUE(
        publisher.Start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop",
                         "-1", "-i", MediaFile(Media::Mp3), "-c", "copy", "-f", "flv", url}));
    ASSERT_TRUE(WaitFor([&] { return Probe(url, 10).ok; }, seconds(40)));

    EngineHarness h;
    h.engine.SetStallTimeout(kStall);
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40)));
    EXPECT_TRUE(h.engine.IsAudioOnly());
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, seconds(30)));
    publisher.Kill();
    ASSERT_TRUE(h.WaitEvent({1, 1}, seconds(40)));
    EXPECT_EQ(h.engine.ReconnectCount(), 0);
    EXPECT_FALSE(HasStatus(h.view, kStatusReconnecting, "Reconnecting(1)..."));
    h.engine.Stop();
    EXPECT_EQ(h.engine.State(), kEngineIdle);
}

// nginx sends a new reader the sound at once and the video only from the next
// key frame on. Here the publisher's video starts 4 s after its sound, so a
// reader that comes in during the first seconds gets seconds of sound first,
// as one tuning in just after a key frame of a 2-4 s interval does.
TEST(EngineNetworkTest, RtmpVideoThatComesSecondsAfterTheSoundIsPlayedAndRecorded) {
    TempDir dir;
    const std::string file = dir.File("late-video.flv");
    ASSERT_EQ(RunCommand({"ffmpeg",     "-v",
                          "error",      "-y",
                          "-f",         "lavfi",
                          "-i",         "sine=frequency=440:sample_rate=44100:duration=14",
                          "-itsoffset", "4",
                          "-f",         "lavfi",
                          "-i",         "testsrc2=size=320x240:rate=25:duration=10",
                          "-map",       "0:a",
                          "-map",       "1:v",
                          "-c:v",       "libx264",
                          "-preset",    "veryfast",
                          "-g",         "25",
                          "-pix_fmt",   "yuv420p",
                          "-c:a",       "aac",
                          "-ac",        "2",
                          file}),
              0);
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string url = nginx.RtmpUrl("late");
    Process publisher;
    ASSERT_TRUE(publisher.Start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-i", file,
                                 "-c", "copy", "-f", "flv", url}));

    EngineHarness h;
    // Before the publisher or just after it: nginx keeps the reader waiting
    // for the stream, or it joins during the sound-only seconds.
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40)));
    EXPECT_FALSE(h.engine.IsAudioOnly());
    h.engine.ToggleRecording();
    // Three seconds: the recording holds a key frame or two.
    ASSERT_TRUE(h.WaitPictures(75, seconds(40)));
    const std::string recording = h.RecordPath(".mp4");
    h.engine.Stop();
    const ProbeInfo recorded = Probe(recording);
    ASSERT_TRUE(recorded.ok) << recording;
    EXPECT_EQ(std::count(recorded.codecTypes.begin(), recorded.codecTypes.end(), "video"), 1);
    EXPECT_EQ(std::count(recorded.codecTypes.begin(), recorded.codecTypes.end(), "audio"), 1);
}

TEST(EngineNetworkTest, StopDuringABlockedConnectReturnsWithinASecond) {
    for (const char* scheme : {"rtmp", "http", "rtsp"}) {
        SCOPED_TRACE(scheme);
        DeadPeer peer;
        EngineHarness h;
        const std::string url =
            std::string(scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/live/stream";
        ASSERT_EQ(h.engine.Start(url), 0);
        ASSERT_TRUE(WaitFor([&] { return peer.accepted() >= 1; }, seconds(10)));
        EXPECT_EQ(h.engine.State(), kEngineConnecting);
        const auto took = h.TimedStop();
        EXPECT_LT(took, seconds(1));
        EXPECT_EQ(h.engine.State(), kEngineIdle);
        // A stop while connecting is no failure.
        EXPECT_EQ(h.frame.StateEvents(), (std::vector<Event>{{0, 1}, {0, 0}}));
        EXPECT_TRUE(RecordedMessageBoxes().empty());

        // The next start works.
        ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
        ASSERT_TRUE(h.WaitEvent({0, 4}));
        ASSERT_TRUE(h.WaitPictures(5));
        h.engine.Stop();
    }
}

TEST(EngineNetworkTest, StopDuringABlockedReadReturnsWithinASecond) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string url = nginx.RtmpUrl("stall");
    RtmpPublisher publisher(MediaFile(Media::LiveSource), url);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());

    EngineHarness h;
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40)));
    ASSERT_TRUE(h.WaitPictures(10, seconds(40)));
    // A live source cannot be sought.
    EXPECT_FALSE(h.engine.HasFiniteDuration());
    EXPECT_EQ(h.engine.Duration(), 0);
    const double before = h.engine.CurrentPosition();
    h.engine.Seek(0.9f);

    // The server stalls mid-stream: the queues run dry and the reader blocks.
    nginx.Suspend();
    ASSERT_TRUE(WaitFor([&] { return Reported(h.view, "BUFFERING"); }, seconds(20)));
    EXPECT_LT(h.engine.CurrentPosition() - before, 10.0);
    const auto took = h.TimedStop();
    nginx.Resume();
    EXPECT_LT(took, seconds(1));
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    EXPECT_EQ(h.frame.Count({1, 1}), 0);

    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40), 2));
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 0.5; }, seconds(30)));
    h.engine.Stop();
}

TEST(EngineNetworkTest, StillConnectingAfterTheTimeOutEndsWithConnectionTimeout) {
    DeadPeer peer;
    EngineHarness h;
    h.engine.SetConnectTimeout(2);
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(peer.port()) + "/live/x";
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({1, 6}, seconds(20)));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, milliseconds(1900));
    EXPECT_EQ(h.frame.StateEvents(), (std::vector<Event>{{0, 1}, {1, 6}}));
    EXPECT_EQ(h.engine.State(), kEngineStopping);
    EXPECT_EQ(h.view.playbackStopped.load(), 1);
    h.engine.Stop();
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    EXPECT_TRUE(std::filesystem::is_empty(h.records.path()));
}

}  // namespace
}  // namespace tvx::test

namespace tvx::test {
namespace {

// Plays `url` to a few pictures and stops.
void ExpectPlays(const std::string& url, bool finite) {
    SCOPED_TRACE(url);
    EngineHarness h;
    ASSERT_EQ(h.engine.Start(url), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}, seconds(40)));
    ASSERT_TRUE(h.WaitPictures(10, seconds(40)));
    EXPECT_EQ(h.engine.HasFiniteDuration(), finite);
    EXPECT_LT(h.TimedStop(), seconds(1));
    EXPECT_EQ(h.frame.Count({1, 1}), 0);
}

TEST(EngineNetworkTest, PlaysHttpProgressiveAndHlsVod) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    std::filesystem::copy_file(MediaFile(Media::Flv), nginx.httpRoot() + "/clip.flv");
    ASSERT_TRUE(MakeHlsVod(MediaFile(Media::Mp4), nginx.httpRoot() + "/vod", "clip"));
    ExpectPlays(nginx.HttpUrl("clip.flv"), true);
    ExpectPlays(nginx.HttpUrl("vod/clip.m3u8"), true);
}

TEST(EngineNetworkTest, PlaysMmsh) {
    MmshServer mmsh(MediaFile(Media::LiveSource));
    if (!mmsh.Start() || !mmsh.WaitUntilPlayable(seconds(40)))
        GTEST_SKIP() << "the MMSH server (VLC) did not come up";
    ExpectPlays(mmsh.Url(), false);
}

}  // namespace
}  // namespace tvx::test
