// Choosing what a file request is answered with, before any byte is sent:
// which mounted folder a path falls under (whole path segments only), the
// file it names (never through a symbolic link, "..", or a name cut short
// by a control byte), its content type, and the one byte range a Range
// header asks for. Pure functions apart from the file system look-ups;
// reentrant.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::server {

// A folder served under a path: "/media" serves `root` as /media/<name>.
struct FileMount {
    std::string prefix;  // no trailing slash
    std::string root;
};

// An open file descriptor, closed with the object.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : fd_(other.Release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int Get() const { return fd_; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The mount `path` (percent-decoded, no query) falls under, with the rest of
// the path after "<prefix>/" in `sub`; nullptr when none does. "/media" and
// "/mediax/..." fall under no mount; "/media/" does (an empty name).
const FileMount* MountFor(const std::vector<FileMount>& mounts, std::string_view path,
                          std::string_view& sub);

// Opens `sub` (a name below `root`, '/'-separated) for reading: a regular
// file reached without a symbolic link, "." or ".." segment, or a control
// byte on the way. An invalid handle when it may not be served or is missing.
FileHandle OpenServable(const std::string& root, std::string_view sub, std::uint64_t& size);

// The content type for a file name, by its extension.
const char* ContentTypeFor(std::string_view name);

// The part of a file of `size` bytes a Range header asks for. Only one range
// is honoured ("a-b", "a-", "-n"); several ranges, other units or a header
// that does not parse give the whole file.
struct ByteRange {
    bool partial = false;        // 206 with Content-Range
    bool unsatisfiable = false;  // 416
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
ByteRange ChooseRange(std::string_view rangeHeader, std::uint64_t size);

}  // namespace tvx::server
