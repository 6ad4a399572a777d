#include "engine/DecodingSession.h"

#include <SDL2/SDL_thread.h>

#include <cstdio>
#include <cstring>

#include "engine/EngineView.h"
#include "engine/audio/AudioOutput.h"
#include "engine/mediatool/MediaTool.h"
#include "engine/video/DecoderThreads.h"
#include "engine/video/HwDecoder.h"
#include "platform/Messages.h"

namespace tvx {
namespace {

constexpr double kMaxPlausibleRate = 240.0;

double Seconds(AVRational r) {
    return r.den != 0 ? av_q2d(r) : 0.0;
}

bool NameHasAny(const char* name, std::initializer_list<const char*> parts) {
    if (!name) return false;
    for (const char* p : parts)
        if (std::strstr(name, p)) return true;
    return false;
}

// What the sound server shows for the stream: the source's title, else the
// last part of its address without a query.
std::string StreamNameOf(const AVFormatContext* input) {
    if (const AVDictionaryEntry* title = av_dict_get(input->metadata, "title", nullptr, 0);
        title && title->value && *title->value)
        return title->value;
    std::string url = input->url ? input->url : "";
    url = url.substr(0, url.find_first_of("?#"));
    while (!url.empty() && url.back() == '/') url.pop_back();
    const std::size_t slash = url.find_last_of('/');
    std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    return name.empty() ? "Tarvox" : name;
}

// The stream's picture rate: the real base rate, else the average rate, when
// plausible (a short probe of a live source may leave the base rate at the
// container's tick rate, e.g. 1000); 0 when unknown.
double PictureRate(const AVStream* stream) {
    for (AVRational rate : {stream->r_frame_rate, stream->avg_frame_rate}) {
        const double r = Seconds(rate);
        if (r > 0.0 && r <= kMaxPlausibleRate) return r;
    }
    return 0.0;
}

// Opens a decoder for `stream`; null when there is none or it cannot open.
CodecContextPtr OpenDecoder(const AVStream* stream, HwDecoder* hw, bool* hwFailed) {
    const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder) return nullptr;
    CodecContextPtr ctx(avcodec_alloc_context3(decoder));
    if (!ctx) return nullptr;
    if (avcodec_parameters_to_context(ctx.get(), stream->codecpar) < 0) return nullptr;
    ctx->pkt_timebase = stream->time_base;
    if (hw) {
        if (!hw->Attach(ctx.get())) {
            *hwFailed = true;
            hw = nullptr;
        }
    }
    if (decoder->type == AVMEDIA_TYPE_VIDEO && !hw) {
        // As many frame threads as the picture size and rate need: each one
        // holds pictures of its own.
        ctx->thread_count =
            DecoderThreadCount(stream->codecpar->width, stream->codecpar->height,
                               PictureRate(stream), std::thread::hardware_concurrency());
        ctx->thread_type = FF_THREAD_FRAME;
    }
    if (avcodec_open2(ctx.get(), decoder, nullptr) < 0) {
        std::fprintf(stderr, "[VideoEngine] cannot open the %s decoder\n", decoder->name);
        return nullptr;
    }
    return ctx;
}

}  // namespace

FedPacket FeedDecoder(MediaToolRun& tool, PacketIntake& intake,
                      const std::function<void(const AVPacket&)>& onTaken) {
    FedPacket fed;
    int generation = 0;
    AVPacket* packet = tool.PeekPacket(intake.kind, &generation);
    if (!packet) {
        if (!intake.ended && tool.InputEnded() && tool.QueuedPackets(intake.kind) == 0) {
            // Every packet of the input went in: let the decoder give out
            // the pictures or sound it still holds.
            intake.ended = true;
            fed.kind = FedPacket::Ended;
            fed.result = avcodec_send_packet(intake.codec, nullptr);
        }
        return fed;
    }
    if (generation != tool.QueueGeneration(intake.kind)) {
        // Borrowed before a seek cleared the queue: it belongs to the old
        // position.
        tool.PopPacket(intake.kind);
        fed.kind = FedPacket::Skipped;
        return fed;
    }
    if (generation != intake.generation || intake.ended) {
        // The first packet after a seek (also one that came after the end
        // of input): drop what the decoder holds and take packets again.
        intake.generation = generation;
        intake.ended = false;
        avcodec_flush_buffers(intake.codec);
        fed.flushed = true;
    }
    if (onTaken) onTaken(*packet);
    fed.stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    fed.result =
        packet->stream_index == intake.streamIndex ? avcodec_send_packet(intake.codec, packet) : -1;
    tool.PopPacket(intake.kind);
    fed.kind = FedPacket::Sent;
    return fed;
}

