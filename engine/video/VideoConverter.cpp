/*
 * Converts decoded pictures to BGRA for the video path. BgraBuffer keeps reusable, 64-byte aligned
 * storage. Convert, ConvertInto and ConvertCodedSize all end in Run. Run rebuilds a cached Slot
 * through Build only when the source size, the source format or the target size changes. It then
 * runs one or two sws_scale passes, either straight into the caller's memory or into staging_,
 * whose picture rows CopyRows copies over. The display_ slot and the coded_ slot are cached
 * separately, so snapshot conversions never discard the display contexts.
 */
#include "engine/video/VideoConverter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace tvx {

// A zero or negative size only clears the dimensions. The storage and data_ stay, so capacity()
// still counts them. A reallocation does not keep the old pixels.
void BgraBuffer::Resize(int width, int height, int rowPixels, int rows) {
    if (width <= 0 || height <= 0) {
        width_ = height_ = rowPixels_ = 0;
        return;
    }
    // A rowPixels or rows below the picture size, including the default 0, means no scratch
    // columns or rows.
    rowPixels = std::max(width, rowPixels);
    rows = std::max(height, rows);
    constexpr std::size_t kAlign = 64;
    // The extra kAlign bytes leave room for shifting data_ forward by up to 63 bytes to a 64-byte
    // boundary.
    const std::size_t need = VideoConverter::CanvasBytes(rowPixels * 4, rows) + kAlign;
    if (storage_.size() < need) {
        // Grow with a little headroom so that small size changes (a window
        // being dragged larger) do not reallocate for every step.
        storage_ = std::vector<std::uint8_t>(need + need / 8);
        ++allocations_;
    }
    // Example: a base address ending at 16 modulo 64 moves data_ forward by 48 bytes. An already
    // aligned base gives (64 - 0) % 64 = 0, so no shift.
    auto base = reinterpret_cast<std::uintptr_t>(storage_.data());
    data_ = storage_.data() + ((kAlign - base % kAlign) % kAlign);
    width_ = width;
    height_ = height;
    rowPixels_ = rowPixels;
}

void VideoConverter::FrameDeleter::operator()(AVFrame* f) const {
    av_frame_free(&f);
}

// The pointers are exchanged to null so that the moved-from slot's destructor frees nothing.
VideoConverter::Slot::Slot(Slot&& other) noexcept
    : ctx(std::exchange(other.ctx, nullptr)),
      toBgra(std::exchange(other.toBgra, nullptr)),
      middle(std::move(other.middle)),
      srcW(other.srcW),
      srcH(other.srcH),
      srcFormat(other.srcFormat),
      dstW(other.dstW),
      dstH(other.dstH) {}

// The slot's own contexts are freed first; Build relies on this when it assigns an empty Slot.
VideoConverter::Slot& VideoConverter::Slot::operator=(Slot&& other) noexcept {
    if (this != &other) {
        sws_freeContext(ctx);
        sws_freeContext(toBgra);
        ctx = std::exchange(other.ctx, nullptr);
        toBgra = std::exchange(other.toBgra, nullptr);
        middle = std::move(other.middle);
        srcW = other.srcW;
        srcH = other.srcH;
        srcFormat = other.srcFormat;
        dstW = other.dstW;
        dstH = other.dstH;
    }
    return *this;
}

VideoConverter::Slot::~Slot() {
    sws_freeContext(ctx);
    sws_freeContext(toBgra);
}

// libswscale's vector code converts yuv420p to BGRA only for widths in whole
// groups of 8 pixels and an even number of rows: PaddedWidth, PaddedHeight.

std::size_t BgraBuffer::capacity() const {
    // Counts from the aligned start, so it includes the slack and the 1/8 growth headroom; it is 0
    // before the first allocation and after Release.
    if (!data_) return 0;
    return storage_.size() - static_cast<std::size_t>(data_ - storage_.data());
}

// Swapping with an empty vector gives the memory back, which clear() would not. The allocation
// count is kept.
void BgraBuffer::Release() {
    std::vector<std::uint8_t>().swap(storage_);
    data_ = nullptr;
    width_ = height_ = rowPixels_ = 0;
}

VideoConverter::~VideoConverter() = default;

