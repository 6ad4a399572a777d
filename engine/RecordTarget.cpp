/*
 * Maps the record-format setting to a container id, muxer name and extension, builds the recording
 * path, the ffmpeg stream-copy argument vector for each container, and a base name from local
 * time. The extension from RecordTargetFor goes to RecordFilePath and its container id to
 * MediaToolArguments. TimeBaseName's colons become underscores in RecordFilePath.
 */
#include "engine/RecordTarget.h"

#include <algorithm>

namespace tvx {

RecordTarget RecordTargetFor(const std::string& recordFormat) {
    if (recordFormat == ".mkv") return {kContainerMatroska, "matroska", ".mkv"};
    if (recordFormat == ".flv") return {kContainerFlv, "flv", ".flv"};
    if (recordFormat == ".mpeg") return {kContainerMpegTs, "mpegts", ".mpeg"};
    return {kContainerMp4, "mp4", ".mp4"};
}

std::string RecordFilePath(const std::string& directory, const std::string& baseName,
                           const std::string& extension) {
    std::string name = baseName;
    // Example: directory "/rec", base "a:b", extension ".mp4" gives "/rec/a_b.mp4".
    std::replace(name.begin(), name.end(), ':', '_');
    std::string path = directory;
    // An empty directory becomes "/", so the file lands at the root.
    if (path.empty() || path.back() != '/') path += '/';
    return path + name + extension;
}

std::vector<std::string> MediaToolArguments(int container, const std::string& url,
                                            const std::string& outputPath) {
    switch (container) {
        case kContainerFlv:
            // rfind at position 0 is a prefix test, so only sources starting with "http:" get the
            // AAC bitstream filter in FLV.
            if (url.rfind("http:", 0) == 0) {
                return {"ffmpeg",  "-i",   url,       "-acodec",       "copy",
                        "-vcodec", "copy", "-bsf:a",  "aac_adtstoasc", "-f",
                        "flv",     "-y",   outputPath};
            }
            return {"ffmpeg", "-i", url,   "-acodec", "copy",    "-vcodec",
                    "copy",   "-f", "flv", "-y",      outputPath};
        case kContainerMpegTs:
            // MPEG-TS needs H.264 in Annex B form, which h264_mp4toannexb produces.
            return {"ffmpeg",  "-i",   url,       "-acodec",          "copy",
                    "-vcodec", "copy", "-bsf",    "h264_mp4toannexb", "-f",
                    "mpegts",  "-y",   outputPath};
        case kContainerMatroska:
            return {"ffmpeg",  "-i",   url,  "-acodec",  "copy", "-bsf:a",  "aac_adtstoasc",
                    "-vcodec", "copy", "-f", "matroska", "-y",   outputPath};
        case kContainerMp4:
        // Any unlisted container value gets the mp4 arguments.
        default:
            return {"ffmpeg",        "-i", url,   "-acodec", "copy",    "-vcodec", "copy", "-bsf:a",
                    "aac_adtstoasc", "-f", "mp4", "-y",      outputPath};
    }
}

std::string TimeBaseName(std::time_t when) {
    std::tm local{};
    // localtime_r fills the caller's struct, so concurrent callers do not share a buffer.
    localtime_r(&when, &local);
    char buf[64];
    // strftime returns 0 when the text does not fit, which would give an empty name; 64 bytes
    // holds this format.
    std::size_t n = std::strftime(buf, sizeof buf, "%Y_%m_%d_%H:%M:%S", &local);
    return std::string(buf, n);
}

}  // namespace tvx
