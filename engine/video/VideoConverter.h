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
    // of the picture), followed by VideoConverter::kWriteSlack bytes.
    // Reallocates only when the capacity is too small.
    void Resize(int width, int height, int rowPixels = 0, int rows = 0);
    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return rowPixels_ * 4; }
    std::size_t size() const { return static_cast<std::size_t>(stride()) * height_; }
    // Bytes from data() to the end of the storage (all writable).
    std::size_t capacity() const;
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
    // The same into a canvas the caller lends (at least targetHeight rows of
    // at least targetWidth x 4 bytes). The converter writes nothing outside
    // canvas.bytes: with room for the padding of a scaled picture
    // (PaddedWidth x PaddedHeight) and the write slack after it, the second
    // pass writes straight into it; otherwise (and a one-pass conversion
    // without the slack) through a buffer of the converter's own, whose rows
    // are then copied in. Returns false for a canvas that cannot hold the
    // picture at all.
    bool ConvertInto(const AVFrame* frame, int targetWidth, int targetHeight,
                     const BgraCanvas& canvas);

    // The padded size a scaled picture is converted at (see above).
    static int PaddedWidth(int width) { return (width + 7) & ~7; }
    static int PaddedHeight(int height) { return (height + 1) & ~1; }

    // How far past the end of its last row libswscale may write a BGRA
    // picture. Measured with FFmpeg 5.1 on x86-64 (AVX-512 machine), for
    // every width from 16 to 1984 and 11 source formats: its vector
    // yuv-to-RGB code writes the last row in whole groups of 16 pixels, so
    // 32 bytes past a row of a width of 8 modulo 16; no other path writes
    // past the row. Kept at four times that for other builds and processors;
    // the guard-page tests (tests/engine/VideoConverterGuardTest) check it
    // on the machine they run on, for every buffer the converter writes.
    static constexpr std::size_t kWriteSlack = 128;
    // Bytes a canvas of `rows` rows of `stride` bytes must hold so that the
    // converter may write its rows straight into it.
    static std::size_t CanvasBytes(int stride, int rows) {
        return static_cast<std::size_t>(stride) * static_cast<std::size_t>(rows) + kWriteSlack;
    }
    // Memory for a canvas of width x height with room for the padding of a
    // scaled picture and the write slack: 64-byte aligned, from std::malloc's
    // family (release it with std::free). A canvas with null pixels when out
    // of memory or for an empty size.
    static BgraCanvas AllocateCanvas(int width, int height);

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
             const BgraCanvas& into);
    // Copies the first height rows of width pixels of `from` into `into`.
    static void CopyRows(const std::uint8_t* from, int fromStride, std::uint8_t* into,
                         int intoStride, int width, int height);

    Slot display_;
    Slot coded_;
    // A conversion when the caller's memory has no room for the padding or
    // the write slack; its rows are then copied out.
    BgraBuffer staging_;
    int builds_ = 0;
};

}  // namespace tvx
