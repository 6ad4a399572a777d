/*
 * Converts decoded FFmpeg audio frames to interleaved signed 16-bit stereo at kAudioSampleRate
 * through libswresample. Open builds an SwrContext from the decoder's parameters. Convert compares
 * each frame's rate, sample format and layout with the remembered input (inRate_, inFormat_,
 * inLayout_), rebuilds through Build when any differs, then converts into buffer_, which only
 * grows. Flush drains the samples the resampler still holds after the last frame. Build resets the
 * remembered input first, so after a failed Build swr_ is null and the next frame tries again.
 */
#include "engine/audio/AudioResampler.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "engine/audio/AudioOutput.h"

namespace tvx {

// Picks the layout handed to swr. Any 2-channel layout becomes the default 2-channel layout. An
// unspecified or invalid one becomes the default layout of its channel count, or 2 when the count
// is 0 or less. Anything else is copied. The caller owns the returned layout.
AVChannelLayout NormaliseInputLayout(const AVChannelLayout& layout) {
    AVChannelLayout out{};
    const int channels = layout.nb_channels;
    if (channels == 2) {
        av_channel_layout_default(&out, 2);
        return out;
    }
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&layout) == 0) {
        av_channel_layout_default(&out, channels > 0 ? channels : 2);
        return out;
    }
    // If the copy fails, the default stereo layout is the fallback.
    if (av_channel_layout_copy(&out, &layout) < 0) av_channel_layout_default(&out, 2);
    return out;
}

AudioResampler::~AudioResampler() {
    Free();
}

void AudioResampler::Free() {
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
    inRate_ = 0;
    inFormat_ = -1;
}

bool AudioResampler::Open(const AVCodecContext* codec) {
    if (!codec) return false;
    return Open(codec->ch_layout, codec->sample_rate, codec->sample_fmt);
}

bool AudioResampler::Open(const AVChannelLayout& layout, int sampleRate, AVSampleFormat format) {
    Free();
    // Build fails when the rate is 0 or less, the format is NONE, or swr refuses the options; each
    // case logs the same line and leaves IsOpen false.
    if (!Build(layout, sampleRate, format)) {
        std::fprintf(stderr, "[VideoEngine] Unsupported audio sample rate!\n");
        return false;
    }
    return true;
}

bool AudioResampler::Build(const AVChannelLayout& layout, int sampleRate, AVSampleFormat format) {
    // Drops the old context and input parameters first: on any failure below swr_ stays null, so
    // the next Convert sees no context and tries to build again.
    swr_free(&swr_);
    av_channel_layout_uninit(&inLayout_);
    inRate_ = 0;
    inFormat_ = -1;
    if (sampleRate <= 0 || format == AV_SAMPLE_FMT_NONE) return false;

    AVChannelLayout in = NormaliseInputLayout(layout);
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* swr = nullptr;
    // The output side is fixed to S16 stereo at kAudioSampleRate. The input side uses the
    // normalised layout, so swr rematrixes a mono source to stereo.
    int err = swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kAudioSampleRate, &in, format,
                                  sampleRate, 0, nullptr);
    if (err < 0 || !swr || swr_init(swr) < 0) {
        swr_free(&swr);
        av_channel_layout_uninit(&in);
        return false;
    }
    // On success swr_ takes ownership of swr. If copying the caller's layout fails, inLayout_
    // takes the normalised in instead; otherwise in is released here.
    swr_ = swr;
    // Remember the layout as given (not normalised) to notice changes.
    if (av_channel_layout_copy(&inLayout_, &layout) < 0)
        inLayout_ = in;
    else
        av_channel_layout_uninit(&in);
    inRate_ = sampleRate;
    inFormat_ = format;
    // Only successful builds are counted.
    ++builds_;
    return true;
}

int AudioResampler::Convert(const AVFrame* frame) {
    if (!frame || frame->nb_samples <= 0) return 0;
    // A frame without its own layout or rate keeps the decoder's.
    const bool frameHasLayout = frame->ch_layout.nb_channels > 0;
    // A frame rate of 0 (unset) falls back to inRate_. For example, with a decoder opened at
    // 48,000 Hz, a frame whose sample_rate is 0 converts as 48,000 Hz without a rebuild.
    const int rate = frame->sample_rate > 0 ? frame->sample_rate : inRate_;
    // A rebuild happens when there is no context or any input parameter changed. A frame with no
    // channels is not compared on layout, and its rebuild reuses inLayout_.
    if (!swr_ || rate != inRate_ || frame->format != inFormat_ ||
        (frameHasLayout && av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0)) {
        AVChannelLayout layout{};
        // The layout is copied because Build begins by uninitialising inLayout_, which may be the
        // copy source.
        if (av_channel_layout_copy(&layout, frameHasLayout ? &frame->ch_layout : &inLayout_) < 0) {
            return 0;
        }
        const bool ok = Build(layout, rate, static_cast<AVSampleFormat>(frame->format));
        av_channel_layout_uninit(&layout);
        if (!ok) return 0;
    }
    // swr_get_out_samples gives an upper bound on output frames for this input plus the buffered
    // delay, and each frame takes 4 bytes. For example, 1,024 input frames at 48,000 Hz give about
    // 941 frames plus the delay.
    const int maxOut = swr_get_out_samples(swr_, frame->nb_samples);
    if (maxOut <= 0) return 0;
    const std::size_t need = static_cast<std::size_t>(maxOut) * kAudioBytesPerFrame;
    if (buffer_.size() < need) buffer_.resize(need);
    std::uint8_t* out[1] = {buffer_.data()};
    // Converts into the single packed output plane; the input planes come from extended_data. got
    // counts the frames actually produced, which can be fewer than maxOut.
    const int got =
        swr_convert(swr_, out, maxOut, const_cast<const std::uint8_t**>(frame->extended_data),
                    frame->nb_samples);
    return got > 0 ? got * kAudioBytesPerFrame : 0;
}

int AudioResampler::Flush() {
    if (!swr_) return 0;
    // Asking with 0 input frames sizes what is still buffered, and a null input to swr_convert
    // drains that delay.
    const int maxOut = swr_get_out_samples(swr_, 0);
    if (maxOut <= 0) return 0;
    const std::size_t need = static_cast<std::size_t>(maxOut) * kAudioBytesPerFrame;
    if (buffer_.size() < need) buffer_.resize(need);
    std::uint8_t* out[1] = {buffer_.data()};
    const int got = swr_convert(swr_, out, maxOut, nullptr, 0);
    return got > 0 ? got * kAudioBytesPerFrame : 0;
}

}  // namespace tvx
