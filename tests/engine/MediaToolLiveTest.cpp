// Media-tool runs against real live peers on 127.0.0.1 (nginx-rtmp, live HLS,
// GStreamer RTSP): recording a live source, and a source that goes away
// ending the run as a drop however the peer shows it.
#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <thread>

#include "engine/mediatool/MediaTool.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::Media;
using test::MediaFile;

// Run on its own thread with consumers that count and drop every packet.
class LiveRun {
public:
    // The stall timeout is set before the run thread starts, so Run already sees it. The argument
    // vector copies both codecs into an mp4 with the aac_adtstoasc audio filter and overwrites any
    // existing output (-y).
    LiveRun(const std::string& url, const std::string& output,
            std::chrono::milliseconds stallTimeout) {
        run->SetStallTimeout(stallTimeout);
        std::vector<std::string> args = {"ffmpeg",  "-i",   url,      "-acodec",       "copy",
                                         "-vcodec", "copy", "-bsf:a", "aac_adtstoasc", "-f",
                                         "mp4",     "-y",   output};
        // args is captured by value, so the thread owns its own copy. result is stored before done
        // is set, so a test that sees done can read the final result.
        thread_ = std::thread([this, args] {
            result = run->Run(args, true);
            done = true;
        });
        // Consumer 0 drains the audio queue and consumer 1 drains the video queue; each one counts
        // into consumed[i].
        for (int i = 0; i < 2; ++i)
            consumers_.emplace_back([this, i] {
                const QueueKind q = i == 0 ? QueueKind::Audio : QueueKind::Video;
                while (!quit_) {
                    if (run->PeekPacket(q)) {
                        run->PopPacket(q);
                        ++consumed[i];
                    } else {
                        // An empty queue is polled again after 5 ms rather than waited on.
                        std::this_thread::sleep_for(5ms);
                    }
                }
            });
    }
    // RequestStop comes first so that Run returns and the join cannot hang. The consumers are
    // stopped only after the run thread is joined, so the queues keep being emptied while Run
    // winds down.
    ~LiveRun() {
        run->RequestStop();
        thread_.join();
        quit_ = true;
        for (auto& t : consumers_) t.join();
    }
    // Counts from consumer 1, the video queue.
    int Video() const { return consumed[1]; }

    std::shared_ptr<MediaToolRun> run = std::make_shared<MediaToolRun>(MediaToolHooks{});
    // INT_MIN means Run has not returned yet.
    std::atomic<int> result{INT_MIN};
    std::atomic<bool> done{false};
    // Index 0 counts audio packets and index 1 counts video packets.
    std::atomic<int> consumed[2] = {0, 0};

private:
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::vector<std::thread> consumers_;
};

// A live source that can be taken away.
struct LiveSource {
    std::string url;
    std::function<void()> drop;
};

// All three servers are started once and shared by the loop. Each source is recorded for at least
// 75 video packets, then stopped, and the file must probe as h264 plus aac lasting more than a
// second.
TEST(MediaToolLiveTest, RecordsLiveSourcesWithTheirCodecs) {
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    test::RtmpPublisher publisher(MediaFile(Media::LiveSource), nginx.RtmpUrl("cam"));
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());
    test::HlsLiveGenerator hls(MediaFile(Media::LiveSource), nginx.httpRoot() + "/hls", "live");
    ASSERT_TRUE(hls.Start());
    ASSERT_TRUE(hls.WaitUntilPlaylist());
    test::RtspServer rtsp;
    ASSERT_TRUE(rtsp.Start());

    test::TempDir dir;
    const std::pair<const char*, std::string> sources[] = {
        {"rtmp", nginx.RtmpUrl("cam")},
        {"hls", nginx.HttpUrl("hls/live.m3u8")},  // ADTS audio in transport stream segments
        {"rtsp", rtsp.Url()},
    };
    for (const auto& [name, url] : sources) {
        SCOPED_TRACE(name);
        const std::string output = dir.File(std::string(name) + ".mp4");
        LiveRun live(url, output, 10s);
        // The check on done ends the wait early when the run has already returned, instead of
        // waiting the full 60 s.
        ASSERT_TRUE(test::WaitFor([&] { return live.run->IsRunning() || live.done; }, 60s));
        ASSERT_TRUE(live.run->SetRecording(true));
        // The baseline makes the 75 packets count from the moment recording was switched on.
        const int from = live.Video();
        ASSERT_TRUE(test::WaitFor([&] { return live.Video() >= from + 75 || live.done; }, 60s));
        // If done is true here, the run ended by itself before the test stopped it.
        EXPECT_FALSE(live.done) << "still playing";
        EXPECT_EQ(live.run->StopMediaTool(), 1);
        ASSERT_TRUE(test::WaitFor([&] { return live.done.load(); }));
        // A result of 0 marks a stopped run, unlike the AVERROR_EOF of a drop.
        EXPECT_EQ(live.result, 0);
        const test::ProbeInfo out = test::Probe(output);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.codecs, (std::vector<std::string>{"h264", "aac"}));
        EXPECT_GT(out.durationSeconds, 1.0);
    }
}

TEST(MediaToolLiveTest, ASourceThatGoesAwayIsADrop) {
    using Drop = test::NginxServer::DropBehaviour;
    struct Case {
        const char* name;
        Drop behaviour;
        bool hls;
    };
    // Each case pairs an nginx drop behaviour with whether the source is live HLS or RTMP.
    const Case cases[] = {
        {"rtmp, reader left waiting", Drop::Default, false},
        {"rtmp, end of file", Drop::PlayRestart, false},
        {"rtmp, i/o error", Drop::IdleStreamsOff, false},
        {"live hls, playlist no longer moves", Drop::Default, true},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh server is made per case because the drop behaviour is given at construction.
        test::NginxServer nginx(c.behaviour);
        ASSERT_TRUE(nginx.Start());
        // Both sources are built for every case, but only the one the case uses is started.
        test::RtmpPublisher publisher(MediaFile(Media::LiveSource), nginx.RtmpUrl("cam"));
        test::HlsLiveGenerator hls(MediaFile(Media::LiveSource), nginx.httpRoot() + "/hls", "live");
        if (c.hls) {
            ASSERT_TRUE(hls.Start());
            ASSERT_TRUE(hls.WaitUntilPlaylist());
        } else {
            ASSERT_TRUE(publisher.Start());
            ASSERT_TRUE(publisher.WaitUntilPlayable());
        }
        const std::string url = c.hls ? nginx.HttpUrl("hls/live.m3u8") : nginx.RtmpUrl("cam");
        // The 3 s stall timeout lets a source that stops delivering end the run well inside the 60
        // s wait.
        LiveRun live(url, dir.File("drop.mp4"), 3s);
        // 25 video packets show the run is live before its source is killed.
        ASSERT_TRUE(test::WaitFor([&] { return live.Video() >= 25 || live.done; }, 60s));
        ASSERT_FALSE(live.done);
        if (c.hls)
            hls.Kill();
        else
            publisher.Kill();
        ASSERT_TRUE(test::WaitFor([&] { return live.done.load(); }, 60s));
        // AVERROR_EOF together with StopRequested being false marks the ending as a drop, not a
        // stop.
        EXPECT_EQ(live.result, AVERROR_EOF);
        EXPECT_FALSE(live.run->StopRequested());
    }
}

}  // namespace
}  // namespace tvx
