/*
 * Sets VAAPI decoding up on an unopened codec context and copies hardware frames back to system
 * memory. Attach checks that the decoder offers a device-context VAAPI configuration and creates
 * the device. It then gives the codec context its own reference and the ChooseVaapi callback, and
 * keeps another reference in device_ until Release or the destructor. Retrieve passes software
 * frames through unchanged and transfers surface frames into the caller's scratch frame.
 */
#include "engine/video/HwDecoder.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixdesc.h>
}

namespace tvx {

namespace {

// Prefers the VAAPI surface format; otherwise it takes the first format not flagged as hardware,
// so decoding falls back to software.
AVPixelFormat ChooseVaapi(AVCodecContext*, const AVPixelFormat* formats) {
    const AVPixelFormat* p = formats;
    for (; *p != AV_PIX_FMT_NONE; ++p) {
        if (*p == AV_PIX_FMT_VAAPI) return *p;
    }
    // No surface format offered for this stream: the first software format.
    for (p = formats; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(*p);
        if (d && !(d->flags & AV_PIX_FMT_FLAG_HWACCEL)) return *p;
    }
    return AV_PIX_FMT_NONE;
}

bool CodecHasVaapi(const AVCodec* codec) {
    if (!codec) return false;
    // Walks the codec's hardware configurations until avcodec_get_hw_config returns null at the
    // end of the list.
    for (int i = 0;; ++i) {
        const AVCodecHWConfig* config = avcodec_get_hw_config(codec, i);
        if (!config) return false;
        if ((config->methods & AV_CODEC_HW_CONFIG_METHOD_HW_DEVICE_CTX) &&
            config->device_type == AV_HWDEVICE_TYPE_VAAPI) {
            return true;
        }
    }
}

}  // namespace

HwDecoder::~HwDecoder() {
    Release();
}

void HwDecoder::Release() {
    av_buffer_unref(&device_);
}

bool HwDecoder::Attach(AVCodecContext* codec, const char* device) {
    // Drops the device of an earlier Attach before anything can fail, so a failed Attach leaves
    // Active false.
    Release();
    if (!codec) return false;
    if (!CodecHasVaapi(codec->codec)) {
        std::fprintf(stderr, "[VideoEngine] No VAAPI decoding for codec %s\n",
                     codec->codec ? codec->codec->name : "?");
        return false;
    }
    AVBufferRef* ref = nullptr;
    const int err = av_hwdevice_ctx_create(&ref, AV_HWDEVICE_TYPE_VAAPI, device, nullptr, 0);
    if (err < 0 || !ref) {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(err, text, sizeof text);
        std::fprintf(stderr, "[VideoEngine] VAAPI device not available: %s\n", text);
        return false;
    }
    codec->hw_device_ctx = av_buffer_ref(ref);
    if (!codec->hw_device_ctx) {
        av_buffer_unref(&ref);
        return false;
    }
    codec->get_format = ChooseVaapi;
    device_ = ref;
    return true;
}

const AVFrame* HwDecoder::Retrieve(const AVFrame* frame, AVFrame* scratch) {
    if (!frame) return nullptr;
    if (!frame->hw_frames_ctx) return frame;
    if (!scratch) return nullptr;
    av_frame_unref(scratch);
    if (av_hwframe_transfer_data(scratch, frame, 0) < 0) return nullptr;
    // The transfer copies only pixels; time stamps and other frame properties are copied
    // separately.
    av_frame_copy_props(scratch, frame);
    return scratch;
}

}  // namespace tvx
