// Mutated media through the media tool and the decoders. Each input is a
// media file (seeds: small mp4, MPEG-TS, FLV and Matroska files). The media
// tool stream-copies it into a recording (container chosen by the input's
// size), with the arguments the engine uses; then the file is demuxed and
// decoded, and pictures and sound go through the engine's converter and
// resampler.
#include <atomic>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "engine/audio/AudioResampler.h"
#include "engine/mediatool/MediaTool.h"
#include "engine/video/VideoConverter.h"
#include "fuzz/FuzzInput.h"

using namespace tvx;

namespace {

std::vector<std::string> ToolArgs(const std::string& in, const std::string& out, int format) {
    switch (format) {
        case 0:
            return {"ffmpeg",        "-i", in,    "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
                    "aac_adtstoasc", "-f", "mp4", "-y",      out};
        case 1:
            return {"ffmpeg",  "-i",   in,   "-acodec",  "copy", "-bsf:a", "aac_adtstoasc",
                    "-vcodec", "copy", "-f", "matroska", "-y",   out};
        case 2:
            return {"ffmpeg", "-i", in,    "-acodec", "copy", "-vcodec",
                    "copy",   "-f", "flv", "-y",      out};
        default:
            return {"ffmpeg",  "-i",   in,     "-acodec",          "copy",
                    "-vcodec", "copy", "-bsf", "h264_mp4toannexb", "-f",
                    "mpegts",  "-y",   out};
    }
}

struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct InputFree {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Demuxes and decodes up to a bounded number of packets of `path`.
void Decode(const std::string& path) {
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return;
    std::unique_ptr<AVFormatContext, InputFree> input(raw);
    input->probesize = 1 << 16;
    if (avformat_find_stream_info(input.get(), nullptr) < 0) return;

    std::vector<std::unique_ptr<AVCodecContext, CodecFree>> codecs(input->nb_streams);
    for (unsigned i = 0; i < input->nb_streams && i < 8; ++i) {
        const AVCodecParameters* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec) continue;
        std::unique_ptr<AVCodecContext, CodecFree> ctx(avcodec_alloc_context3(codec));
        if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0) continue;
        ctx->thread_count = 1;
        if (avcodec_open2(ctx.get(), codec, nullptr) < 0) continue;
        codecs[i] = std::move(ctx);
    }

    VideoConverter converter;
    BgraBuffer picture;
    AudioResampler resampler;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    auto drain = [&](AVCodecContext* ctx) {
        while (avcodec_receive_frame(ctx, frame.get()) >= 0) {
            if (ctx->codec_type == AVMEDIA_TYPE_VIDEO) {
                (void)converter.Convert(frame.get(), 64, 36, picture);
                (void)converter.ConvertCodedSize(frame.get(), picture);
            } else if (resampler.IsOpen() || resampler.Open(ctx)) {
                (void)resampler.Convert(frame.get());
            }
            av_frame_unref(frame.get());
        }
    };
    for (int n = 0; n < 300 && av_read_frame(input.get(), packet.get()) >= 0; ++n) {
        const int index = packet->stream_index;
        if (index >= 0 && static_cast<unsigned>(index) < codecs.size() && codecs[index]) {
            if (avcodec_send_packet(codecs[index].get(), packet.get()) >= 0)
                drain(codecs[index].get());
        }
        av_packet_unref(packet.get());
    }
    for (auto& ctx : codecs) {
        if (!ctx) continue;
        avcodec_send_packet(ctx.get(), nullptr);
        drain(ctx.get());
    }
    if (resampler.IsOpen()) (void)resampler.Flush();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile input("-media.in");
    static const fuzz::ScratchFile output("-media.out");
    if (!input.Write(fuzz::AsText(data, size))) return 0;

    // The media tool: reads everything and records it; nothing is decoded
    // from its queues (the engine's decoding threads are left out).
    std::shared_ptr<MediaToolRun> run;
    MediaToolHooks hooks;
    hooks.onInputOpened = [&run](AVFormatContext*) {
        run->IgnoreQueue(QueueKind::Audio);
        run->IgnoreQueue(QueueKind::Video);
    };
    run = std::make_shared<MediaToolRun>(std::move(hooks));
    run->SetRecordingAtStart(true);
    run->SetStallTimeout(std::chrono::milliseconds(250));  // a stuck input ends soon
    (void)run->Run(ToolArgs(input.path(), output.path(), static_cast<int>(size % 4)), true);
    run.reset();

    // The source and what the tool wrote, through the decoders.
    Decode(input.path());
    Decode(output.path());
    return 0;
}
