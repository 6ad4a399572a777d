#include "engine/mediatool/RecordingOutput.h"

#include "engine/mediatool/RecordingJournal.h"

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/dict.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <filesystem>

namespace tvx {
namespace {

// A jump of the input's time line larger than this is a discontinuity (for
// inputs whose format allows jumps), as is any step back of more than 100 ms.
constexpr int64_t kDiscontinuityUs = 10 * AV_TIME_BASE;
constexpr int64_t kBackStepUs = AV_TIME_BASE / 10;

// A filter fits a stream when it handles its codec; the AAC header filter only
// when the stream is ADTS (no AudioSpecificConfig in the stream parameters).
bool FilterFits(const AVBitStreamFilter* filter, const AVCodecParameters* par) {
    if (filter->codec_ids) {
        bool listed = false;
        for (const AVCodecID* id = filter->codec_ids; *id != AV_CODEC_ID_NONE; ++id)
            listed = listed || *id == par->codec_id;
        if (!listed) return false;
    }
    if (std::string(filter->name) == "aac_adtstoasc") return par->extradata_size == 0;
    return true;
}

// The codec tag of a copied stream: kept when the muxer knows it for this
// codec or has no tag table, dropped otherwise (the muxer picks its own).
unsigned CopiedCodecTag(const AVOutputFormat* format, const AVCodecParameters* par) {
    unsigned tag = 0;
    if (!format->codec_tag || av_codec_get_id(format->codec_tag, par->codec_tag) == par->codec_id ||
        !av_codec_get_tag2(format->codec_tag, par->codec_id, &tag))
        return par->codec_tag;
    return 0;
}

}  // namespace

RecordingOutput::~RecordingOutput() = default;

bool RecordingOutput::Create(const Config& config, std::string* error) {
    std::lock_guard lock(mutex_);
    if (recorded_) {
        *error = "output '" + config_.path + "' was recorded already";
        return false;
    }
    DiscardLocked();
    config_ = config;
    AVFormatContext* raw = nullptr;
    const char* format = config.format.empty() ? nullptr : config.format.c_str();
    if (avformat_alloc_output_context2(&raw, nullptr, format, config.path.c_str()) < 0 || !raw) {
        *error = "no muxer for '" + config.path + "'";
        return false;
    }
    ctx_.reset(raw);
    if (ctx_->oformat->flags & AVFMT_NOFILE) return true;
    std::error_code ec;
    if (!config.overwrite && std::filesystem::exists(config.path, ec)) {
        *error = "output '" + config.path + "' exists";
        return false;
    }
    int r = avio_open2(&ctx_->pb, config.path.c_str(), AVIO_FLAG_WRITE, nullptr, nullptr);
    if (r < 0) {
        *error = "cannot create '" + config.path + "': " + AvErrorText(r);
        return false;
    }
    created_ = true;
    journal_ = CurrentRecordingJournal();
    if (journal_) journal_->Begin(config.path);
    return true;
}

void RecordingOutput::DiscardLocked() {
    ctx_.reset();
    if (created_) RemoveFile();
    if (journal_) journal_->End(config_.path);
    journal_.reset();
    input_ = nullptr;
    streams_.clear();
    map_.clear();
    leftOut_ = 0;
    created_ = headerWritten_ = recording_ = finished_ = false;
    writtenPackets_ = flushedPackets_ = flushedBytes_ = 0;
    writeError_ = 0;
    discardedEmpty_ = false;
    rebase_ = true;
    offsetUs_ = 0;
}

bool RecordingOutput::SetUpStream(AVStream* in, const std::vector<std::string>& filterNames,
                                  std::string* error) {
    OutStream os;
    os.inputIndex = in->index;
    os.in = in;
    const AVCodecParameters* par = in->codecpar;
    AVRational tb = in->time_base;
    for (const std::string& name : filterNames) {
        const AVBitStreamFilter* filter = av_bsf_get_by_name(name.c_str());
        if (!filter || !FilterFits(filter, par)) continue;
        AVBSFContext* raw = nullptr;
        if (av_bsf_alloc(filter, &raw) < 0) continue;
        BsfPtr bsf(raw);
        if (avcodec_parameters_copy(bsf->par_in, par) < 0) continue;
        bsf->time_base_in = tb;
        if (av_bsf_init(bsf.get()) < 0) {
            av_log(nullptr, AV_LOG_WARNING, "[MediaTool] filter %s does not fit stream %d\n",
                   name.c_str(), in->index);
            continue;
        }
        par = bsf->par_out;
        tb = bsf->time_base_out;
        os.filters.push_back(std::move(bsf));
    }
    os.out = avformat_new_stream(ctx_.get(), nullptr);
    if (!os.out || avcodec_parameters_copy(os.out->codecpar, par) < 0) {
        *error = "cannot add an output stream";
        return false;
    }
    os.out->codecpar->codec_tag = CopiedCodecTag(ctx_->oformat, par);
    os.out->time_base = tb;
    os.out->avg_frame_rate = in->avg_frame_rate;
    os.out->r_frame_rate = in->r_frame_rate;
    os.out->sample_aspect_ratio = in->sample_aspect_ratio;
    os.out->disposition = in->disposition;
    av_dict_copy(&os.out->metadata, in->metadata, 0);
    map_[in->index] = static_cast<int>(streams_.size());
    streams_.push_back(std::move(os));
    return true;
}

bool RecordingOutput::Start(AVFormatContext* input, std::string* error) {
    std::lock_guard lock(mutex_);
    if (!ctx_ || finished_) {
        *error = "output not created";
        return false;
    }
    input_ = input;
    discontinuousInput_ = input->iformat && (input->iformat->flags & AVFMT_TS_DISCONT);
    map_.assign(input->nb_streams, -1);
    for (AVMediaType type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        int best = av_find_best_stream(input, type, -1, -1, nullptr, 0);
        if (best < 0) continue;
        AVStream* in = input->streams[best];
        // A stream the muxer cannot hold is left out rather than failing the run.
        if (avformat_query_codec(ctx_->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) ==
            0) {
            av_log(nullptr, AV_LOG_ERROR, "[MediaTool] %s cannot hold stream %d (%s)\n",
                   ctx_->oformat->name, best, avcodec_get_name(in->codecpar->codec_id));
            ++leftOut_;
            continue;
        }
        const auto& names =
            type == AVMEDIA_TYPE_VIDEO ? config_.videoFilters : config_.audioFilters;
        if (!SetUpStream(in, names, error)) return false;
    }
    if (streams_.empty()) {
        *error = "no stream to record";
        return false;
    }
    hasVideo_ = std::any_of(streams_.begin(), streams_.end(), [](const OutStream& os) {
        return os.out->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
    });
    lastFlushUs_ = AV_NOPTS_VALUE;
    // MP4 is written fragmented: an empty index up front and a fragment at
    // each key frame (each second for sound only), so a crash or a kill
    // leaves a file that plays up to the last fragment. The other containers
    // are readable up to their last written packet as they are.
    AVDictionary* options = nullptr;
    const std::string muxer = ctx_->oformat->name;
    if (muxer == "mp4" || muxer == "mov") {
        av_dict_set(&options, "movflags",
                    hasVideo_ ? "frag_keyframe+empty_moov+default_base_moof"
                              : "empty_moov+default_base_moof",
                    0);
        if (!hasVideo_) av_dict_set(&options, "frag_duration", "1000000", 0);
    }
    int r = avformat_write_header(ctx_.get(), &options);
    av_dict_free(&options);
    if (r < 0) {
        *error = std::string("cannot write the header: ") + AvErrorText(r);
        return false;
    }
    headerWritten_ = true;
    if (ctx_->pb) {
        avio_flush(ctx_->pb);
        if (ctx_->pb->error < 0) {
            *error = std::string("cannot write the header: ") + AvErrorText(ctx_->pb->error);
            return false;
        }
        flushedBytes_ = avio_tell(ctx_->pb);
    }
    return true;
}

bool RecordingOutput::SetRecording(bool on) {
    std::lock_guard lock(mutex_);
    if (!headerWritten_ || finished_) return recording_ = false;
    if (on && !recording_) {
        for (auto& os : streams_) os.started = false;
        // Listed as recorded before the first packet reaches the file.
        if (!recorded_ && journal_) journal_->MarkRecorded(config_.path);
        recorded_ = true;
    }
    recording_ = on;
    return recording_;
}

void RecordingOutput::Discontinuity() {
    std::lock_guard lock(mutex_);
    rebase_ = true;
    for (auto& os : streams_) {
        os.started = false;
        os.nextOutUs = AV_NOPTS_VALUE;
    }
}

void RecordingOutput::Write(AVPacket* packet) {
    std::lock_guard lock(mutex_);
    const int index = packet->stream_index;
    if (recording_ && !finished_ && headerWritten_ && index >= 0 &&
        index < static_cast<int>(map_.size()) && map_[index] >= 0)
        WriteLocked(streams_[map_[index]], packet);
    av_packet_unref(packet);
}

void RecordingOutput::WriteLocked(OutStream& os, AVPacket* packet) {
    if (!os.started) {
        if (!(packet->flags & AV_PKT_FLAG_KEY)) return;
        os.started = true;
    }
    const AVRational tb = os.in->time_base;
    if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
    if (packet->dts == AV_NOPTS_VALUE) return;  // nothing to place it by
    const int64_t dtsUs = av_rescale_q(packet->dts, tb, AV_TIME_BASE_Q);
    const int64_t durationUs =
        packet->duration > 0 ? av_rescale_q(packet->duration, tb, AV_TIME_BASE_Q) : 0;

    int64_t lastEndUs = AV_NOPTS_VALUE;
    for (const auto& other : streams_) lastEndUs = std::max(lastEndUs, other.lastEndUs);
    if (rebase_) {
        if (lastEndUs == AV_NOPTS_VALUE) {
            // The first packet of the file: its presentation time becomes zero.
            const int64_t startUs = packet->pts != AV_NOPTS_VALUE
                                        ? av_rescale_q(packet->pts, tb, AV_TIME_BASE_Q)
                                        : dtsUs;
            offsetUs_ = startUs;
        } else {
            // After a jump: continue right after what was written.
            offsetUs_ = dtsUs - lastEndUs;
        }
        rebase_ = false;
    } else if (discontinuousInput_ && os.nextOutUs != AV_NOPTS_VALUE) {
        // Compared on the output's time line, so that a jump one stream has
        // already corrected for is not corrected again by the next stream.
        const int64_t delta = dtsUs - offsetUs_ - os.nextOutUs;
        if (delta > kDiscontinuityUs || delta < -kBackStepUs) offsetUs_ += delta;
    }
    os.nextOutUs = dtsUs - offsetUs_ + durationUs;
    os.lastEndUs = std::max(os.lastEndUs, os.nextOutUs);

    const int64_t offset = av_rescale_q(offsetUs_, AV_TIME_BASE_Q, tb);
    packet->dts -= offset;
    if (packet->pts != AV_NOPTS_VALUE) packet->pts -= offset;

    FilterLocked(os, 0, packet);
}

void RecordingOutput::FilterLocked(OutStream& os, size_t stage, AVPacket* packet) {
    if (stage == os.filters.size()) {
        if (packet) MuxLocked(os, packet);
        return;
    }
    AVBSFContext* filter = os.filters[stage].get();
    if (av_bsf_send_packet(filter, packet) < 0) {
        if (packet) av_packet_unref(packet);
        return;
    }
    for (;;) {
        PacketPtr out = MakePacket();
        if (!out || av_bsf_receive_packet(filter, out.get()) < 0) break;
        FilterLocked(os, stage + 1, out.get());
    }
    if (!packet) FilterLocked(os, stage + 1, nullptr);  // pass the end on
}

void RecordingOutput::MuxLocked(OutStream& os, AVPacket* packet) {
    if (!ctx_ || finished_) {  // a write failed while a filter still gave packets
        av_packet_unref(packet);
        return;
    }
    const AVRational from =
        os.filters.empty() ? os.in->time_base : os.filters.back()->time_base_out;
    av_packet_rescale_ts(packet, from, os.out->time_base);
    packet->stream_index = os.out->index;
    packet->pos = -1;
    const int flags = ctx_->oformat->flags;
    if (!(flags & AVFMT_NOTIMESTAMPS) && packet->dts != AV_NOPTS_VALUE) {
        if (packet->pts != AV_NOPTS_VALUE && packet->dts > packet->pts) {
            // Broken stamps: take the median of pts, dts and the next free dts.
            if (os.lastMuxDts == AV_NOPTS_VALUE) {
                packet->dts = packet->pts;
            } else {
                const int64_t next = os.lastMuxDts + 1;
                const int64_t lo = std::min({packet->pts, packet->dts, next});
                const int64_t hi = std::max({packet->pts, packet->dts, next});
                packet->pts = packet->dts = packet->pts + packet->dts + next - lo - hi;
            }
        }
        if (os.lastMuxDts != AV_NOPTS_VALUE) {
            const int64_t min = os.lastMuxDts + !(flags & AVFMT_TS_NONSTRICT);
            if (packet->dts < min) {
                if (packet->pts != AV_NOPTS_VALUE && packet->pts >= packet->dts)
                    packet->pts = std::max(packet->pts, min);
                packet->dts = min;
            }
        }
        os.lastMuxDts = packet->dts;
    }
    // What came before a key frame (or a second of sound) goes to the file
    // now, not when the muxer's buffers fill: a crash loses at most that.
    if (os.out->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (packet->flags & AV_PKT_FLAG_KEY)) {
        FlushToFileLocked();
    } else if (!hasVideo_ && packet->dts != AV_NOPTS_VALUE) {
        const int64_t us = av_rescale_q(packet->dts, os.out->time_base, AV_TIME_BASE_Q);
        if (lastFlushUs_ == AV_NOPTS_VALUE || us - lastFlushUs_ >= AV_TIME_BASE) {
            if (lastFlushUs_ != AV_NOPTS_VALUE) FlushToFileLocked();
            lastFlushUs_ = us;
        }
    }
    if (!ctx_) {  // the flush failed
        av_packet_unref(packet);
        return;
    }
    int r = av_interleaved_write_frame(ctx_.get(), packet);
    av_packet_unref(packet);
    if (ctx_->pb && ctx_->pb->error < 0) {
        FailLocked(ctx_->pb->error);
        return;
    }
    if (r < 0)
        av_log(nullptr, AV_LOG_WARNING, "[MediaTool] write failed: %s\n", AvErrorText(r).c_str());
    else
        ++writtenPackets_;
}

void RecordingOutput::FlushToFileLocked() {
    if (ctx_->oformat->flags & AVFMT_ALLOW_FLUSH) av_write_frame(ctx_.get(), nullptr);
    if (!ctx_->pb) return;
    avio_flush(ctx_->pb);
    if (ctx_->pb->error < 0) {
        FailLocked(ctx_->pb->error);
        return;
    }
    flushedBytes_ = avio_tell(ctx_->pb);
    flushedPackets_ = writtenPackets_;
}

void RecordingOutput::FailLocked(int error) {
    writeError_ = error;
    av_log(nullptr, AV_LOG_ERROR, "[MediaTool] recording to '%s' stopped: %s\n",
           config_.path.c_str(), AvErrorText(error).c_str());
    // What the file took only in part is cut off below; what was never
    // flushed counts as not written.
    writtenPackets_ = flushedPackets_;
    FinishLocked(/*trailer=*/false);
}

void RecordingOutput::FlushFiltersLocked() {
    for (auto& os : streams_)
        if (!os.filters.empty() && os.started) FilterLocked(os, 0, nullptr);
}

void RecordingOutput::Finish() {
    std::lock_guard lock(mutex_);
    FinishLocked(/*trailer=*/true);
}

void RecordingOutput::FinishLocked(bool trailer) {
    if (finished_) return;
    if (trailer && ctx_ && headerWritten_ && recorded_) {
        FlushFiltersLocked();
        if (finished_) return;  // the filters' last packets met a write error
        int r = av_write_trailer(ctx_.get());
        if (ctx_->pb && ctx_->pb->error < 0) {
            writeError_ = ctx_->pb->error;
            writtenPackets_ = flushedPackets_;
            av_log(nullptr, AV_LOG_ERROR, "[MediaTool] recording to '%s' ended: %s\n",
                   config_.path.c_str(), AvErrorText(writeError_).c_str());
        } else if (r < 0) {
            av_log(nullptr, AV_LOG_WARNING, "[MediaTool] trailer failed: %s\n",
                   AvErrorText(r).c_str());
        }
    }
    finished_ = true;
    recording_ = false;
    ctx_.reset();
    // Recorded, but not one packet reached the file (switched on after the
    // last key frame, or a full disk at once): a header alone plays nothing.
    discardedEmpty_ = recorded_ && writtenPackets_ == 0;
    if (created_ && (!recorded_ || discardedEmpty_)) {
        RemoveFile();
    } else if (created_ && writeError_ != 0) {
        // A full disk takes the end of a fragment or a cluster only in part:
        // the file ends at its last complete flush instead, where a reader
        // finds whole packets up to the end.
        std::error_code ec;
        std::filesystem::resize_file(config_.path, static_cast<uintmax_t>(flushedBytes_), ec);
    }
    if (journal_) journal_->End(config_.path);
    journal_.reset();
}

void RecordingOutput::RemoveFile() {
    std::error_code ec;
    std::filesystem::remove(config_.path, ec);
}

bool RecordingOutput::IsRecording() const {
    std::lock_guard lock(mutex_);
    return recording_;
}

bool RecordingOutput::WasRecorded() const {
    std::lock_guard lock(mutex_);
    return recorded_;
}

int RecordingOutput::StreamsLeftOut() const {
    std::lock_guard lock(mutex_);
    return leftOut_;
}

std::string RecordingOutput::OpenPath() const {
    std::lock_guard lock(mutex_);
    return created_ && !finished_ ? config_.path : std::string();
}

int RecordingOutput::WriteError() const {
    std::lock_guard lock(mutex_);
    return writeError_;
}

bool RecordingOutput::DiscardedEmpty() const {
    std::lock_guard lock(mutex_);
    return discardedEmpty_;
}

std::string RecordingOutput::Path() const {
    std::lock_guard lock(mutex_);
    return config_.path;
}

bool RecordingOutput::IsFinished() const {
    std::lock_guard lock(mutex_);
    return finished_;
}

}  // namespace tvx
