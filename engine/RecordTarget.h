// Recording file rules shared by the stream thread and the recordings list:
// the container table (record-format setting -> container, muxer, extension),
// the file path rule and the media tool's argument vectors. Pure functions,
// callable from any thread.
#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace tvx {

enum RecordContainer : int {
    kContainerFlv = 0,
    kContainerMpegTs = 1,
    kContainerMp4 = 2,
    kContainerMatroska = 3,
};

struct RecordTarget {
    int container = kContainerMp4;
    std::string muxer;      // "flv", "mpegts", "mp4", "matroska"
    std::string extension;  // ".flv", ".mpeg", ".mp4", ".mkv"
};

// Exact, case-sensitive match of ".mkv", ".flv" and ".mpeg"; anything else is mp4.
RecordTarget RecordTargetFor(const std::string& recordFormat);

// directory + "/" + base name with every ':' replaced by '_' + extension.
// A trailing '/' of the directory is not doubled.
std::string RecordFilePath(const std::string& directory, const std::string& baseName,
                           const std::string& extension);

// The stream-copy argument vector for one media tool run ("ffmpeg" first).
std::vector<std::string> MediaToolArguments(int container, const std::string& url,
                                            const std::string& outputPath);

// The recording base name made from a local time: "%Y_%m_%d_%X" (C locale,
// so %X reads HH:MM:SS; the path rule turns ':' into '_').
std::string TimeBaseName(std::time_t when);

}  // namespace tvx
