/*
 * Checks LiveTuningFor over a table of URLs. The scheme is matched without regard to case. The
 * rtmp family gets kRtmpAnalyzeUs, and rtsp and mms get kLiveAnalyzeUs. http(s) is live, and HLS,
 * only when its path ends in .m3u8 or .m3u. Files, plain http media and the empty string are not
 * live and get 0.
 */
#include <gtest/gtest.h>

#include "engine/mediatool/LiveTuning.h"

namespace tvx {
namespace {

TEST(LiveTuningTest, WhichSourcesAreTunedForLive) {
    struct Case {
        const char* url;
        bool live;
        bool hls;
        long long analyzeUs;  // how long the first packets are looked at
    };
    // The `?x=.m3u8` and `?token=1` rows show that the playlist check reads the path, not the
    // query or fragment.
    const Case cases[] = {
        {"rtmp://127.0.0.1:1935/live/a", true, false, kRtmpAnalyzeUs},
        {"RTMP://host/live/a", true, false, kRtmpAnalyzeUs},
        {"rtmps://host/live/a", true, false, kRtmpAnalyzeUs},
        {"rtmpt://host/live/a", true, false, kRtmpAnalyzeUs},
        {"rtsp://host:8554/cam", true, false, kLiveAnalyzeUs},
        {"mmsh://host/stream", true, false, kLiveAnalyzeUs},
        {"mms://host/stream", true, false, kLiveAnalyzeUs},
        {"http://127.0.0.1:8080/hls/zap.m3u8", true, true, kLiveAnalyzeUs},
        {"https://host/a/index.M3U8?token=1", true, true, kLiveAnalyzeUs},
        {"http://host/list.m3u#frag", true, true, kLiveAnalyzeUs},
        {"http://host/video.mp4", false, false, 0},
        {"http://host/video.mp4?x=.m3u8", false, false, 0},
        {"/home/user/film.mkv", false, false, 0},
        {"file:///home/user/film.mkv", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        const LiveTuning t = LiveTuningFor(c.url);
        EXPECT_EQ(t.live, c.live) << c.url;
        EXPECT_EQ(t.hls, c.hls) << c.url;
        EXPECT_EQ(t.analyzeUs, c.analyzeUs) << c.url;
    }
}

}  // namespace
}  // namespace tvx
