// VideoConverter: decoded pictures to BGRA (B, G, R, 0xff; what QImage calls
// Format_RGB32) with libswscale, straight into the size the picture is drawn
// at. A picture of the frame's own size is converted in one pass. A scaled
// one takes two: scaled to yuv420p first, then converted at that size, with
// the rows padded to a multiple of 8 pixels and the height to an even count;
// both passes then run libswscale's vector code (about a quarter to a third
// less time than one scaling pass to BGRA, which packs every pixel in plain
// C). The padding is part of the output buffer's stride and never shown.
// The scaler contexts are cached and only rebuilt when the source size or
// format or the target size changes; the output buffer belongs to the caller
// (BgraBuffer) and is only reallocated when it is too small, so a steady
// stream allocates nothing per picture.
//
// A second cached slot makes the coded-size copy for the thumbnail snapshot
// (ConvertCodedSize), used only when a snapshot is requested.
//
// Hardware frames must be transferred to system memory first (HwDecoder::
// Retrieve); the converter builds for the transferred frame's own format.
//
// Threading: one object per video decoding thread; not shared.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Presenter.h"

struct AVFrame;
struct SwsContext;

namespace tvx {

// A reusable BGRA picture buffer owned by its user.
class BgraBuffer {
public:
    // Makes room for width x height pixels, 64-byte aligned start, in rows
    // of max(width, rowPixels) pixels and max(height, rows) rows (the extra
    // columns and rows are scratch space a converter may write, never part
    // of the picture). Reallocates only when the capacity is too small.
    void Resize(int width, int height, int rowPixels = 0, int rows = 0);
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return rowPixels_ * 4; }
    std::size_t size() const { return static_cast<std::size_t>(stride()) * height_; }
    BgraView view() const { return {data_, width_, height_, stride()}; }
    // Frees the storage (the next Resize allocates again).
    void Release();
    // How many times the storage was (re)allocated; for tests.
    int Allocations() const { return allocations_; }

private:
    std::vector<std::uint8_t> storage_;
    std::uint8_t* data_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int rowPixels_ = 0;
    int allocations_ = 0;
};

class VideoConverter {
public:
    VideoConverter() = default;
    ~VideoConverter();
    VideoConverter(const VideoConverter&) = delete;
    VideoConverter& operator=(const VideoConverter&) = delete;

    // Converts `frame` (a software frame) to BGRA of targetWidth x
    // targetHeight into `out`. Returns false when the frame cannot be
    // converted (unknown format, zero size, conversion gave no lines); the
    // picture is then to be dropped.
    bool Convert(const AVFrame* frame, int targetWidth, int targetHeight, BgraBuffer& out);
    // The same into memory of the caller's: targetHeight rows of `stride`
    // bytes (at least targetWidth x 4) at `pixels`.
    // `rows` (at least targetHeight) is how many rows the memory holds: with
    // room for the padding of a scaled picture (PaddedWidth x PaddedHeight)
    // the second pass writes straight into it, else through a buffer of the
    // converter's own.
    bool ConvertInto(const AVFrame* frame, int targetWidth, int targetHeight, std::uint8_t* pixels,
                     int stride, int rows);

    // The padded size a scaled picture is converted at (see above).
    static int PaddedWidth(int width) { return (width + 7) & ~7; }
    static int PaddedHeight(int height) { return (height + 1) & ~1; }

    // The same at the frame's own (coded) size, with its own cached context.
    bool ConvertCodedSize(const AVFrame* frame, BgraBuffer& out);

    // How many times a scaler context was built (both slots); for tests.
    int ContextBuilds() const { return builds_; }

private:
    struct FrameDeleter {
        void operator()(AVFrame* f) const;
    };
    // One cached conversion: `ctx` straight to BGRA, or, for a scaled
    // picture, `ctx` scaling into `middle` (yuv420p, padded) and `toBgra`
    // converting that at its padded size.
    struct Slot {
        Slot() = default;
        Slot(Slot&& other) noexcept;
        Slot& operator=(Slot&& other) noexcept;
        ~Slot();
        SwsContext* ctx = nullptr;
        SwsContext* toBgra = nullptr;
        std::unique_ptr<AVFrame, FrameDeleter> middle;
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0;
    };
    bool Build(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight);
    bool Run(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight,
             std::uint8_t* pixels, int stride, int rows);

    Slot display_;
    Slot coded_;
    // A scaled picture's padded conversion when the caller's memory has no
    // room for the padding; its rows are then copied out.
    BgraBuffer staging_;
    int builds_ = 0;
};

}  // namespace tvx
