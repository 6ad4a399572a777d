// Every buffer libswscale writes for the converter is big enough for what it
// really writes. libswscale is not built with AddressSanitizer, so an
// overrun inside it is invisible to the sanitizer builds; these tests put a
// canary right behind each buffer (in memory the sanitizers do not watch
// either) and check it after the conversion, for widths of every residue
// modulo 32 and odd and even heights, in both passes of a scaled picture and
// in the one pass of a picture at its own size.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/video/VideoConverter.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace tvx {
namespace {

constexpr std::uint8_t kCanary = 0xa5;
constexpr std::size_t kCanaryBytes = 4096;

// `bytes` of writable memory starting 64-byte aligned (as the views' canvases
// do), followed directly by a canary.
class Guarded {
public:
    explicit Guarded(std::size_t bytes) : bytes_(bytes) {
        memory_.reset(static_cast<std::uint8_t*>(
            std::aligned_alloc(64, (bytes + kCanaryBytes + 63) / 64 * 64)));
        std::memset(memory_.get(), 0, bytes);
        std::memset(memory_.get() + bytes, kCanary, kCanaryBytes);
    }
    std::uint8_t* data() { return memory_.get(); }
    // How many bytes past the end were written (0 when the canary is whole).
    std::size_t Overrun() const {
        std::size_t last = 0;
        for (std::size_t i = 0; i < kCanaryBytes; ++i)
            if (memory_[bytes_ + i] != kCanary) last = i + 1;
        return last;
    }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], Free> memory_;
    std::size_t bytes_;
};

struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

FramePtr Grey(int w, int h, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    FramePtr f(av_frame_alloc());
    f->format = format;
    f->width = w;
    f->height = h;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    for (int i = 0; i < AV_NUM_DATA_POINTERS && f->buf[i]; ++i)
        std::memset(f->buf[i]->data, 128, f->buf[i]->size);
    return f;
}

// Widths of every residue modulo 32 around the sizes windows give, and a few
// larger ones; odd and even heights.
std::vector<int> Widths() {
    std::vector<int> w;
    for (int x = 448; x < 480; ++x) w.push_back(x);
    for (int x : {17, 24, 72, 536, 1170, 1176, 1272, 1912}) w.push_back(x);
    return w;
}
const int kHeights[] = {2, 3, 337, 338};

// The views' canvases (VideoConverter::AllocateCanvas) take pictures of every
// size straight from the converter, scaled (two passes) or at the frame's own
// size (one pass), without anything written past their memory.
TEST(VideoConverterGuardTest, CanvasesHoldEverythingBothPassesWrite) {
    FramePtr source = Grey(320, 240);
    for (int h : kHeights) {
        for (int w : Widths()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const BgraCanvas layout = VideoConverter::AllocateCanvas(w, h);
            ASSERT_TRUE(layout.pixels);
            std::free(layout.pixels);
            ASSERT_GE(layout.bytes, VideoConverter::CanvasBytes(layout.stride, layout.rows));

            VideoConverter c;
            Guarded scaled(layout.bytes);
            BgraCanvas canvas = layout;
            canvas.pixels = scaled.data();
            ASSERT_TRUE(c.ConvertInto(source.get(), w, h, canvas));
            EXPECT_EQ(scaled.Overrun(), 0u) << "scaled";

            FramePtr own = Grey(w, h);
            Guarded plain(layout.bytes);
            canvas.pixels = plain.data();
            ASSERT_TRUE(c.ConvertInto(own.get(), w, h, canvas));
            EXPECT_EQ(plain.Overrun(), 0u) << "own size";
        }
    }
}

// Memory with no room for the padding or for what libswscale writes past the
// last row (a tight image of some other view): the converter goes through its
// own buffer and writes exactly the picture's bytes.
TEST(VideoConverterGuardTest, TightMemoryIsNeverWrittenPastItsEnd) {
    FramePtr source = Grey(320, 240);
    for (int h : kHeights) {
        for (int w : Widths()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            const int stride = w * 4;
            const std::size_t bytes = static_cast<std::size_t>(stride) * h;
            VideoConverter c;
            for (AVFrame* frame : {source.get(), Grey(w, h).release()}) {
                FramePtr owned(frame == source.get() ? nullptr : frame);
                Guarded tight(bytes);
                ASSERT_TRUE(c.ConvertInto(frame, w, h, {tight.data(), w, h, stride, h, bytes}));
                EXPECT_EQ(tight.Overrun(), 0u);
            }
            // Less memory than the picture itself is refused.
            Guarded small(bytes - 1);
            EXPECT_FALSE(
                c.ConvertInto(source.get(), w, h, {small.data(), w, h, stride, h, bytes - 1}));
            EXPECT_EQ(small.Overrun(), 0u);
        }
    }
}

// What libswscale itself writes past a row on this machine, for the record
// and as the check of the converter's slack: the first pass (scaling into
// the padded yuv420p middle picture, each plane measured on its own) and the
// BGRA conversion of several source formats into tight rows.
TEST(VideoConverterGuardTest, LibswscaleWritesNoFurtherThanTheSlack) {
    std::size_t worstBgra = 0, worstMiddle = 0;
    const AVPixelFormat formats[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                     AV_PIX_FMT_NV12, AV_PIX_FMT_YUV420P10LE};
    for (int h : kHeights) {
        for (int w : Widths()) {
            SCOPED_TRACE(testing::Message() << w << "x" << h);
            for (AVPixelFormat format : formats) {
                FramePtr f = Grey(w, h, format);
                SwsContext* ctx = sws_getContext(w, h, format, w, h, AV_PIX_FMT_BGRA, SWS_POINT,
                                                 nullptr, nullptr, nullptr);
                ASSERT_TRUE(ctx);
                Guarded out(static_cast<std::size_t>(w) * 4 * h);
                std::uint8_t* dst[4] = {out.data()};
                int dstStride[4] = {w * 4};
                sws_scale(ctx, f->data, f->linesize, 0, h, dst, dstStride);
                sws_freeContext(ctx);
                worstBgra = std::max(worstBgra, out.Overrun());
            }

            // The first pass of a scaled picture, into planes of the middle
            // picture's layout (rows of the padded width).
            FramePtr src = Grey(320, 240);
            SwsContext* ctx = sws_getContext(320, 240, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_YUV420P,
                                             SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            ASSERT_TRUE(ctx);
            const int padW = VideoConverter::PaddedWidth(w);
            const int padH = VideoConverter::PaddedHeight(h);
            Guarded y(static_cast<std::size_t>(padW) * padH);
            Guarded u(static_cast<std::size_t>(padW / 2) * (padH / 2));
            Guarded v(static_cast<std::size_t>(padW / 2) * (padH / 2));
            std::uint8_t* planes[4] = {y.data(), u.data(), v.data()};
            int strides[4] = {padW, padW / 2, padW / 2};
            sws_scale(ctx, src->data, src->linesize, 0, 240, planes, strides);
            sws_freeContext(ctx);
            worstMiddle = std::max({worstMiddle, y.Overrun(), u.Overrun(), v.Overrun()});
        }
    }
    RecordProperty("bgra_overrun_bytes", static_cast<int>(worstBgra));
    RecordProperty("middle_overrun_bytes", static_cast<int>(worstMiddle));
    EXPECT_LE(worstBgra, VideoConverter::kWriteSlack);
    // The middle picture comes from av_frame_get_buffer, which adds padding
    // of its own; its planes are not written past their rows here.
    EXPECT_EQ(worstMiddle, 0u);
}

}  // namespace
}  // namespace tvx