bool VideoConverter::Convert(const AVFrame* frame, int targetWidth, int targetHeight,
                             BgraBuffer& out) {
    if (targetWidth <= 0 || targetHeight <= 0) return false;
    // Only a scaled picture gets padded rows in the buffer, so the two-pass path can write into it
    // directly. Example: a target of 1278x719 reserves 1280 pixels by 720 rows. Run then sees a
    // stride of 5120 and enough bytes, and skips staging. With a null frame, the buffer is still
    // resized but Run fails.
    const bool scaled = frame && (targetWidth != frame->width || targetHeight != frame->height);
    const int rows = scaled ? PaddedHeight(targetHeight) : targetHeight;
    out.Resize(targetWidth, targetHeight, scaled ? PaddedWidth(targetWidth) : 0, rows);
    return Run(display_, frame, targetWidth, targetHeight,
               {out.data(), targetWidth, targetHeight, out.stride(), rows, out.capacity()});
}

bool VideoConverter::ConvertInto(const AVFrame* frame, int targetWidth, int targetHeight,
                                 const BgraCanvas& canvas) {
    return Run(display_, frame, targetWidth, targetHeight, canvas);
}

bool VideoConverter::ConvertCodedSize(const AVFrame* frame, BgraBuffer& out) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return false;
    // At the coded size Build takes the one-pass path, and Resize already adds the write slack, so
    // Run writes directly.
    out.Resize(frame->width, frame->height);
    return Run(
        coded_, frame, frame->width, frame->height,
        {out.data(), frame->width, frame->height, out.stride(), frame->height, out.capacity()});
}

BgraCanvas VideoConverter::AllocateCanvas(int width, int height) {
    // The 32768 limit keeps the padded stride and the byte count well within int and size_t. The
    // canvas reports the rounded size as its bytes, so the converter may use the rounding as well.
    if (width <= 0 || height <= 0 || width > (1 << 15) || height > (1 << 15)) return {};
    const int stride = PaddedWidth(width) * 4;
    const int rows = PaddedHeight(height);
    const std::size_t bytes = CanvasBytes(stride, rows);
    // aligned_alloc wants a multiple of the alignment; the rounding is
    // writable too.
    const std::size_t rounded = (bytes + 63) / 64 * 64;
    auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded));
    if (!memory) return {};
    return {memory, width, height, stride, rows, rounded};
}

void VideoConverter::CopyRows(const std::uint8_t* from, int fromStride, std::uint8_t* into,
                              int intoStride, int width, int height) {
    // Only width * 4 bytes per row are copied, which leaves out the padding columns and the slack.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int y = 0; y < height; ++y) {
        std::memcpy(into + static_cast<std::size_t>(y) * intoStride,
                    from + static_cast<std::size_t>(y) * fromStride, rowBytes);
    }
}

