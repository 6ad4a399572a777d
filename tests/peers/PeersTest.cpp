/*
 * Checks the test peers used elsewhere: that each generated media file probes with the expected
 * codecs and a duration within its range, and that the local nginx, RTSP and MMSH servers actually
 * serve playable streams. Each server or generator is started and then waited on until it can be
 * probed, so a failure here points at the test setup rather than the code under test.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/MediaFixtures.h"
#include "support/MediaServers.h"

namespace tvx::test {
namespace {

TEST(Peers, GeneratedMediaHasTheExpectedStreams) {
    struct Case {
        Media kind;
        std::vector<std::string> codecs;
        double minSeconds, maxSeconds;
    };
    // Each range is the nominal length plus or minus half a second, except for Long, whose range
    // is a thousand seconds wide.
    const Case cases[] = {
        {Media::Mp4, {"h264", "aac"}, 5.5, 6.5},
        {Media::Mkv, {"h264", "aac"}, 5.5, 6.5},
        {Media::Flv, {"h264", "aac"}, 5.5, 6.5},
        {Media::Ts, {"h264", "aac"}, 5.5, 6.5},
        {Media::Mp3, {"mp3"}, 5.5, 6.5},
        {Media::Aac, {"aac"}, 5.5, 6.5},
        {Media::Long, {"h264", "aac"}, 10000.0, 11000.0},
        {Media::MonoTone48k, {"h264", "aac"}, 3.5, 4.5},
        {Media::AvSync, {"h264", "aac"}, 9.5, 10.5},
        {Media::VideoOnly, {"h264"}, 5.5, 6.5},
    };
    for (const auto& c : cases) {
        std::string path = MediaFile(c.kind);
        ASSERT_FALSE(path.empty());
        ProbeInfo info = Probe(path);
        ASSERT_TRUE(info.ok) << path;
        EXPECT_EQ(info.codecs, c.codecs) << path;
        EXPECT_GE(info.durationSeconds, c.minSeconds) << path;
        EXPECT_LE(info.durationSeconds, c.maxSeconds) << path;
    }
}

TEST(Peers, NginxServesRtmpLiveAndHttpFilesAndHls) {
    NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    RtmpPublisher publisher(MediaFile(Media::LiveSource), nginx.RtmpUrl("cam"));
    ASSERT_TRUE(publisher.Start());
    EXPECT_TRUE(publisher.WaitUntilPlayable());

    // The same MP4 is served three ways: as a plain HTTP file, as HLS VOD segments and as a live
    // HLS playlist.
    std::filesystem::copy_file(MediaFile(Media::Mp4), nginx.httpRoot() + "/av.mp4");
    EXPECT_EQ(Probe(nginx.HttpUrl("av.mp4")).codecs, (std::vector<std::string>{"h264", "aac"}));

    ASSERT_TRUE(MakeHlsVod(MediaFile(Media::Mp4), nginx.httpRoot() + "/vod", "vod"));
    EXPECT_TRUE(Probe(nginx.HttpUrl("vod/vod.m3u8")).ok);

    HlsLiveGenerator live(MediaFile(Media::LiveSource), nginx.httpRoot() + "/hls", "live");
    ASSERT_TRUE(live.Start());
    ASSERT_TRUE(live.WaitUntilPlaylist());
    EXPECT_TRUE(Probe(nginx.HttpUrl("hls/live.m3u8")).ok);
}

TEST(Peers, RtspServerStreamsOverTcp) {
    RtspServer rtsp;
    ASSERT_TRUE(rtsp.Start());
    std::string out;
    // ffprobe is forced onto TCP transport and is given up to 60 seconds; its CSV output must name
    // h264.
    int rc = RunCommand({"ffprobe", "-v", "error", "-rtsp_transport", "tcp", "-show_entries",
                         "stream=codec_name", "-of", "csv=p=0", rtsp.Url()},
                        &out, std::chrono::seconds(60));
    EXPECT_EQ(rc, 0);
    EXPECT_NE(out.find("h264"), std::string::npos) << out;
}

// Passes only once the ASF stream is playable within WaitUntilPlayable's limit.
TEST(Peers, MmshServerStreamsAsf) {
    MmshServer mmsh(MediaFile(Media::LiveSource));
    ASSERT_TRUE(mmsh.Start());
    EXPECT_TRUE(mmsh.WaitUntilPlayable());
}

}  // namespace
}  // namespace tvx::test