bool Overtaken(const MediaToolRun& tool, const PacketIntake& intake) {
    return tool.QueueGeneration(intake.kind) != intake.generation;
}

DecodingSession::DecodingSession(std::shared_ptr<MediaToolRun> tool, SessionContext context)
    : tool_(std::move(tool)), context_(std::move(context)) {}

DecodingSession::~DecodingSession() {
    stop_.store(true);
    JoinBlocking();
    CloseDecoders();
}

DecodingSession::OpenResult DecodingSession::Open(AVFormatContext* input, bool videoEnabled,
                                                  bool hwRequested) {
    OpenResult result;
    if (!input) return result;
    durationUs_ = input->duration == AV_NOPTS_VALUE ? 0 : input->duration;
    startTimeSeconds_ =
        input->start_time == AV_NOPTS_VALUE ? 0.0 : static_cast<double>(input->start_time) / 1e6;

    int firstVideo = -1, firstAudio = -1;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVMediaType type = input->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_VIDEO && firstVideo < 0 && videoEnabled &&
            !(input->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            firstVideo = static_cast<int>(i);
        if (type == AVMEDIA_TYPE_AUDIO && firstAudio < 0) firstAudio = static_cast<int>(i);
    }

    if (firstAudio >= 0) {
        const AVStream* stream = input->streams[firstAudio];
        audioCodec_ = OpenDecoder(stream, nullptr, nullptr);
        if (audioCodec_) {
            audioIndex_ = firstAudio;
            audioTimeBase_ = Seconds(stream->time_base);
            AudioOutput::Options options;
            options.streamName = StreamNameOf(input);
            options.streamRole = firstVideo >= 0 ? "video" : "music";
            audioOut_ = std::make_unique<AudioOutput>(std::move(options));
            audioOut_->Open();  // without a device the run plays without sound
            audioBitRate_ = static_cast<int>(audioCodec_->bit_rate);
            audioCodecName_ = audioCodec_->codec ? audioCodec_->codec->name : "N/A";
        }
    }

    audioOnlySource_ =
        input->iformat && NameHasAny(input->iformat->name, {"mp3", "aac", "wav", "wma"});

    if (firstVideo >= 0) {
        const AVStream* stream = input->streams[firstVideo];
        if (hwRequested) hw_ = std::make_unique<HwDecoder>();
        bool hwFailed = false;
        videoCodec_ = OpenDecoder(stream, hw_.get(), &hwFailed);
        if (hwFailed) {
            result.hwFailed = true;
            hw_.reset();
        }
        if (videoCodec_) {
            videoIndex_ = firstVideo;
            videoTimeBase_ = Seconds(stream->time_base);
            frameRate_ = PictureRate(stream);
            videoWidth_ = videoCodec_->width;
            videoHeight_ = videoCodec_->height;
            videoBitRate_ = static_cast<int>(videoCodec_->bit_rate);
            videoCodecName_ = videoCodec_->codec ? videoCodec_->codec->name : "N/A";
        } else {
            hw_.reset();
        }
    }
    if (videoIndex_ < 0) audioOnlySource_ = true;

    if (audioIndex_ < 0) tool_->IgnoreQueue(QueueKind::Audio);
    if (videoIndex_ < 0) tool_->IgnoreQueue(QueueKind::Video);

    result.audio = audioIndex_ >= 0;
    result.video = videoIndex_ >= 0;
    result.audioOnly = audioOnlySource_;
    result.hwActive = hw_ && hw_->Active();
    return result;
}

void DecodingSession::StartThreads() {
    std::lock_guard lock(threadMutex_);
    if (stop_.load()) return;
    gate_ = std::make_unique<StartGate>(videoIndex_ >= 0, audioIndex_ >= 0);
    if (audioIndex_ >= 0) {
        audioDone_.store(false);
        audioThread_ = std::thread([this] {
            AudioThreadMain();
            SDL_TLSCleanup();  // the thread drove the sound device
            audioDone_.store(true);
        });
    }
    if (videoIndex_ >= 0) {
        videoDone_.store(false);
        videoThread_ = std::thread([this] {
            VideoThreadMain();
            SDL_TLSCleanup();  // the buffering hooks may have written silence
            videoDone_.store(true);
        });
    }
}

