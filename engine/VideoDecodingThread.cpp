// The video decoding thread of a DecodingSession.
#include <cstdio>
#include <optional>
#include <thread>

#include "engine/DecodingSession.h"
#include "engine/EngineView.h"
#include "engine/Presenter.h"
#include "engine/audio/AudioOutput.h"
#include "engine/mediatool/MediaTool.h"
#include "engine/video/HwDecoder.h"
#include "engine/video/PictureDelivery.h"

namespace tvx {
namespace {

// Packets in a row without a picture before the view paints its own idle
// picture.
constexpr int kMaxPacketsWithoutPicture = 10;
// Pause between looks at a queue that gave nothing (the tool is not reading
// yet, or it is being stopped).
constexpr std::chrono::milliseconds kIdleStep{5};

}  // namespace

void DecodingSession::VideoThreadMain() {
    AVCodecContext* codec = videoCodec_.get();
    Presenter* presenter = context_.presenter;

    FramePacer::Hooks hooks;
    hooks.shouldStop = [this] { return stop_.load(); };
    hooks.onStarved = [presenter] {
        if (presenter) presenter->SetPaintItself(true);
    };
    // A source without sound: the pause holds its pictures.
    if (audioIndex_ < 0 && context_.paused) {
        const std::atomic<bool>* paused = context_.paused;
        hooks.paused = [paused] { return paused->load(); };
    }
    PictureDelivery delivery(presenter, frameRate_, std::move(hooks));

    FramePtr frame = MakeFrame();
    FramePtr scratch = MakeFrame();
    if (!frame || !scratch) {
        std::fprintf(stderr, "[VideoEngine] VideoDecodingThread finished !\n");
        return;
    }

    if (context_.view) {
        context_.view->SetDurationInfo(
            HasFiniteDuration() ? static_cast<int>(durationUs_ / 1000000) : 0, HasFiniteDuration());
    }
    lastVideoStamp_.store(0);

    // The audio clock: the stream time of the sound being heard now.
    std::function<std::optional<double>()> audioClock;
    if (audioOut_) {
        AudioOutput* out = audioOut_.get();
        audioClock = [out]() -> std::optional<double> {
            const double s = out->PlayedSeconds();
            if (s != s) return std::nullopt;  // NaN: nothing heard yet
            return s;
        };
    }

    int withoutPicture = 0;
    int seenSeeks = tool_->SeekCount();
    bool ending = false;
    while (!ending && !stop_.load()) {
        AVPacket* packet = tool_->PeekPacket(QueueKind::Video);
        if (!packet) {
            std::this_thread::sleep_for(kIdleStep);
            continue;
        }
        NoteFirstPacket();
        if (tool_->SeekCount() != seenSeeks) {
            // The queue was emptied by a seek: drop what the decoder holds.
            seenSeeks = tool_->SeekCount();
            avcodec_flush_buffers(codec);
            delivery.pacer().Reset();
        }
        SetStartOffset(packet, videoTimeBase_);
        const std::int64_t packetStamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        int r = packet->stream_index == videoIndex_ ? avcodec_send_packet(codec, packet) : -1;
        tool_->PopPacket(QueueKind::Video);

        bool gotPicture = false;
        while (r >= 0 || r == AVERROR(EAGAIN)) {
            r = avcodec_receive_frame(codec, frame.get());
            if (r < 0) break;
            gotPicture = true;
            if (packetStamp != AV_NOPTS_VALUE) lastVideoStamp_.store(packetStamp);

            const AVFrame* picture = frame.get();
            if (hw_) picture = hw_->Retrieve(frame.get(), scratch.get());
            if (picture) {
                const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                               ? frame->best_effort_timestamp
                                               : frame->pts;
                const double seconds =
                    stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * videoTimeBase_ : 0.0;
                switch (delivery.Deliver(picture, seconds, audioClock)) {
                    case PictureDelivery::Outcome::Presented:
                        picturesPresented_.fetch_add(1);
                        withoutPicture = 0;
                        if (context_.onPicturePresented) context_.onPicturePresented();
                        break;
                    case PictureDelivery::Outcome::Dropped:
                        break;
                    case PictureDelivery::Outcome::Stopped:
                        ending = true;
                        break;
                }
            }
            av_frame_unref(frame.get());
            if (ending || stop_.load()) break;
        }
        if (!gotPicture && ++withoutPicture > kMaxPacketsWithoutPicture && presenter)
            presenter->SetPaintItself(true);
    }
    std::fprintf(stderr, "[VideoEngine] VideoDecodingThread finished !\n");
}

}  // namespace tvx
