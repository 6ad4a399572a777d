#include "engine/mediatool/MediaTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "engine/mediatool/LiveTuning.h"

namespace tvx {
namespace {

using Clock = std::chrono::steady_clock;

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// A source read through the network (anything with a scheme except files).
bool IsNetworkUrl(const std::string& url) {
    const auto colon = url.find("://");
    return colon != std::string::npos && url.compare(0, colon, "file") != 0;
}

std::string Scheme(const std::string& url) {
    const auto colon = url.find("://");
    return colon == std::string::npos ? std::string() : url.substr(0, colon);
}

// A local source that is not a regular file (a FIFO, a device, a socket, a
// folder): opening a FIFO blocks in the kernel until a writer comes, where
// no interrupt reaches it, and a device reads for ever. Such sources are
// refused before they are opened. Names that do not exist are left to the
// demuxer (it says "No such file or directory").
bool IsLocalNonRegular(const std::string& url) {
    std::string path = url;
    if (url.rfind("file://", 0) == 0) {
        path = url.substr(7);
    } else if (url.rfind("file:", 0) == 0) {
        path = url.substr(5);
    } else if (url.find("://") != std::string::npos) {
        return false;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode);
}

}  // namespace

MediaToolRun::MediaToolRun(MediaToolHooks hooks) : hooks_(std::move(hooks)) {}

MediaToolRun::~MediaToolRun() {
    // The output first: it refers to the input's streams.
    output_.Finish();
}

int MediaToolRun::InterruptCallback(void* opaque) {
    return static_cast<MediaToolRun*>(opaque)->ShouldInterrupt() ? 1 : 0;
}

bool MediaToolRun::ShouldInterrupt() const {
    if (stopRequested_.load()) return true;
    const long long started = readStartedNs_.load();
    if (started != 0 &&
        NowNs() - started >
            std::chrono::duration_cast<std::chrono::nanoseconds>(stallTimeout_).count()) {
        stalled_.store(true);
        return true;
    }
    return false;
}

int MediaToolRun::Run(const std::vector<std::string>& args, bool videoEnabled) {
    videoEnabled_ = videoEnabled;
    if (stopRequested_.load()) return FinishRun(0);  // stopped before it began
    std::string error;
    auto parsed = ParseMediaToolArgs(args, &error);
    if (!parsed) {
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] %s\n", error.c_str());
        return FinishRun(-1);
    }
    RecordingOutput::Config config;
    config.path = parsed->output;
    config.format = parsed->outputFormat;
    config.overwrite = parsed->overwrite;
    config.audioFilters = parsed->audioFilters;
    config.videoFilters = parsed->videoFilters;
    bool haveOutput = false;
    if (outputDisabled_) {
        problem_.store(OutputProblem::CannotCreate);
    } else if (output_.Create(config, &error)) {
        haveOutput = true;
    } else {
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] %s; playing without a recording output\n",
               error.c_str());
        problem_.store(OutputProblem::CannotCreate);
    }

    if (!IsNetworkUrl(parsed->input)) {
        // Nothing to ride out when reading a local file: a smaller read-ahead.
        audio_.SetByteBudget(PacketQueue::kLocalMaxBytes);
        video_.SetByteBudget(PacketQueue::kLocalMaxBytes);
    }
    int r = OpenInput(*parsed);
    if (r != 0) return FinishRun(r);
    if (stopRequested_.load()) return FinishRun(0);
    if (hooks_.onInputOpened) hooks_.onInputOpened(input_.get());
    if (stopRequested_.load()) return FinishRun(0);

    if (haveOutput && !StartOutput(config)) {
        if (stopRequested_.load()) return FinishRun(0);
        output_.Finish();  // removes what Create made
    }
    if (recordAtStart_) output_.SetRecording(true);
    running_.store(true);
    r = ReadLoop();
    running_.store(false);
    return FinishRun(r);
}

bool MediaToolRun::StartOutput(const RecordingOutput::Config& config) {
    std::string error;
    if (output_.Start(input_.get(), &error) && (output_.StreamsLeftOut() == 0 || !fallback_))
        return true;
    const bool partial = error.empty();  // started, with streams left out
    if (!partial)
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] %s: %s\n", config.path.c_str(), error.c_str());
    if (fallback_) {
        std::string fallbackError;
        if (output_.Create(*fallback_, &fallbackError) &&
            output_.Start(input_.get(), &fallbackError) &&
            (!partial || output_.StreamsLeftOut() == 0)) {
            av_log(nullptr, AV_LOG_ERROR, "[MediaTool] recording to '%s' instead\n",
                   fallback_->path.c_str());
            return true;
        }
        if (!fallbackError.empty())
            av_log(nullptr, AV_LOG_ERROR, "[MediaTool] %s: %s\n", fallback_->path.c_str(),
                   fallbackError.c_str());
        // The output asked for, with what it can hold, is still better.
        if (partial && output_.Create(config, &error) && output_.Start(input_.get(), &error))
            return true;
    }
    av_log(nullptr, AV_LOG_ERROR, "[MediaTool] playing without a recording output\n");
    problem_.store(OutputProblem::CannotHold);
    return false;
}

