// The preference record (the settings text "preference") that the
// Preferences dialog edits. Plain data; any thread.
#pragma once

#include <string>

namespace tvx {

struct PreferenceRecord {
    bool autoLogin = true;              // "auto_login": sign in with the stored account
    bool disableVideo = false;          // "disable_video": audio only
    int timeout = 120;                  // "timeout": connection timeout, seconds
    bool useHardware = false;           // "use_hardware": hardware video decoding
    std::string outputDir;              // "output_dir": recordings folder, UTF-8
    std::string recordFormat = ".mp4";  // "record_format": .mp4 .mkv .flv .mpeg
};

// The record with every default; "output_dir" is DefaultRecordFolder().
PreferenceRecord DefaultPreferences();

// Documents + "/QNB/Tarvox", UTF-8.
std::string DefaultRecordFolder();

// Lenient read: parses `text` as JSON (comments allowed); when that fails or
// the text is not an object, `record` stays as it is; otherwise each key is
// read with its current value as the fallback (flags as booleans, so 0 and 1
// work; a value of the wrong type keeps the current one). Returns true when
// the text parsed.
bool LoadPreferences(const std::string& text, PreferenceRecord& record);

// Compact JSON, keys in alphabetical order, flags as 0/1, a trailing line
// feed: {"auto_login":1,"disable_video":0,...}\n
std::string SavePreferences(const PreferenceRecord& record);

}  // namespace tvx
