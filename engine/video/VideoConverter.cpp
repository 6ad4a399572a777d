#include "engine/video/VideoConverter.h"

#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tvx {

void BgraBuffer::Resize(int width, int height) {
    if (width <= 0 || height <= 0) {
        width_ = height_ = 0;
        return;
    }
    constexpr std::size_t kAlign = 64;
    const std::size_t need = static_cast<std::size_t>(width) * 4 * height + kAlign;
    if (storage_.size() < need) {
        // Grow with a little headroom so that small size changes (a window
        // being dragged larger) do not reallocate for every step.
        storage_ = std::vector<std::uint8_t>(need + need / 8);
        ++allocations_;
    }
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + ((kAlign - base % kAlign) % kAlign);
    width_ = width;
    height_ = height;
}

void BgraBuffer::Release() {
    std::vector<std::uint8_t>().swap(storage_);
    data_ = nullptr;
    width_ = height_ = 0;
}

VideoConverter::~VideoConverter() {
    sws_freeContext(display_.ctx);
    sws_freeContext(coded_.ctx);
}

bool VideoConverter::Convert(const AVFrame* frame, int targetWidth, int targetHeight,
                             BgraBuffer& out) {
    if (targetWidth <= 0 || targetHeight <= 0) return false;
    out.Resize(targetWidth, targetHeight);
    return Run(display_, frame, targetWidth, targetHeight, out.data(), out.stride());
}

bool VideoConverter::ConvertInto(const AVFrame* frame, int targetWidth, int targetHeight,
                                 std::uint8_t* pixels, int stride) {
    return Run(display_, frame, targetWidth, targetHeight, pixels, stride);
}

bool VideoConverter::ConvertCodedSize(const AVFrame* frame, BgraBuffer& out) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    out.Resize(frame->width, frame->height);
    return Run(coded_, frame, frame->width, frame->height, out.data(), out.stride());
}

bool VideoConverter::Run(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight,
                         std::uint8_t* pixels, int stride) {
    if (!frame || frame->width <= 0 || frame->height <= 0 || targetWidth <= 0 ||
        targetHeight <= 0 || !pixels || stride < targetWidth * 4) {
        return false;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;

    if (!slot.ctx || slot.srcW != frame->width || slot.srcH != frame->height ||
        slot.srcFormat != frame->format || slot.dstW != targetWidth || slot.dstH != targetHeight) {
        sws_freeContext(slot.ctx);
        slot = Slot{};
        // Same size: plain colour conversion. Scaling: the fast bilinear
        // path (about a sixth cheaper than the exact one at 720p and 1080p
        // into a window-sized picture, no visible difference at these ratios).
        const int flags = (targetWidth == frame->width && targetHeight == frame->height)
                              ? SWS_POINT
                              : SWS_FAST_BILINEAR;
        slot.ctx = sws_getContext(frame->width, frame->height, format, targetWidth, targetHeight,
                                  AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
        if (!slot.ctx) return false;
        ++builds_;
        slot.srcW = frame->width;
        slot.srcH = frame->height;
        slot.srcFormat = frame->format;
        slot.dstW = targetWidth;
        slot.dstH = targetHeight;
    }

    std::uint8_t* dst[4] = {pixels, nullptr, nullptr, nullptr};
    int dstStride[4] = {stride, 0, 0, 0};
    const int lines =
        sws_scale(slot.ctx, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    return lines > 0;
}

}  // namespace tvx