void MediaToolRun::CheckRecordingEnded() {
    if (recordingEndTold_) return;
    int error = output_.WriteError();
    if (error != 0) {
        problem_.store(OutputProblem::WriteFailed);
    } else if (output_.DiscardedEmpty()) {
        error = AVERROR_EOF;
    } else {
        return;
    }
    recordingEndTold_ = true;
    if (hooks_.onRecordingStopped) hooks_.onRecordingStopped(error, output_.Path());
}

void MediaToolRun::RecordQueuedRest() {
    // Both queues' packets in reading order (by decoding time), as the
    // reader would have passed them on.
    std::vector<PacketPtr> packets = audio_.Snapshot();
    for (PacketPtr& p : video_.Snapshot()) packets.push_back(std::move(p));
    auto dtsUs = [this](const PacketPtr& p) {
        const int64_t t = p->dts != AV_NOPTS_VALUE ? p->dts : p->pts;
        if (t == AV_NOPTS_VALUE) return int64_t{0};
        return av_rescale_q(t, input_->streams[p->stream_index]->time_base, AV_TIME_BASE_Q);
    };
    std::stable_sort(packets.begin(), packets.end(),
                     [&](const PacketPtr& a, const PacketPtr& b) { return dtsUs(a) < dtsUs(b); });
    for (PacketPtr& p : packets) output_.Write(p.get());
    output_.Finish();
    CheckRecordingEnded();
}

int MediaToolRun::FinishRun(int result) {
    output_.Finish();
    if (!stopRequested_.load()) CheckRecordingEnded();
    {
        std::lock_guard lock(finishMutex_);
        finished_.store(true);
    }
    finishCv_.notify_all();
    return result;
}

int MediaToolRun::OpenInput(const MediaToolArgs& args) {
    if (IsLocalNonRegular(args.input)) {
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] cannot open '%s': not a regular file\n",
               args.input.c_str());
        return -1;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return -1;
    raw->interrupt_callback.callback = &MediaToolRun::InterruptCallback;
    raw->interrupt_callback.opaque = this;

    Dictionary options;
    if (IsNetworkUrl(args.input)) {
        const long long timeoutUs =
            std::chrono::duration_cast<std::chrono::microseconds>(stallTimeout_).count();
        // Every network protocol: a read or write that makes no progress fails.
        options.Set("rw_timeout", timeoutUs);
        const std::string scheme = Scheme(args.input);
        // RTSP has its own socket time-out (for rtmp "timeout" would mean listening).
        if (scheme == "rtsp" || scheme == "rtsps") options.Set("timeout", timeoutUs);
    }
    const LiveTuning live = LiveTuningFor(args.input);
    if (live.live) {
        // Stream facts from the codec headers and a short look at the first
        // packets; no frame-rate estimation.
        options.Set("probesize", kLiveProbeBytes);
        options.Set("analyzeduration", live.analyzeUs);
        options.Set("fpsprobesize", 0LL);
        if (live.hls) {
            options.Set("live_start_index", static_cast<long long>(kHlsLiveStartIndex));
            options.Set("http_persistent", 1LL);
        }
    }
    const AVInputFormat* format = args.inputFormat.empty()
                                      ? (live.hls ? av_find_input_format("hls") : nullptr)
                                      : av_find_input_format(args.inputFormat.c_str());
    // avformat_open_input frees the context on failure.
    int r = avformat_open_input(&raw, args.input.c_str(), format, options.Address());
    if (r < 0) {
        if (stopRequested_.load()) return 0;
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] cannot open '%s': %s\n", args.input.c_str(),
               AvErrorText(r).c_str());
        openError_.store(r);
        return -1;
    }
    input_.reset(raw);
    r = avformat_find_stream_info(input_.get(), nullptr);
    if (stopRequested_.load()) return 0;
    if (r < 0 && input_->nb_streams == 0) {
        av_log(nullptr, AV_LOG_ERROR, "[MediaTool] no stream information in '%s'\n",
               args.input.c_str());
        openError_.store(AVERROR_INVALIDDATA);
        return -1;
    }
    inputPtr_.store(input_.get());
    return 0;
}

