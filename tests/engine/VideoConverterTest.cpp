#include <gtest/gtest.h>

#include <cstring>

#include "engine/video/VideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "engine/video/HwDecoder.h"

namespace tvx {
namespace {

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// A yuv420p picture of one colour (limited range).
FramePtr Solid(int w, int h, int y, int u, int v, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    if (format == AV_PIX_FMT_YUV420P) {
        for (int r = 0; r < h; ++r) memset(f->data[0] + r * f->linesize[0], y, w);
        for (int r = 0; r < (h + 1) / 2; ++r) {
            memset(f->data[1] + r * f->linesize[1], u, (w + 1) / 2);
            memset(f->data[2] + r * f->linesize[2], v, (w + 1) / 2);
        }
    }
    return f;
}

TEST(VideoConverterTest, ConvertsAndScalesInOnePassIntoAReusedBuffer) {
    VideoConverter c;
    BgraBuffer out;
    // Pure red in BT.601 limited range: Y 81, U 90, V 240.
    FramePtr red = Solid(320, 240, 81, 90, 240);
    ASSERT_TRUE(c.Convert(red.get(), 160, 90, out));
    EXPECT_EQ(out.width(), 160);
    EXPECT_EQ(out.height(), 90);
    EXPECT_EQ(out.stride(), 640);
    const std::uint8_t* px = out.data() + 45 * out.stride() + 80 * 4;
    EXPECT_LE(px[0], 10);   // B
    EXPECT_LE(px[1], 10);   // G
    EXPECT_GE(px[2], 240);  // R
    EXPECT_EQ(px[3], 255);  // opaque

    // Same size and format again and again: no new context, no new memory.
    const std::uint8_t* before = out.data();
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(c.Convert(red.get(), 160, 90, out));
    EXPECT_EQ(c.ContextBuilds(), 1);
    EXPECT_EQ(out.Allocations(), 1);
    EXPECT_EQ(out.data(), before);

    // A smaller target fits in the buffer: new context, same memory.
    ASSERT_TRUE(c.Convert(red.get(), 150, 80, out));
    EXPECT_EQ(c.ContextBuilds(), 2);
    EXPECT_EQ(out.Allocations(), 1);

    // The stream's size changes mid-run: rebuilt for the new picture.
    FramePtr big = Solid(640, 480, 81, 90, 240);
    ASSERT_TRUE(c.Convert(big.get(), 1280, 720, out));
    EXPECT_EQ(c.ContextBuilds(), 3);
    EXPECT_EQ(out.width(), 1280);
    EXPECT_EQ(out.height(), 720);
    EXPECT_EQ(out.Allocations(), 2);
    // And a format change (yuv444p) rebuilds too.
    FramePtr other(av_frame_alloc());
    other->format = AV_PIX_FMT_YUV444P;
    other->width = 640;
    other->height = 480;
    ASSERT_EQ(av_frame_get_buffer(other.get(), 0), 0);
    ASSERT_TRUE(c.Convert(other.get(), 1280, 720, out));
    EXPECT_EQ(c.ContextBuilds(), 4);
}

// Scaled pictures go through a padded middle picture; what is shown must be
// the whole picture and nothing of the padding. A gradient converted in one
// plain pass is the reference, for sizes that need padding in either
// direction, up and down.
TEST(VideoConverterTest, ScaledPicturesMatchAOnePassConversionToTheLastRowAndColumn) {
    FramePtr f = Solid(320, 240, 0, 0, 0);
    for (int r = 0; r < 240; ++r)
        for (int x = 0; x < 320; ++x)
            f->data[0][r * f->linesize[0] + x] = 16 + x * 100 / 320 + r * 100 / 240;
    for (int r = 0; r < 120; ++r)
        for (int x = 0; x < 160; ++x) {
            f->data[1][r * f->linesize[1] + x] = 64 + x / 2;
            f->data[2][r * f->linesize[2] + x] = 64 + r;
        }
    // The last row and column stand out, so that a shifted or cut picture
    // shows.
    for (int r = 0; r < 240; ++r) f->data[0][r * f->linesize[0] + 319] = 235;
    for (int x = 0; x < 320; ++x) f->data[0][239 * f->linesize[0] + x] = 235;

    struct Size {
        int w, h;
    } sizes[] = {{157, 91}, {160, 90}, {301, 223}, {641, 481}, {1043, 587}};
    for (const Size& size : sizes) {
        SCOPED_TRACE(testing::Message() << size.w << "x" << size.h);
        VideoConverter c;
        BgraBuffer out;
        ASSERT_TRUE(c.Convert(f.get(), size.w, size.h, out));
        EXPECT_EQ(out.width(), size.w);
        EXPECT_EQ(out.height(), size.h);
        EXPECT_GE(out.stride(), size.w * 4);

        std::vector<std::uint8_t> ref(static_cast<std::size_t>(size.w) * 4 * size.h);
        SwsContext* one =
            sws_getContext(320, 240, AV_PIX_FMT_YUV420P, size.w, size.h, AV_PIX_FMT_BGRA,
                           SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        ASSERT_TRUE(one);
        std::uint8_t* dst[4] = {ref.data()};
        int dstStride[4] = {size.w * 4};
        sws_scale(one, f->data, f->linesize, 0, 240, dst, dstStride);
        sws_freeContext(one);

        int worst = 0, worstX = 0, worstY = 0;
        for (int r = 0; r < size.h; ++r) {
            for (int x = 0; x < size.w; ++x) {
                const std::uint8_t* a = out.data() + r * out.stride() + x * 4;
                const std::uint8_t* b = ref.data() + (r * size.w + x) * 4;
                for (int k = 0; k < 3; ++k) {
                    if (std::abs(a[k] - b[k]) > worst) {
                        worst = std::abs(a[k] - b[k]);
                        worstX = x;
                        worstY = r;
                    }
                }
                ASSERT_EQ(a[3], 255);
            }
        }
        // Into memory without room for the padding (a view's own image):
        // the same picture, through the converter's own buffer.
        std::vector<std::uint8_t> tight(static_cast<std::size_t>(size.w) * 4 * size.h);
        const std::size_t tightBytes = tight.size();
        ASSERT_TRUE(c.ConvertInto(f.get(), size.w, size.h,
                                  {tight.data(), size.w, size.h, size.w * 4, size.h, tightBytes}));
        for (int r = 0; r < size.h; ++r) {
            ASSERT_EQ(std::memcmp(tight.data() + static_cast<std::size_t>(r) * size.w * 4,
                                  out.data() + static_cast<std::size_t>(r) * out.stride(),
                                  static_cast<std::size_t>(size.w) * 4),
                      0)
                << "row " << r;
        }
        EXPECT_FALSE(
            c.ConvertInto(f.get(), size.w, size.h,
                          {tight.data(), size.w, size.h, size.w * 4, size.h - 1, tightBytes}));

        // The chroma is scaled at half size: a few levels apart (6 measured),
        // far from what a shifted row or column or shown padding makes.
        EXPECT_LE(worst, 12) << "at " << worstX << "," << worstY;
    }
}

TEST(VideoConverterTest, CodedSizeCopyHasItsOwnContext) {
    VideoConverter c;
    BgraBuffer display, coded;
    FramePtr f = Solid(352, 288, 235, 128, 128);  // white
    ASSERT_TRUE(c.Convert(f.get(), 640, 360, display));
    ASSERT_TRUE(c.ConvertCodedSize(f.get(), coded));
    EXPECT_EQ(coded.width(), 352);
    EXPECT_EQ(coded.height(), 288);
    EXPECT_GE(coded.data()[0], 250);
    // Alternating between the two never rebuilds either.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(c.Convert(f.get(), 640, 360, display));
        ASSERT_TRUE(c.ConvertCodedSize(f.get(), coded));
    }
    EXPECT_EQ(c.ContextBuilds(), 2);
}

TEST(VideoConverterTest, UnconvertibleFramesAreRefused) {
    VideoConverter c;
    BgraBuffer out;
    FramePtr f = Solid(64, 48, 16, 128, 128);
    EXPECT_FALSE(c.Convert(f.get(), 0, 10, out));
    EXPECT_FALSE(c.Convert(nullptr, 10, 10, out));
    FramePtr hw(av_frame_alloc());
    hw->format = AV_PIX_FMT_VAAPI;  // a surface, not memory: must be retrieved first
    hw->width = 64;
    hw->height = 48;
    EXPECT_FALSE(c.Convert(hw.get(), 64, 48, out));
    FramePtr none(av_frame_alloc());
    none->format = AV_PIX_FMT_NONE;
    none->width = 64;
    none->height = 48;
    EXPECT_FALSE(c.Convert(none.get(), 64, 48, out));
    EXPECT_EQ(c.ContextBuilds(), 0);
}

}  // namespace
}  // namespace tvx
