/*
 * Settles how a file request will be answered, in steps the caller runs in order. MountFor picks
 * the mount by matching a whole-segment prefix. OpenServable then walks the rest of the name one
 * directory at a time with openat, starting at the mount's root. ContentTypeFor maps the extension
 * to a type, and ChooseRange turns a single Range header into an offset and a length within the
 * file's size. FileHandle owns each descriptor opened on the walk, so every early return closes
 * what was opened.
 */
#include "server/FileAnswer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>

namespace tvx::server {

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Move assignment closes the descriptor already held before taking over the other one.
// Self-assignment does nothing, so a handle never closes its own descriptor.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

const FileMount* MountFor(const std::vector<FileMount>& mounts, std::string_view path,
                          std::string_view& sub) {
    // The first mount in vector order whose prefix matches wins. When one prefix lies under
    // another, the order in which the mounts were added decides.
    for (const FileMount& m : mounts) {
        if (path.size() > m.prefix.size() && path.compare(0, m.prefix.size(), m.prefix) == 0 &&
            path[m.prefix.size()] == '/') {
            sub = path.substr(m.prefix.size() + 1);
            return &m;
        }
    }
    return nullptr;
}

FileHandle OpenServable(const std::string& root, std::string_view sub, std::uint64_t& size) {
    // size is reset first, so a refused open never leaves a stale size behind.
    size = 0;
    for (char c : sub) {
        // A byte below 0x20 or DEL anywhere in the name refuses the whole name; a NUL would
        // otherwise cut short the C string handed to openat.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    }
    // Each segment is opened relative to the folder before it, without
    // following links, so nothing on the way can lead out of `root`.
    FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return {};
    std::size_t pos = 0;
    for (;;) {
        auto slash = sub.find('/', pos);
        bool last = slash == std::string_view::npos;
        std::string part(sub.substr(pos, last ? std::string_view::npos : slash - pos));
        // Empty segments are refused, so a leading, trailing or doubled '/' (e.g. "a//b" or "a/")
        // fails. An empty name, as under "/media/", fails the same way.
        if (part.empty() || part == "." || part == "..") return {};
        if (last) {
            FileHandle file(
                ::openat(dir.Get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st {};
            if (!file || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
            // Reads of a regular file do not block anyway; sendfile wants it plain.
            ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
            size = static_cast<std::uint64_t>(st.st_size);
            return file;
        }
        // Each directory is opened with O_NOFOLLOW, so a symbolic link at any step makes the open
        // fail instead of leading elsewhere.
        FileHandle next(
            ::openat(dir.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return {};
        // Move assignment closes the previous directory, so at most two descriptors are open at
        // once during the walk.
        dir = std::move(next);
        pos = slash + 1;
    }
}

const char* ContentTypeFor(std::string_view name) {
    static const std::pair<std::string_view, const char*> kTypes[] = {
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"m4a", "audio/mp4"},
        {"ts", "video/mp2t"},
        {"flv", "video/x-flv"},
        {"mkv", "video/x-matroska"},
        {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},
        {"aac", "audio/aac"},
        {"ogg", "audio/ogg"},
        {"m3u8", "application/vnd.apple.mpegurl"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"gif", "image/gif"},
        {"txt", "text/plain"},
        {"json", "application/json"},
    };
    auto dot = name.rfind('.');
    // Only a dot in the last segment counts. "dir.v/file" has a '/' after its last dot and gets
    // the default type.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) {
        return "application/octet-stream";
    }
    std::string ext(name.substr(dot + 1));
    // Extensions are compared without case, so "CLIP.MP4" gives "video/mp4".
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& [e, type] : kTypes) {
        if (e == ext) return type;
    }
    return "application/octet-stream";
}

namespace {

bool ParseNumber(std::string_view text, std::uint64_t& out) {
    // At most 19 digits always fits in 64 bits, so from_chars cannot overflow. A sign, spaces or
    // trailing characters make the parse fail.
    if (text.empty() || text.size() > 19) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

ByteRange ChooseRange(std::string_view header, std::uint64_t size) {
    // The answer for anything not honoured: not partial, offset 0, length size.
    ByteRange whole{false, false, 0, size};
    constexpr std::string_view kUnit = "bytes=";
    // The unit must be exactly "bytes=", followed by at least one more character.
    if (header.size() <= kUnit.size() || header.substr(0, kUnit.size()) != kUnit) return whole;
    std::string_view spec = header.substr(kUnit.size());
    while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
    while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
    // A request for several ranges gets the whole file, never a multipart answer.
    if (spec.find(',') != std::string_view::npos) return whole;
    auto dash = spec.find('-');
    if (dash == std::string_view::npos) return whole;
    std::string_view first = spec.substr(0, dash);
    std::string_view last = spec.substr(dash + 1);
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    ByteRange r;
    r.partial = true;
    if (first.empty()) {  // the last b bytes
        // For a size of 1000, "-300" gives offset 700 and length 300, while "-5000" is clipped to
        // offset 0 and length 1000. "-0", or any suffix range on an empty file, is a 416.
        if (!ParseNumber(last, b)) return whole;
        if (b == 0 || size == 0) {
            r.unsatisfiable = true;
            return r;
        }
        r.length = std::min(b, size);
        r.offset = size - r.length;
        return r;
    }
    if (!ParseNumber(first, a)) return whole;
    // An end before the start, such as "500-100", counts as unparsable and gives the whole file,
    // not a 416.
    if (!last.empty() && (!ParseNumber(last, b) || b < a)) return whole;
    // For a size of 1000, "1000-" or "2000-3000" is unsatisfiable; any "a-" range on an empty file
    // lands here as well.
    if (a >= size) {
        r.unsatisfiable = true;
        return r;
    }
    // An end past the file is clipped. For a size of 1000, "900-5000" gives offset 900 and length
    // 100, and "0-" gives the whole file as a 206.
    std::uint64_t end = last.empty() ? size - 1 : std::min(b, size - 1);
    r.offset = a;
    r.length = end - a + 1;
    return r;
}

}  // namespace tvx::server
