#include <gtest/gtest.h>

#include "engine/mediatool/LiveTuning.h"

namespace tvx {
namespace {

TEST(LiveTuningTest, WhichSourcesAreTunedForLive) {
    struct Case {
        const char* url;
        bool live;
        bool hls;
    };
    const Case cases[] = {
        {"rtmp://127.0.0.1:1935/live/a", true, false},
        {"RTMP://host/live/a", true, false},
        {"rtmps://host/live/a", true, false},
        {"rtsp://host:8554/cam", true, false},
        {"mmsh://host/stream", true, false},
        {"mms://host/stream", true, false},
        {"http://127.0.0.1:8080/hls/zap.m3u8", true, true},
        {"https://host/a/index.M3U8?token=1", true, true},
        {"http://host/list.m3u#frag", true, true},
        {"http://host/video.mp4", false, false},
        {"http://host/video.mp4?x=.m3u8", false, false},
        {"/home/user/film.mkv", false, false},
        {"file:///home/user/film.mkv", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const LiveTuning t = LiveTuningFor(c.url);
        EXPECT_EQ(t.live, c.live) << c.url;
        EXPECT_EQ(t.hls, c.hls) << c.url;
    }
}

}  // namespace
}  // namespace tvx