bool VideoConverter::Build(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight) {
    // Assigning an empty Slot frees the old contexts before anything new is built. On a later
    // failure the slot is left half built, and Run resets it.
    slot = Slot{};
    const auto format = static_cast<AVPixelFormat>(frame->format);
    // With equal sizes no interpolation happens, so SWS_POINT is enough.
    if (targetWidth == frame->width && targetHeight == frame->height) {
        slot.ctx = sws_getContext(frame->width, frame->height, format, targetWidth, targetHeight,
                                  AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
        if (!slot.ctx) return false;
    } else {
        // The fast bilinear path: about a sixth cheaper than the exact one at
        // window sizes, no visible difference at these ratios.
        const int padW = PaddedWidth(targetWidth);
        const int padH = PaddedHeight(targetHeight);
        slot.middle.reset(av_frame_alloc());
        if (!slot.middle) return false;
        slot.middle->format = AV_PIX_FMT_YUV420P;
        slot.middle->width = padW;
        slot.middle->height = padH;
        if (av_frame_get_buffer(slot.middle.get(), 64) < 0) return false;
        // The padding is converted too (then cut off): give it defined values.
        for (int plane = 0; plane < 3; ++plane) {
            // The Y plane gets 16 and the U and V planes get 128, black in limited-range YUV. The
            // chroma planes have padH / 2 rows, and PaddedHeight makes padH even.
            const int rows = plane == 0 ? padH : padH / 2;
            std::memset(slot.middle->data[plane], plane == 0 ? 16 : 128,
                        static_cast<std::size_t>(slot.middle->linesize[plane]) * rows);
        }
        // The first pass writes only targetWidth x targetHeight into middle; the rest keeps its
        // fill.
        slot.ctx = sws_getContext(frame->width, frame->height, format, targetWidth, targetHeight,
                                  AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
        // The second pass converts the whole padded frame, so the padding ends up in the output as
        // well.
        slot.toBgra = sws_getContext(padW, padH, AV_PIX_FMT_YUV420P, padW, padH, AV_PIX_FMT_BGRA,
                                     SWS_POINT, nullptr, nullptr, nullptr);
        if (!slot.ctx || !slot.toBgra) return false;
    }
    // Only successful builds are counted, and only then are the cache keys recorded.
    ++builds_;
    slot.srcW = frame->width;
    slot.srcH = frame->height;
    slot.srcFormat = frame->format;
    slot.dstW = targetWidth;
    slot.dstH = targetHeight;
    return true;
}

// The guard asks only for the picture itself to fit: stride * (targetHeight - 1) + targetWidth * 4
// bytes. Example: 640x360 at a stride of 2560 needs 2560 * 359 + 2560 = 921600 bytes.
// Hardware-surface formats are refused after that.
bool VideoConverter::Run(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight,
                         const BgraCanvas& into) {
    // The picture itself must fit in the caller's memory; the padding and
    // the write slack may be missing (then through staging_).
    if (!frame || frame->width <= 0 || frame->height <= 0 || targetWidth <= 0 ||
        targetHeight <= 0 || !into.pixels || into.stride < targetWidth * 4 ||
        into.rows < targetHeight ||
        into.bytes < static_cast<std::size_t>(into.stride) * (targetHeight - 1) +
                         static_cast<std::size_t>(targetWidth) * 4) {
        return false;
    }
    const auto format = static_cast<AVPixelFormat>(frame->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_HWACCEL)) return false;

    // A null ctx, as after a failed build, forces a rebuild. The key covers everything Build
    // depends on.
    if (!slot.ctx || slot.srcW != frame->width || slot.srcH != frame->height ||
        slot.srcFormat != frame->format || slot.dstW != targetWidth || slot.dstH != targetHeight) {
        if (!Build(slot, frame, targetWidth, targetHeight)) {
            // Resetting leaves ctx null, so the next call tries to build again instead of running
            // a half-built slot.
            slot = Slot{};
            return false;
        }
    }

    // The last pass writes convertW x convertH pixels; straight into the
    // caller's memory only when all it writes, slack included, lies inside.
    const AVFrame* middle = slot.middle.get();
    // In the two-pass case the last pass writes the padded size, not the target size.
    const int convertW = slot.toBgra ? middle->width : targetWidth;
    const int convertH = slot.toBgra ? middle->height : targetHeight;
    // Example: a lent canvas of 1278x719 with a stride of 5112 cannot take the 1280 padded pixels
    // (5120 bytes per row), so the conversion goes through staging_.
    const bool direct = into.stride >= convertW * 4 && into.rows >= convertH &&
                        into.bytes >= CanvasBytes(into.stride, convertH);
    std::uint8_t* target = into.pixels;
    int targetStride = into.stride;
    if (!direct) {
        // Resize gives staging_ a stride of convertW * 4 plus the write slack, so the passes
        // always fit there.
        staging_.Resize(convertW, convertH);
        target = staging_.data();
        targetStride = staging_.stride();
    }
    std::uint8_t* dst[4] = {target, nullptr, nullptr, nullptr};
    int dstStride[4] = {targetStride, 0, 0, 0};
    if (!slot.toBgra) {
        // sws_scale returns the height of the slice it wrote; zero or a negative value is treated
        // as a failed conversion.
        if (sws_scale(slot.ctx, frame->data, frame->linesize, 0, frame->height, dst, dstStride) <=
            0) {
            return false;
        }
    } else {
        if (sws_scale(slot.ctx, frame->data, frame->linesize, 0, frame->height, middle->data,
                      middle->linesize) <= 0) {
            return false;
        }
        if (sws_scale(slot.toBgra, middle->data, middle->linesize, 0, middle->height, dst,
                      dstStride) <= 0) {
            return false;
        }
    }
    // Only the targetWidth x targetHeight picture is copied, so the caller's memory receives no
    // padding or slack.
    if (!direct)
        CopyRows(target, targetStride, into.pixels, into.stride, targetWidth, targetHeight);
    return true;
}

}  // namespace tvx
