// Small helpers shared by the libFuzzer harnesses: splitting one fuzz input
// into several values and writing it to a private scratch file.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::fuzz {

// The input as text.
inline std::string_view AsText(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Splits the input at every "\n--\n" line, so a seed can hold several values.
inline std::vector<std::string_view> SplitParts(std::string_view text, std::size_t maxParts = 16) {
    std::vector<std::string_view> parts;
    constexpr std::string_view kSeparator = "\n--\n";
    while (parts.size() + 1 < maxParts) {
        const std::size_t at = text.find(kSeparator);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + kSeparator.size());
    }
    parts.push_back(text);
    return parts;
}

// A scratch file of this process (tmpfs when there is one); removed by the
// destructor.
class ScratchFile {
public:
    explicit ScratchFile(const char* suffix = "") {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        path_ = std::string(dir) + "/tarvox-fuzz-" + std::to_string(getpid()) + suffix;
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool Write(std::string_view bytes) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (!f) return false;
        const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        return std::fclose(f) == 0 && ok;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tvx::fuzz
