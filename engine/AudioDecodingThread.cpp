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

// Sleep lengths: 5 ms when no packet is queued, 100 ms per pause step, and 2 ms between polls of
// the start gate.
constexpr std::chrono::milliseconds kIdleStep{5};
constexpr std::chrono::milliseconds kPauseStep{100};
constexpr std::chrono::milliseconds kGateStep{2};

}  // namespace

void DecodingSession::AudioThreadMain() {
    AVCodecContext* codec = audioCodec_.get();
    AudioOutput* out = audioOut_.get();
    AudioResampler resampler;
    resampler.Open(codec);  // logs and converts nothing when it cannot

    // Rewinding and setting the stamp to 0 make Position start from this run's beginning.
    out->Rewind();
    lastAudioStamp_.store(0);
    if (audioOnlySource_ && context_.view) {
        // Publishes the duration in whole seconds, truncated: a durationUs_ of 125,400,000 becomes
        // 125. It publishes 0 with false when the length is not finite.
        context_.view->SetDurationInfo(
            HasFiniteDuration() ? static_cast<int>(durationUs_ / 1000000) : 0, HasFiniteDuration());
        context_.view->SetRepaintNeeded();
    }

    FramePtr frame = MakeFrame();
    // Returning here still lets the StartThreads wrapper mark audioDone_, so Shutdown and
    // JoinIfDone do not wait on it.
    if (!frame) {
        std::fprintf(stderr, "[VideoEngine] AudioDecodingThread finished !\n");
        return;
    }
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The intake holds the queue generation at start. FeedDecoder flushes the decoder whenever the
    // queue's generation moves past it.
    PacketIntake intake{QueueKind::Audio, audioIndex_, codec,
                        tool_->QueueGeneration(QueueKind::Audio)};
    // Runs for each packet that is taken: the first one signals that the tool is running, and the
    // start offset is set only once.
    auto taken = [this](const AVPacket& packet) {
        NoteFirstPacket();
        SetStartOffset(&packet, audioTimeBase_);
    };

    while (!stop_.load()) {
        if (context_.paused && context_.paused->load()) {
            // The device keeps playing silence while paused.
            out->StopPlayback();
            while (context_.paused->load() && !stop_.load()) {
                // Two silence blocks go out per 100 ms step, until the pause ends or the session
                // stops.
                out->WriteSilence();
                out->WriteSilence();
                std::this_thread::sleep_for(kPauseStep);
            }
            continue;
        }
        const FedPacket fed = FeedDecoder(*tool_, intake, taken);
        // Buffering is reported as 100% after every feed attempt, even when nothing was queued.
        if (context_.bufferingPercent) context_.bufferingPercent->store(100);
        if (fed.kind == FedPacket::Nothing) {
            std::this_thread::sleep_for(kIdleStep);
            continue;
        }
        // A stale packet from before a seek is already popped, so the loop retries at once without
        // sleeping.
        if (fed.kind == FedPacket::Skipped) continue;
        audioDrained_.store(false);
        int r = fed.result;
        // Takes out every frame the decoder has after this packet. When the send failed, r is
        // negative and the loop is skipped.
        while (r >= 0) {
            r = avcodec_receive_frame(codec, frame.get());
            if (r < 0) break;
            // Sound from before a seek that came in meanwhile is not written.
            const int bytes = Overtaken(*tool_, intake) ? 0 : resampler.Convert(frame.get());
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
                // The first sound waits for the first picture.
                GateAction action = gate_->SoundDecision(endSeconds);
                // Waiting ends early on a stop or on a seek that overtakes this block.
                while (action == GateAction::Wait && !stop_.load() && !Overtaken(*tool_, intake)) {
                    std::this_thread::sleep_for(kGateStep);
                    action = gate_->SoundDecision(endSeconds);
                }
                // Any action other than Play, or a stop, drops the block without writing it, and
                // its bytes are not counted.
                if (action == GateAction::Play && !stop_.load()) {
                    out->WriteSamples(resampler.Data(), static_cast<std::size_t>(bytes),
                                      endSeconds);
                    gate_->SoundStarted();
                    audioBytesWritten_.fetch_add(bytes);
                }
            }
            // Frees the frame's buffers so the same frame can be used for the next receive.
            av_frame_unref(frame.get());
            if (stop_.load()) break;
        }
        // Ended means the null flush packet was sent and its frames were taken out above, so the
        // decoder is empty.
        if (fed.kind == FedPacket::Ended) audioDrained_.store(true);
        // The stamp is the packet's dts, or its pts when there is none. It is kept only when no
        // seek came in meanwhile, because Position reads it.
        if (fed.stamp != AV_NOPTS_VALUE && !Overtaken(*tool_, intake))
            lastAudioStamp_.store(fed.stamp);
    }
    std::fprintf(stderr, "[VideoEngine] AudioDecodingThread finished !\n");
}

}  // namespace tvx
