// Media generated at test time with the ffmpeg command-line program
// (lavfi testsrc2 + sine, x264 ultrafast, short GOP). Files are cached in
// <build>/test-media and shared by every test process (generation is
// serialised with a file lock and published by rename). Any thread.
#pragma once

#include <string>
#include <vector>

namespace tvx::test {

enum class Media {
    Mp4,          // 320x240 25 fps H.264 + 44.1 kHz stereo AAC, 6 s, GOP 25
    Mkv,          // the same streams in Matroska
    Flv,          // the same streams in FLV
    Ts,           // the same streams in MPEG-TS
    Mp3,          // 6 s 440 Hz tone, MP3, audio only
    Aac,          // 6 s 440 Hz tone, ADTS AAC, audio only
    Long,         // 3 h: 64x36 at one frame per 600 s + 8 kbps silence (treated as live)
    LiveSource,   // 320x240 25 fps H.264 + AAC, 20 s, GOP 12: looped by publishers
    MonoTone48k,  // 160x120 video + 1 kHz mono 48 kHz AAC tone, 4 s
    AvSync,       // 160x120 black with a white flash for 0.1 s each second, and a 1 kHz
                  // beep for the same 0.1 s; 10 s
    VideoOnly,    // 320x240 25 fps H.264, 6 s, no audio
    PcmWav,       // 4 s 440 Hz tone, 16-bit PCM .wav (mp4 cannot hold it)
    Mp3Mono8k,    // 4 s 440 Hz tone, MP3 at 8 kHz mono (mp4 refuses the rate)
    SolidColour,  // 320x240 (4:3) 25 fps H.264, one colour (RGB 40,200,120 = kSolidColourRgb)
                  // all over, + 44.1 kHz stereo AAC tone, 20 s, GOP 25
};

// The colour of Media::SolidColour as 0xRRGGBB (after H.264 and the BGRA
// conversion, expect a few units of difference per channel).
constexpr unsigned kSolidColourRgb = 0x28c878;

// Path of the generated file; generates it on first use. Empty on failure.
std::string MediaFile(Media kind);

// What ffprobe says about a file or address.
struct ProbeInfo {
    bool ok = false;
    std::string formatName;
    double durationSeconds = 0;
    std::vector<std::string> codecs;      // codec_name of each stream, in stream order
    std::vector<std::string> codecTypes;  // "video" / "audio"
};
ProbeInfo Probe(const std::string& pathOrUrl, int timeoutSeconds = 30);

// Where the last packet of a file's first audio stream starts, in seconds
// from its first one: the engine's position once every packet was decoded.
// Negative when ffprobe cannot tell.
double LastAudioPacketSeconds(const std::string& file);

}  // namespace tvx::test
