#include <gtest/gtest.h>

#include "engine/video/HwDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace tvx {
namespace {

// This machine (and CI) has no GPU: VAAPI cannot be set up, and the decoder
// is left as it was so that it opens for software decoding.
TEST(VideoHwDecoderTest, WithoutAGpuAttachFailsAndSoftwareDecodingStillOpens) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    ASSERT_NE(ctx, nullptr);
    const auto defaultGetFormat = ctx->get_format;
    HwDecoder hw;
    EXPECT_FALSE(hw.Attach(ctx));
    EXPECT_FALSE(hw.Active());
    EXPECT_EQ(ctx->hw_device_ctx, nullptr);
    EXPECT_EQ(ctx->get_format, defaultGetFormat);
    // A named render node that does not exist fails the same way.
    EXPECT_FALSE(hw.Attach(ctx, "/dev/dri/no-such-node"));
    ctx->thread_count = 4;
    ctx->thread_type = FF_THREAD_FRAME;
    EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
    avcodec_free_context(&ctx);

    // A codec without any VAAPI support is refused before trying a device.
    const AVCodec* png = avcodec_find_decoder(AV_CODEC_ID_PNG);
    ASSERT_NE(png, nullptr);
    AVCodecContext* pctx = avcodec_alloc_context3(png);
    EXPECT_FALSE(hw.Attach(pctx));
    avcodec_free_context(&pctx);
    EXPECT_FALSE(hw.Attach(nullptr));
}

TEST(VideoHwDecoderTest, SoftwareFramesPassThroughRetrieve) {
    HwDecoder hw;
    AVFrame* sw = av_frame_alloc();
    AVFrame* scratch = av_frame_alloc();
    sw->format = AV_PIX_FMT_YUV420P;
    sw->width = 16;
    sw->height = 16;
    ASSERT_EQ(av_frame_get_buffer(sw, 0), 0);
    EXPECT_EQ(hw.Retrieve(sw, scratch), sw);
    EXPECT_EQ(hw.Retrieve(nullptr, scratch), nullptr);
    av_frame_free(&sw);
    av_frame_free(&scratch);
}

}  // namespace
}  // namespace tvx
