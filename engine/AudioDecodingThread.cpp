// The audio decoding thread of a DecodingSession.
#include <cstdio>
#include <limits>
#include <thread>

#include "engine/DecodingSession.h"
#include "engine/EngineView.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/AudioResampler.h"
#include "engine/mediatool/MediaTool.h"

namespace tvx {
namespace {

constexpr std::chrono::milliseconds kIdleStep{5};
constexpr std::chrono::milliseconds kPauseStep{100};

}  // namespace

void DecodingSession::AudioThreadMain() {
    AVCodecContext* codec = audioCodec_.get();
    AudioOutput* out = audioOut_.get();
    AudioResampler resampler;
    resampler.Open(codec);  // logs and converts nothing when it cannot

    out->Rewind();
    lastAudioStamp_.store(0);
    if (audioOnlySource_ && context_.view) {
        context_.view->SetDurationInfo(
            HasFiniteDuration() ? static_cast<int>(durationUs_ / 1000000) : 0, HasFiniteDuration());
        context_.view->SetRepaintNeeded();
    }

    FramePtr frame = MakeFrame();
    if (!frame) {
        std::fprintf(stderr, "[VideoEngine] AudioDecodingThread finished !\n");
        return;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    int seenSeeks = tool_->SeekCount();

    while (!stop_.load()) {
        if (context_.paused && context_.paused->load()) {
            // The device keeps playing silence while paused.
            out->StopPlayback();
            while (context_.paused->load() && !stop_.load()) {
                out->WriteSilence();
                out->WriteSilence();
                std::this_thread::sleep_for(kPauseStep);
            }
            continue;
        }
        AVPacket* packet = tool_->PeekPacket(QueueKind::Audio);
        if (context_.bufferingPercent) context_.bufferingPercent->store(100);
        if (!packet) {
            std::this_thread::sleep_for(kIdleStep);
            continue;
        }
        NoteFirstPacket();
        if (tool_->SeekCount() != seenSeeks) {
            seenSeeks = tool_->SeekCount();
            avcodec_flush_buffers(codec);
        }
        SetStartOffset(packet, audioTimeBase_);
        const std::int64_t packetStamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        int r = packet->stream_index == audioIndex_ ? avcodec_send_packet(codec, packet) : -1;
        tool_->PopPacket(QueueKind::Audio);

        while (r >= 0) {
            r = avcodec_receive_frame(codec, frame.get());
            if (r < 0) break;
            const int bytes = resampler.Convert(frame.get());
            if (bytes > 0) {
                double endSeconds = nan;
                const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                               ? frame->best_effort_timestamp
                                               : frame->pts;
                if (stamp != AV_NOPTS_VALUE) {
                    // The stream time just after the written block.
                    endSeconds = static_cast<double>(stamp) * audioTimeBase_ +
                                 static_cast<double>(bytes) / kAudioBytesPerSecond;
                }
                out->WriteSamples(resampler.Data(), static_cast<std::size_t>(bytes), endSeconds);
                audioBytesWritten_.fetch_add(bytes);
            }
            av_frame_unref(frame.get());
            if (stop_.load()) break;
        }
        if (packetStamp != AV_NOPTS_VALUE) lastAudioStamp_.store(packetStamp);
    }
    std::fprintf(stderr, "[VideoEngine] AudioDecodingThread finished !\n");
}

}  // namespace tvx
