/*
 * Builds test media files on demand by running the ffmpeg command-line program, caches them in a
 * folder of the build tree, and offers two ffprobe-based readers for checking results. MediaFile
 * maps a Media value to a Recipe, which holds an output name and ffmpeg arguments. Several test
 * processes may ask for the same file at once, so a file lock serialises generation and a rename
 * publishes the finished file. Probe and LastAudioPacketSeconds run ffprobe, parse its JSON or CSV
 * output, and never touch the cache.
 */
#include "support/MediaFixtures.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "support/Process.h"

namespace tvx::test {
namespace {

// One cached file: its name inside the cache folder and the ffmpeg arguments that produce it.
// MediaFile places the arguments between its fixed options and a temporary output path.
struct Recipe {
    const char* name;
    std::vector<std::string> args;  // ffmpeg arguments after "-y", before the output
};

// Shared arguments for the audio and video recipes: a 320x240 25 fps test pattern and a 440 Hz
// tone as two lavfi inputs, encoded as H.264 with a keyframe every 25 frames (one per second) and
// stereo AAC. There is no duration here, so each user appends its own -t.
const std::vector<std::string> kAv = {
    "-f",      "lavfi",     "-i",       "testsrc2=size=320x240:rate=25",
    "-f",      "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
    "-ac",     "2",         "-c:v",     "libx264",
    "-preset", "ultrafast", "-pix_fmt", "yuv420p",
    "-g",      "25",        "-c:a",     "aac",
    "-b:a",    "96k"};

// Takes the first vector by value so it can append to its own copy and return it, leaving kAv
// unchanged.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every enumerator has its own case; the final return is reached only for a value outside the
// enumeration and gives a recipe with no name and no arguments.
Recipe RecipeFor(Media kind) {
    switch (kind) {
        case Media::Mp4:
            // +faststart moves the MP4 index to the front of the file, so a reader can start
            // before it has fetched the end.
            return {"av.mp4", Concat(kAv, {"-t", "6", "-movflags", "+faststart"})};
        case Media::Mkv:
            return {"av.mkv", Concat(kAv, {"-t", "6"})};
        case Media::Flv:
            return {"av.flv", Concat(kAv, {"-t", "6"})};
        case Media::Ts:
            return {"av.ts", Concat(kAv, {"-t", "6"})};
        case Media::Mp3:
            return {"tone.mp3",
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:a",
                     "libmp3lame", "-b:a", "64k"}};
        // -f adts forces the raw ADTS muxer, so the output is a bare AAC stream with no container
        // around it.
        case Media::Aac:
            return {"tone.aac",
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "6", "-c:a",
                     "aac", "-b:a", "64k", "-f", "adts"}};
        // One frame per 600 s for 10800 s gives 18 frames, each one a keyframe since -g is 1. With
        // 8 kHz mono silence at 8 kbps, the three-hour file stays small.
        case Media::Long:
            return {"long.mp4", {"-f",      "lavfi",     "-i",   "color=c=black:s=64x36:r=1/600",
                                 "-f",      "lavfi",     "-i",   "anullsrc=r=8000:cl=mono",
                                 "-t",      "10800",     "-c:v", "libx264",
                                 "-preset", "ultrafast", "-g",   "1",
                                 "-c:a",    "aac",       "-b:a", "8k"}};
        // -tune zerolatency and a 12-frame GOP (a keyframe about every 0.48 s at 25 fps) let a
        // publisher that loops this file give new readers a starting point quickly.
        case Media::LiveSource:
            return {"live.mp4",
                    {"-f",       "lavfi",     "-i",    "testsrc2=size=320x240:rate=25",
                     "-f",       "lavfi",     "-i",    "sine=frequency=440:sample_rate=44100",
                     "-ac",      "2",         "-c:v",  "libx264",
                     "-preset",  "ultrafast", "-tune", "zerolatency",
                     "-pix_fmt", "yuv420p",   "-g",    "12",
                     "-c:a",     "aac",       "-b:a",  "96k",
                     "-t",       "20"}};
        case Media::MonoTone48k:
            return {"mono48k.mp4",
                    {"-f",      "lavfi",     "-i",       "testsrc2=size=160x120:rate=25",
                     "-f",      "lavfi",     "-i",       "sine=frequency=1000:sample_rate=48000",
                     "-ac",     "1",         "-c:v",     "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p",
                     "-g",      "25",        "-c:a",     "aac",
                     "-b:a",    "96k",       "-t",       "4"}};
        // The flash and the beep share one window. drawbox is enabled while mod(t,1) < 0.1, and
        // the tone is muted (volume 0) while mod(t,1) >= 0.1, so both fall in the first 0.1 s of
        // each second. The commas inside the expressions are escaped so the filter parser does not
        // read them as filter separators.
        case Media::AvSync:
            return {"avsync.mp4",
                    {"-f",
                     "lavfi",
                     "-i",
                     "color=c=black:s=160x120:r=25,drawbox=x=0:y=0:w=160:h=120:color=white:t=fill:"
                     "enable='lt(mod(t\\,1)\\,0.1)'",
                     "-f",
                     "lavfi",
                     "-i",
                     "sine=frequency=1000:sample_rate=44100,volume=volume=0:enable='gte(mod(t\\,1)"
                     "\\,0.1)'",
                     "-ac",
                     "2",
                     "-c:v",
                     "libx264",
                     "-preset",
                     "ultrafast",
                     "-pix_fmt",
                     "yuv420p",
                     "-g",
                     "25",
                     "-c:a",
                     "aac",
                     "-b:a",
                     "128k",
                     "-t",
                     "10"}};
        case Media::VideoOnly:
            return {"video.mp4",
                    {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-c:v", "libx264",
                     "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "25", "-t", "6"}};
        case Media::PcmWav:
            return {"tone.wav",
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "4", "-c:a",
                     "pcm_s16le"}};
        case Media::Mp3Mono8k:
            return {"tone-8k.mp3",
                    {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000", "-ac", "1", "-t",
                     "4", "-c:a", "libmp3lame", "-b:a", "16k"}};
        case Media::SolidColour:
            return {"solid.mp4",
                    {"-f",        "lavfi",     "-i",       "color=c=0x28c878:s=320x240:r=25",
                     "-f",        "lavfi",     "-i",       "sine=frequency=440:sample_rate=44100",
                     "-ac",       "2",         "-c:v",     "libx264",
                     "-preset",   "ultrafast", "-pix_fmt", "yuv420p",
                     "-g",        "25",        "-c:a",     "aac",
                     "-b:a",      "96k",       "-t",       "20",
                     "-movflags", "+faststart"}};
    }
    return {"", {}};
}

// TARVOX_BINARY_DIR comes from the build. create_directories does nothing when the folder already
// exists, so repeated calls are harmless.
std::string CacheDir() {
    std::string dir = std::string(TARVOX_BINARY_DIR) + "/test-media";
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace

std::string MediaFile(Media kind) {
    Recipe recipe = RecipeFor(kind);
    std::string dir = CacheDir();
    std::string path = dir + "/" + recipe.name;
    // This fast path takes no lock: a file appears under its final name only through a complete
    // rename, so a readable file is already finished.
    if (::access(path.c_str(), R_OK) == 0) return path;

    // All recipes share one lock file, which is left in place; only its flock matters. If it
    // cannot be opened, nothing is generated and the result is empty.
    int lockFd = ::open((dir + "/.lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lockFd < 0) return {};
    ::flock(lockFd, LOCK_EX);
    // This check is repeated under the lock because another process may have produced the file
    // while this one waited in flock; in that case nothing is run.
    if (::access(path.c_str(), R_OK) != 0) {
        std::string ext = std::filesystem::path(path).extension().string();
        // The temporary name includes the PID so two processes never write to one file. It keeps
        // the final extension because ffmpeg picks the muxer from the output name when no -f is
        // given.
        std::string tmp = dir + "/.tmp-" + std::to_string(::getpid()) + ext;
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), recipe.args.begin(), recipe.args.end());
        argv.push_back(tmp);
        // Generation may take up to 300 s. On success the rename publishes the file in one step
        // within the same folder; on failure the partial output is removed.
        if (RunCommand(argv, nullptr, std::chrono::seconds(300)) == 0) {
            std::rename(tmp.c_str(), path.c_str());
        } else {
            std::remove(tmp.c_str());
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    // The result depends on whether the file exists now, so a caller still gets the path when
    // another process made it, even if this process's own attempt failed.
    return ::access(path.c_str(), R_OK) == 0 ? path : std::string();
}

ProbeInfo Probe(const std::string& pathOrUrl, int timeoutSeconds) {
    ProbeInfo info;
    std::string out;
    // -rw_timeout 10000000 is in microseconds and limits each network read or write to 10 s, while
    // timeoutSeconds bounds the whole command.
    int rc = RunCommand({"ffprobe", "-v", "error", "-rw_timeout", "10000000", "-print_format",
                         "json", "-show_format", "-show_streams", pathOrUrl},
                        &out, std::chrono::seconds(timeoutSeconds));
    // A failed command, output that is not a JSON object, or a document without streams all leave
    // ok false.
    if (rc != 0) return info;
    auto doc = QJsonDocument::fromJson(QByteArray::fromStdString(out));
    if (!doc.isObject()) return info;
    auto format = doc.object().value("format").toObject();
    info.formatName = format.value("format_name").toString().toStdString();
    // ffprobe prints duration as a JSON string, so it is read as a string and converted; a missing
    // value gives 0.
    info.durationSeconds = format.value("duration").toString().toDouble();
    for (const auto& s : doc.object().value("streams").toArray()) {
        info.codecs.push_back(s.toObject().value("codec_name").toString().toStdString());
        info.codecTypes.push_back(s.toObject().value("codec_type").toString().toStdString());
    }
    // ok means at least one stream was listed, whatever the format fields held.
    info.ok = !info.codecs.empty();
    return info;
}

double LastAudioPacketSeconds(const std::string& file) {
    std::string out;
    // Prints one dts_time per packet of the first audio stream, one bare value per line with no
    // labels.
    if (RunCommand({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                    "packet=dts_time", "-of", "csv=p=0", file},
                   &out) != 0)
        return -1.0;
    std::istringstream lines(out);
    double first = -1.0, last = -1.0;
    for (std::string line; std::getline(lines, line);) {
        // A line counts only if strtod parses a number at its start; end left at the start means
        // nothing was read.
        char* end = nullptr;
        const double seconds = std::strtod(line.c_str(), &end);
        if (end == line.c_str()) continue;  // "N/A"
        last = seconds;
        if (first < 0) first = last;
    }
    // For packets at 0.000 through 5.968, the result is 5.968, the start of the last packet
    // measured from the first. A failed command or no parsed line gives -1.
    return first < 0 ? -1.0 : last - first;
}

}  // namespace tvx::test
