/*
 * Classifies a source URL for the player's input probing, from its scheme, compared without regard
 * to case, and for http(s) from its path ending. Rtmp variants get the long look, RTSP and MMS the
 * one-second look, and .m3u8 or .m3u playlists over http(s) are also marked HLS.
 */
#include "engine/mediatool/LiveTuning.h"

#include <algorithm>
#include <cctype>

namespace tvx {
namespace {

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

LiveTuning LiveTuningFor(const std::string& url) {
    LiveTuning t;
    const auto colon = url.find("://");
    // Without "://" the result stays the default: not live, analyzeUs 0.
    if (colon == std::string::npos) return t;
    const std::string scheme = Lower(url.substr(0, colon));
    if (scheme == "rtmp" || scheme == "rtmps" || scheme == "rtmpt" || scheme == "rtmpe") {
        t.live = true;
        t.analyzeUs = kRtmpAnalyzeUs;
        return t;
    }
    if (scheme == "rtsp" || scheme == "rtsps" || scheme == "mms" || scheme == "mmsh" ||
        scheme == "mmst") {
        t.live = true;
        t.analyzeUs = kLiveAnalyzeUs;
        return t;
    }
    if (scheme == "http" || scheme == "https") {
        // The path without query or fragment ends in .m3u8 (or .m3u).
        std::string path = url.substr(colon + 3);
        path = Lower(path.substr(0, path.find_first_of("?#")));
        auto endsWith = [&](const std::string& tail) {
            return path.size() >= tail.size() &&
                   path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
        };
        if (endsWith(".m3u8") || endsWith(".m3u")) {
            t.live = t.hls = true;
            t.analyzeUs = kLiveAnalyzeUs;
        }
    }
    // Any other scheme, or http without a playlist ending, keeps the library's default probing.
    return t;
}

}  // namespace tvx
