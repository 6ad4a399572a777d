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
    PacketIntake intake{QueueKind::Video, videoIndex_, codec,
                        tool_->QueueGeneration(QueueKind::Video)};
    auto taken = [this](const AVPacket& packet) {
        NoteFirstPacket();
        SetStartOffset(&packet, videoTimeBase_);
    };
    bool ending = false;
    while (!ending && !stop_.load()) {
        const FedPacket fed = FeedDecoder(*tool_, intake, taken);
        if (fed.kind == FedPacket::Nothing) {
            std::this_thread::sleep_for(kIdleStep);
            continue;
        }
        if (fed.kind == FedPacket::Skipped) continue;
        videoDrained_.store(false);
        if (fed.flushed) delivery.pacer().Reset();
        const std::int64_t packetStamp = fed.stamp;
        int r = fed.result;

        bool gotPicture = false;
        while (r >= 0 || r == AVERROR(EAGAIN)) {
            r = avcodec_receive_frame(codec, frame.get());
            if (r < 0) break;
            gotPicture = true;
            // A picture from before a seek that came in meanwhile is not shown.
            const AVFrame* picture = nullptr;
            if (!Overtaken(*tool_, intake)) {
                if (packetStamp != AV_NOPTS_VALUE) lastVideoStamp_.store(packetStamp);
                picture = hw_ ? hw_->Retrieve(frame.get(), scratch.get()) : frame.get();
            }
            if (picture) {
                const std::int64_t stamp = frame->best_effort_timestamp != AV_NOPTS_VALUE
                                               ? frame->best_effort_timestamp
                                               : frame->pts;
                const double seconds =
                    stamp != AV_NOPTS_VALUE ? static_cast<double>(stamp) * videoTimeBase_ : 0.0;
                // The first picture waits for the sound to start with it.
                gate_->PictureReady(seconds);
                gate_->WaitForSound([this] { return stop_.load(); });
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
        if (fed.kind == FedPacket::Ended) {
            videoDrained_.store(true);
            continue;
        }
        if (!gotPicture && ++withoutPicture > kMaxPacketsWithoutPicture && presenter)
            presenter->SetPaintItself(true);
    }
    std::fprintf(stderr, "[VideoEngine] VideoDecodingThread finished !\n");
}

}  // namespace tvx