int MediaToolRun::ReadLoop() {
    PacketPtr packet = MakePacket();
    if (!packet) return -1;
    while (Active()) {
        if (seekRequested_.load()) ApplySeek();
        readStartedNs_.store(NowNs());
        int r = av_read_frame(input_.get(), packet.get());
        readStartedNs_.store(0);
        if (stopRequested_.load()) return 0;
        if (r == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (r < 0) {
            // End of file, a read error or a stall: the input has ended.
            if (r != AVERROR_EOF)
                av_log(nullptr, AV_LOG_WARNING, "[MediaTool] input ended: %s%s\n",
                       AvErrorText(r).c_str(), stalled_.load() ? " (stalled)" : "");
            stalled_.store(false);
            r = DrainAfterEnd();
            if (r == kResumeReading) continue;
            return r;
        }
        QueuePacket(*packet);
        output_.Write(packet.get());  // leaves the packet blank
        CheckRecordingEnded();
    }
    return 0;
}

int MediaToolRun::DrainAfterEnd() {
    if (output_.IsRecording()) output_.Finish();  // the recording is complete now
    CheckRecordingEnded();
    inputEnded_.store(true);
    while (Active()) {
        // Switched on after the end of input: what is left to play is in
        // the queues.
        if (output_.IsRecording()) RecordQueuedRest();
        if (seekRequested_.load()) {
            inputEnded_.store(false);
            return kResumeReading;
        }
        bool drained = true;
        for (QueueKind q : {QueueKind::Audio, QueueKind::Video}) {
            const PacketQueue& queue = Queue(q);
            if (!Ignored(q) && queue.Fed() && queue.Count() > kDrainLevel) drained = false;
        }
        if (drained) return AVERROR_EOF;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return stopRequested_.load() ? 0 : AVERROR_EOF;
}

void MediaToolRun::ApplySeek() {
    if (!seekRequested_.exchange(false)) return;
    const auto target = static_cast<int64_t>(seekTarget_.load());
    int r = av_seek_frame(input_.get(), -1, target, 0);
    if (r < 0)
        av_log(nullptr, AV_LOG_WARNING, "[MediaTool] seek to %lld failed: %s\n",
               static_cast<long long>(target), AvErrorText(r).c_str());
    audio_.Clear();
    video_.Clear();
    output_.Discontinuity();
    seekCount_.fetch_add(1);
}

void MediaToolRun::QueuePacket(const AVPacket& packet) {
    if (packet.stream_index < 0 || packet.stream_index >= static_cast<int>(input_->nb_streams))
        return;
    const AVMediaType type = input_->streams[packet.stream_index]->codecpar->codec_type;
    QueueKind kind;
    if (type == AVMEDIA_TYPE_VIDEO && videoEnabled_)
        kind = QueueKind::Video;
    else if (type == AVMEDIA_TYPE_AUDIO)
        kind = QueueKind::Audio;
    else
        return;
    PacketQueue& queue = Queue(kind);
    // Back-pressure: wait while the queue is full. A seek empties the queues
    // anyway, so a pending one ends the wait.
    const QueueKind otherKind = kind == QueueKind::Video ? QueueKind::Audio : QueueKind::Video;
    const PacketQueue& other = Queue(otherKind);
    while (!Ignored(kind) && Active() && !seekRequested_.load()) {
        // Above its byte budget a queue only grows while the other decoder
        // would starve (an input whose streams are far apart).
        const bool otherStarving = !Ignored(otherKind) && other.Count() == 0;
        const bool room = !queue.OverBytes() || otherStarving;
        if (room && queue.TryPush(packet)) {
            packetsQueued_.fetch_add(1);
            return;
        }
        if (room && !queue.Full()) return;  // no memory for the copy: drop it
        std::this_thread::sleep_for(kPushStep);
    }
}

AVPacket* MediaToolRun::PeekPacket(QueueKind q, int* generation) {
    if (!Active()) return nullptr;
    PacketQueue& queue = Queue(q);
    if (queue.Count() == 0 && !inputEnded_.load()) {
        const bool audio = q == QueueKind::Audio;
        // The start of a run takes its first video packet at once (a live
        // source shows its first picture as soon as it is decoded); sound
        // keeps its threshold (a ring started on a few packets runs dry),
        // and an underrun later waits until the threshold is back.
        const bool starting = !audio && !queue.Fed();
        const int threshold = starting ? 1 : audio ? kAudioThreshold : kVideoThreshold;
        const auto step = starting ? kStartStep : audio ? kAudioStep : kVideoStep;
        if (hooks_.onBufferingStarted) hooks_.onBufferingStarted();
        for (int count = queue.Count();
             count < threshold && !queue.OverBytes() && Active() && !inputEnded_.load();
             count = queue.Count()) {
            if (hooks_.onBufferingProgress)
                hooks_.onBufferingProgress(count * 100 / threshold, audio);
            std::this_thread::sleep_for(step);
        }
    }
    return queue.Head(generation);
}

void MediaToolRun::PopPacket(QueueKind q) {
    if (running_.load()) Queue(q).Pop();
}

void MediaToolRun::IgnoreQueue(QueueKind q) {
    (q == QueueKind::Audio ? ignoreAudio_ : ignoreVideo_).store(true);
}

void MediaToolRun::RequestSeek(float targetMicroseconds) {
    seekTarget_.store(targetMicroseconds);
    seekRequested_.store(true);
}

bool MediaToolRun::SetRecording(bool on) {
    if (!Active()) return output_.IsRecording();
    return output_.SetRecording(on);
}

void MediaToolRun::RequestStop() {
    stopRequested_.store(true);
}

int MediaToolRun::StopMediaTool() {
    RequestStop();
    return WaitFinished(std::chrono::milliseconds(500)) ? 1 : 0;
}

bool MediaToolRun::WaitFinished(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(finishMutex_);
    return finishCv_.wait_for(lock, timeout, [this] { return finished_.load(); });
}

void MediaToolRun::FinishOutput() {
    output_.Finish();
}

}  // namespace tvx
