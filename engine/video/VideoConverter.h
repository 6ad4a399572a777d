// VideoConverter: decoded pictures to BGRA (B, G, R, 0xff; what QImage calls
// Format_RGB32) with libswscale, converted and scaled in one pass straight
// into the size the picture is drawn at. The scaler context is cached and
// only rebuilt when the source size/format or the target size changes; the
// output buffer belongs to the caller (BgraBuffer) and is only reallocated
// when it is too small, so a steady stream allocates nothing per picture.
//
// A second cached context makes the coded-size copy for the thumbnail
// snapshot (ConvertCodedSize), used only when a snapshot is requested.
//
// Hardware frames must be transferred to system memory first (HwDecoder::
// Retrieve); the converter builds for the transferred frame's own format.
//
// Threading: one object per video decoding thread; not shared.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Presenter.h"

struct AVFrame;
struct SwsContext;

namespace tvx {

// A reusable BGRA picture buffer owned by its user.
class BgraBuffer {
public:
    // Makes room for width x height (rows of width x 4 bytes, 64-byte
    // aligned start). Reallocates only when the capacity is too small.
    void Resize(int width, int height);
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }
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
    bool ConvertInto(const AVFrame* frame, int targetWidth, int targetHeight, std::uint8_t* pixels,
                     int stride);

    // The same at the frame's own (coded) size, with its own cached context.
    bool ConvertCodedSize(const AVFrame* frame, BgraBuffer& out);

    // How many times a scaler context was built (both slots); for tests.
    int ContextBuilds() const { return builds_; }

private:
    struct Slot {
        SwsContext* ctx = nullptr;
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0;
    };
    bool Run(Slot& slot, const AVFrame* frame, int targetWidth, int targetHeight,
             std::uint8_t* pixels, int stride);

    Slot display_;
    Slot coded_;
    int builds_ = 0;
};

}  // namespace tvx
