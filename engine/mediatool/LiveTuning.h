// LiveTuning: how the player's input of a live source is opened, so that a
// tune-in shows its first picture as early as the source allows.
//
// A live source (rtmp, rtsp, mms/mmsh, an HLS playlist over http) sends its
// codec headers first: the stream facts come from them and from a short
// look at the first packets (kLiveAnalyzeUs of stream time, kLiveProbeBytes
// at most), with no frame-rate estimation. Packets read while probing are
// kept and decoded, so the probe overlaps the wait for the first key frame.
// The look is a second long: an rtmp reader may get a second of sound
// before the first video packet, and a shorter probe then opened the source
// without its video (played and recorded sound only).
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
constexpr int kHlsLiveStartIndex = -3;

struct LiveTuning {
    bool live = false;  // a live source: the tuned probe applies
    bool hls = false;   // an HLS playlist
};

LiveTuning LiveTuningFor(const std::string& url);

}  // namespace tvx
