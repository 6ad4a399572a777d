/*
 * Checks that AudioResampler turns float-planar frames of any layout and rate into interleaved
 * 16-bit stereo at kAudioSampleRate. SineFrames builds a test tone in frames of up to 1024
 * samples. Resample pushes each frame through Convert, then Flush, and splits the bytes left in
 * Data() into left and right samples. Frequency estimates the pitch from rising zero crossings.
 * The tests check length, pitch, channel equality and loudness, and use Builds() to count how
 * often the converter was set up again after the input format changed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/AudioResampler.h"

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/audio/AudioOutput.h"

namespace tvx {
namespace {

struct FrameDeleter {
    // av_frame_free needs the address of a pointer, so it is given the address of the local copy
    // `f`.
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

// Float planar sine frames (one tone in every channel).
std::vector<FramePtr> SineFrames(const AVChannelLayout& layout, int rate, double hz,
                                 double seconds) {
    std::vector<FramePtr> frames;
    // For example, 48000 × 2.0 = 96000 samples gives 93 full frames plus a last frame of 768
    // samples.
    const int total = static_cast<int>(rate * seconds);
    for (int done = 0; done < total;) {
        const int n = std::min(1024, total - done);
        FramePtr f(av_frame_alloc());
        f->format = AV_SAMPLE_FMT_FLTP;
        f->sample_rate = rate;
        f->nb_samples = n;
        av_channel_layout_copy(&f->ch_layout, &layout);
        EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
        for (int c = 0; c < layout.nb_channels; ++c) {
            auto* dst = reinterpret_cast<float*>(f->extended_data[c]);
            for (int i = 0; i < n; ++i) {
                // The phase uses the absolute sample index done + i, so the tone runs on across
                // frame boundaries without a jump.
                dst[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * (done + i) / rate));
            }
        }
        done += n;
        frames.push_back(std::move(f));
    }
    return frames;
}

struct Stereo {
    std::vector<std::int16_t> left, right;
};

Stereo Resample(AudioResampler& r, const std::vector<FramePtr>& frames) {
    Stereo out;
    // Each output sample is two int16 values, left then right, so it takes 4 bytes; 4096 bytes
    // give 1024 samples per channel. Data() is read at once, right after the Convert or Flush that
    // filled it.
    auto take = [&](int bytes) {
        const auto* s = reinterpret_cast<const std::int16_t*>(r.Data());
        for (int i = 0; i < bytes / 4; ++i) {
            out.left.push_back(s[2 * i]);
            out.right.push_back(s[2 * i + 1]);
        }
    };
    for (const auto& f : frames) take(r.Convert(f.get()));
    // Flush returns what the resampler still holds after the last frame, so the tail counts toward
    // the length checks.
    take(r.Flush());
    return out;
}

// Frequency from rising zero crossings.
double Frequency(const std::vector<std::int16_t>& s, int rate) {
    int first = -1, last = -1, count = 0;
    for (std::size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++count;
        }
    }
    // With fewer than two crossings there is no whole period to measure.
    if (count < 2) return 0.0;
    // (count − 1) whole periods lie between the first and last crossing. For 1000 Hz at 44100 Hz,
    // crossings are 44.1 samples apart, so 1999 periods over 88155.9 samples give 1000 Hz.
    return (count - 1) * static_cast<double>(rate) / (last - first);
}

TEST(AudioResamplerTest, Mono48kBecomesStereo44k1WithToneAndLengthKept) {
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    AudioResampler r;
    ASSERT_TRUE(r.Open(mono, 48000, AV_SAMPLE_FMT_FLTP));
    const Stereo out = Resample(r, SineFrames(mono, 48000, 1000.0, 2.0));
    ASSERT_FALSE(out.left.empty());
    EXPECT_NEAR(static_cast<double>(out.left.size()), 2.0 * kAudioSampleRate,
                0.05 * 2.0 * kAudioSampleRate);
    EXPECT_NEAR(Frequency(out.left, kAudioSampleRate), 1000.0, 50.0);
    EXPECT_NEAR(Frequency(out.right, kAudioSampleRate), 1000.0, 50.0);
    // A mono source must be copied exactly into both channels.
    EXPECT_EQ(out.left, out.right);
    int peak = 0;
    for (auto v : out.left) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 8000);  // audible, not silence
    // One setup for the whole stream, because the format never changed.
    EXPECT_EQ(r.Builds(), 1);
}

TEST(AudioResamplerTest, UnsetLayoutsAndChangesMidStream) {
    // A 2-channel source without a layout plays as stereo.
    AVChannelLayout unset2{};
    // Only the channel count is known, with no channel order, which is how some sources report
    // their layout.
    unset2.order = AV_CHANNEL_ORDER_UNSPEC;
    unset2.nb_channels = 2;
    AudioResampler r;
    ASSERT_TRUE(r.Open(unset2, 44100, AV_SAMPLE_FMT_FLTP));
    Stereo a = Resample(r, SineFrames(unset2, 44100, 440.0, 0.5));
    EXPECT_NEAR(static_cast<double>(a.left.size()), 22050.0, 22050.0 * 0.05);
    EXPECT_NEAR(Frequency(a.right, 44100), 440.0, 22.0);

    // A 1-channel source without a layout: mono, in both channels.
    AVChannelLayout unset1{};
    unset1.order = AV_CHANNEL_ORDER_UNSPEC;
    unset1.nb_channels = 1;
    AudioResampler m;
    ASSERT_TRUE(m.Open(unset1, 22050, AV_SAMPLE_FMT_FLTP));
    Stereo b = Resample(m, SineFrames(unset1, 22050, 500.0, 0.5));
    EXPECT_EQ(b.left, b.right);
    EXPECT_NEAR(Frequency(b.left, 44100), 500.0, 25.0);

    // The stream changes rate and layout mid-run: rebuilt, still right.
    const AVChannelLayout surround = AV_CHANNEL_LAYOUT_5POINT1;
    // `m` was opened for mono 22050 Hz but now gets 5.1 at 48000 Hz. The frames' own parameters
    // cause a second setup instead of a wrong conversion.
    Stereo c = Resample(m, SineFrames(surround, 48000, 800.0, 0.5));
    EXPECT_EQ(m.Builds(), 2);
    EXPECT_NEAR(Frequency(c.left, 44100), 800.0, 40.0);
    EXPECT_NEAR(static_cast<double>(c.left.size()), 22050.0, 22050.0 * 0.05);

    // Unusable parameters: no resampler, nothing converted, no crash.
    AudioResampler bad;
    // A sample rate of 0 is refused, and a resampler that never opened returns 0 bytes even for a
    // null frame.
    EXPECT_FALSE(bad.Open(unset2, 0, AV_SAMPLE_FMT_FLTP));
    EXPECT_FALSE(bad.IsOpen());
    EXPECT_EQ(bad.Convert(nullptr), 0);
}

}  // namespace
}  // namespace tvx
