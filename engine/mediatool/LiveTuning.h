// LiveTuning: how the player's input of a live source is opened, so that a
// tune-in shows its first picture as early as the source allows.
//
// A live source (rtmp, rtsp, mms/mmsh, an HLS playlist over http) sends its
// codec headers first: the stream facts come from them and from a short
// look at the first packets (LiveTuning::analyzeUs of stream time,
// kLiveProbeBytes at most), with no frame-rate estimation. Packets read while
// probing are kept and decoded, so the probe overlaps the wait for the first
// key frame. The look ends as soon as every stream is known.
// RTSP, MMS and HLS announce their streams before the first packet; the look
// is a second long (kLiveAnalyzeUs). An rtmp reader learns of the video only
// from its first video packet, and a server sends a new reader the sound at
// once but the video only from the next key frame on: up to a whole key-frame
// interval (commonly 2 to 4 s) of sound comes first. A shorter look opened
// such a source without its video (played and recorded sound only), so rtmp
// is looked at for up to kRtmpAnalyzeUs; a sound-only rtmp source waits that
// long for its start.
// An HLS playlist starts at the live edge (the third segment from the end)
// over one persistent connection.
//
// Files and other sources keep the library's default probing. Only the
// player's input is tuned; the recording's argument vectors stay as they are.
//
// Pure functions; any thread.
#pragma once

#include <string>

namespace tvx {

constexpr long long kLiveProbeBytes = 512 * 1024;
constexpr long long kLiveAnalyzeUs = 1'000'000;
constexpr long long kRtmpAnalyzeUs = 5'000'000;
constexpr int kHlsLiveStartIndex = -3;

struct LiveTuning {
    bool live = false;        // a live source: the tuned probe applies
    bool hls = false;         // an HLS playlist
    long long analyzeUs = 0;  // the look at the first packets (live sources)
};

LiveTuning LiveTuningFor(const std::string& url);

}  // namespace tvx
