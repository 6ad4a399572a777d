#include <gtest/gtest.h>

#include "engine/video/DecoderThreads.h"

namespace tvx {
namespace {

TEST(DecoderThreadsTest, FollowsThePixelRateWithinTheMachinesCores) {
    struct Case {
        int width, height;
        double rate;
        unsigned cores;
        int want;
    };
    const Case cases[] = {
        {1920, 1080, 30.0, 2, 2},   // one to decode ahead, one more per 1080p30
        {1920, 1080, 30.0, 16, 2},  // many cores do not mean many threads
        {1280, 720, 30.0, 16, 2},
        {640, 360, 25.0, 16, 2},  // never fewer than two
        {1920, 1080, 60.0, 16, 3},
        {3840, 2160, 30.0, 16, 5},
        {3840, 2160, 60.0, 16, kMaxDecoderThreads},
        {3840, 2160, 30.0, 2, 2},  // no more than the cores
        {3840, 2160, 30.0, 4, 4},
        {3840, 2160, 30.0, 1, 2},  // one core: still two (decode while the picture waits)
        {3840, 2160, 30.0, 0, 2},  // cores unknown
        {0, 0, 30.0, 16, 2},       // size unknown: sized for 1080p
        {1920, 1080, 0.0, 16, 2},  // rate unknown: 30
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.rate << " on "
                                        << c.cores << " cores");
        EXPECT_EQ(DecoderThreadCount(c.width, c.height, c.rate, c.cores), c.want);
    }
}

}  // namespace
}  // namespace tvx