bool DecodingSession::Shutdown(std::chrono::milliseconds wait) {
    stop_.store(true);
    const int steps = static_cast<int>(wait.count() / 10);
    // Video first, then audio, each with its own wait.
    WaitUntil([this] { return videoDone_.load(); }, 10, steps);
    WaitUntil([this] { return audioDone_.load(); }, 10, steps);
    if (!videoDone_.load() || !audioDone_.load())
        std::fprintf(stderr,
                     "[VideoEngine] a decoding thread did not end in time; it finishes on its "
                     "own\n");
    return JoinIfDone();
}

bool DecodingSession::JoinIfDone() {
    std::lock_guard lock(threadMutex_);
    if (videoThread_.joinable() && videoDone_.load()) videoThread_.join();
    if (audioThread_.joinable() && audioDone_.load()) audioThread_.join();
    const bool allDone = !videoThread_.joinable() && !audioThread_.joinable();
    if (allDone && stop_.load() && !closed_) {
        closed_ = true;
        // Decoders (the hardware device after its codec context), then the
        // sound device.
        videoCodec_.reset();
        if (hw_) hw_->Release();
        audioCodec_.reset();
        if (audioOut_) audioOut_->Close();
    }
    return allDone;
}

void DecodingSession::JoinBlocking() {
    stop_.store(true);
    while (!JoinIfDone())
        WaitUntil([this] { return videoDone_.load() && audioDone_.load(); }, 10, 100);
}

void DecodingSession::CloseDecoders() {
    std::lock_guard lock(threadMutex_);
    videoCodec_.reset();
    hw_.reset();
    audioCodec_.reset();
    audioOut_.reset();
    closed_ = true;
}

bool DecodingSession::HasFiniteDuration() const {
    return durationUs_ > 0 && durationUs_ <= 10'000'000'000LL;
}

double DecodingSession::Position() const {
    if (audioIndex_ >= 0)
        return audioTimeBase_ * static_cast<double>(lastAudioStamp_.load()) - startOffset_.load();
    return videoTimeBase_ * static_cast<double>(lastVideoStamp_.load()) - startOffset_.load();
}

void DecodingSession::SetStartOffset(const AVPacket* packet, double timeBase) {
    if (startOffset_.load() != -1.0) return;
    std::int64_t stamp = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
    if (stamp == AV_NOPTS_VALUE) return;
    double expected = -1.0;
    startOffset_.compare_exchange_strong(expected, static_cast<double>(stamp) * timeBase);
}

double DecodingSession::EnsureStartOffset() {
    double expected = -1.0;
    startOffset_.compare_exchange_strong(expected, startTimeSeconds_);
    return startOffset_.load();
}

void DecodingSession::NoteFirstPacket() {
    if (!sawPacket_.exchange(true) && context_.onToolRunning) context_.onToolRunning();
}

void DecodingSession::WaitForSoundToPlayOut(std::chrono::milliseconds limit,
                                            const std::function<bool()>& keepWaiting) {
    if (!audioOut_ || stop_.load()) return;
    WaitAtTheEnd(limit, keepWaiting,
                 [this] { return !audioOut_->IsPlaying() || audioOut_->BufferedBytes() <= 0; });
}

void DecodingSession::WaitForDecodersToDrain(std::chrono::milliseconds limit,
                                             const std::function<bool()>& keepWaiting) {
    WaitAtTheEnd(limit, keepWaiting, [this] {
        return (videoIndex_ < 0 || videoDrained_.load() || videoDone_.load()) &&
               (audioIndex_ < 0 || audioDrained_.load() || audioDone_.load());
    });
}

bool DecodingSession::Paused() const {
    return context_.paused && context_.paused->load();
}

void DecodingSession::WaitAtTheEnd(std::chrono::milliseconds limit,
                                   const std::function<bool()>& keepWaiting,
                                   const std::function<bool()>& done) {
    // A pause holds the run where it stands until it is resumed: the
    // pause's length does not count against the limit, and a device stopped
    // for it has not played the rest.
    using Clock = std::chrono::steady_clock;
    Clock::duration left = limit;
    Clock::time_point last = Clock::now();
    while (keepWaiting() && !stop_.load()) {
        const Clock::time_point now = Clock::now();
        const bool paused = Paused();
        if (!paused) left -= now - last;
        last = now;
        if (!paused && (left <= Clock::duration::zero() || done())) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void DecodingSession::WriteSilence() {
    // The device is only written while the session runs; Shutdown closes it
    // after the threads (and so the buffering hooks) ended.
    if (audioOut_ && !stop_.load()) audioOut_->WriteSilence();
}

}  // namespace tvx
