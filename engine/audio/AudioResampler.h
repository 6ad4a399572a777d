// AudioResampler: decoded audio frames of any layout, rate and sample format
// to interleaved signed 16-bit stereo at 44,100 Hz (libswresample). Mono and
// unset layouts become stereo (an unset layout takes the default layout of
// its channel count first). The output buffer is kept and reused; it only
// grows. A frame whose layout, rate or format differs from the last one
// rebuilds the resampler.
//
// Threading: one object per audio decoding thread; not shared.
#pragma once

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace tvx {

class AudioResampler {
public:
    AudioResampler() = default;
    ~AudioResampler();
    AudioResampler(const AudioResampler&) = delete;
    AudioResampler& operator=(const AudioResampler&) = delete;

    // Sets the resampler up for the decoder's parameters. On failure logs
    // "[VideoEngine] Unsupported audio sample rate!" and returns false; the
    // object then converts nothing until a frame with usable parameters comes.
    bool Open(const AVCodecContext* codec);
    bool Open(const AVChannelLayout& layout, int sampleRate, AVSampleFormat format);

    // Converts one decoded frame. Returns the number of bytes at Data()
    // (output frames x 4); 0 when nothing came out or the frame cannot be
    // converted. Data() stays valid until the next call.
    int Convert(const AVFrame* frame);
    const std::uint8_t* Data() const { return buffer_.data(); }

    // Samples still held inside the resampler (its delay), drained by Flush.
    int Flush();

    bool IsOpen() const { return swr_ != nullptr; }
    // How many times the resampler was (re)built; for tests.
    int Builds() const { return builds_; }

private:
    bool Build(const AVChannelLayout& layout, int sampleRate, AVSampleFormat format);
    void Free();

    SwrContext* swr_ = nullptr;
    AVChannelLayout inLayout_{};
    int inRate_ = 0;
    int inFormat_ = -1;
    int builds_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// The stereo-or-default rule for an input layout: unset/unspecified layouts
// take the default layout of their channel count (1 -> mono, 2 -> stereo);
// a 2-channel layout is treated as stereo.
AVChannelLayout NormaliseInputLayout(const AVChannelLayout& layout);

}  // namespace tvx
