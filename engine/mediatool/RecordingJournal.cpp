/*
 * Keeps the journal file for one process. Open opens or creates the file without following links
 * and takes an exclusive non-blocking flock. It then settles the previous holder's lines and
 * rewrites the file as an empty list. Begin, MarkRecorded and End edit the in-memory entries and
 * rewrite the whole file under mutex_. A process-wide shared_ptr, swapped under its own mutex,
 * lets outputs that hold a reference keep using a journal after it is stopped.
 */
#include "engine/mediatool/RecordingJournal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace tvx {
namespace {

std::mutex gJournalMutex;
std::shared_ptr<RecordingJournal> gJournal;  // guarded by gJournalMutex

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Only what the recorder itself makes: an absolute path to a regular file
// (not a link) with a recording extension, no larger than a header.
bool SafeToRemove(const std::string& path) {
    // lstat rather than stat, so a symlink is rejected instead of its target being examined.
    if (path.empty() || path.front() != '/') return false;
    bool known = false;
    // A case-sensitive suffix match: "a.MP4" is not removed.
    for (const char* ext : {".mp4", ".mkv", ".flv", ".mpeg"}) known = known || EndsWith(path, ext);
    if (!known) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return st.st_size <= RecordingJournal::kMaxUnrecordedBytes;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    off_t at = 0;
    for (;;) {
        // Reads at an explicit offset, so the descriptor's file position does not matter; stops at
        // end of file or on error.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
        at += n;
        // The text read so far is still settled, even if its last line is cut.
        if (text.size() > 1024 * 1024) break;  // not a journal of ours
    }
    return text;
}

void Settle(const std::string& text, RecordingJournal::Cleanup* cleanup) {
    size_t start = 0;
    while (start < text.size()) {
        // A final line without a newline is still processed.
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // A line needs a tag letter, a space and at least one path character: "N /a" gives the
        // path "/a". Anything else is skipped.
        if (line.size() < 3 || line[1] != ' ') continue;
        const std::string path = line.substr(2);
        struct stat st {};
        // A path that no longer exists goes into neither the removed nor the kept list.
        if (::lstat(path.c_str(), &st) != 0) continue;  // already gone
        // Only an N entry that passes SafeToRemove and is unlinked counts as removed; R entries
        // and every other N entry are reported as kept.
        if (line[0] == 'N' && SafeToRemove(path) && ::unlink(path.c_str()) == 0) {
            std::fprintf(stderr, "[MediaTool] removed '%s', left unrecorded by an earlier run\n",
                         path.c_str());
            if (cleanup) cleanup->removed.push_back(path);
        } else {
            if (cleanup) cleanup->kept.push_back(path);
        }
    }
}

}  // namespace

std::unique_ptr<RecordingJournal> RecordingJournal::Open(const std::string& path,
                                                         Cleanup* cleanup) {
    // O_NOFOLLOW refuses a symlink at path; the 0600 mode applies only when the file is created.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "[MediaTool] cannot open the recording journal '%s'\n", path.c_str());
        return nullptr;
    }
    struct stat st {};
    // LOCK_NB makes a lock held by another process fail at once, returning null instead of
    // waiting; closing fd drops the descriptor.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Settling runs while holding the flock and before the in-memory list exists, so old entries
    // are never carried into the new run.
    Settle(ReadAll(fd), cleanup);
    std::unique_ptr<RecordingJournal> journal(new RecordingJournal(fd));
    std::lock_guard lock(journal->mutex_);
    // With no entries yet, this truncates the file, clearing the previous holder's lines. The
    // mutex is taken because WriteLocked expects it held.
    journal->WriteLocked();
    return journal;
}

RecordingJournal::~RecordingJournal() {
    ::close(fd_);  // also releases the lock
}

void RecordingJournal::Begin(const std::string& output) {
    // A newline would split the entry into two lines on the next read, so such outputs are not
    // listed at all.
    if (output.find('\n') != std::string::npos) return;  // cannot be listed
    std::lock_guard lock(mutex_);
    // Duplicates are allowed: End removes only the first matching entry, while MarkRecorded marks
    // them all.
    entries_.emplace_back(output, false);
    WriteLocked();
}

void RecordingJournal::MarkRecorded(const std::string& output) {
    std::lock_guard lock(mutex_);
    bool changed = false;
    for (auto& [path, recorded] : entries_) {
        if (path == output && !recorded) recorded = changed = true;
    }
    if (changed) WriteLocked();
}

void RecordingJournal::End(const std::string& output) {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const auto& entry) { return entry.first == output; });
    if (it == entries_.end()) return;
    entries_.erase(it);
    WriteLocked();
}

std::vector<std::string> RecordingJournal::Entries() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& [path, recorded] : entries_) lines.push_back((recorded ? "R " : "N ") + path);
    return lines;
}

void RecordingJournal::WriteLocked() {
    std::string text;
    for (const auto& [path, recorded] : entries_) {
        text += recorded ? "R " : "N ";
        text += path;
        text += '\n';
    }
    // In place: the lock belongs to this file.
    if (::ftruncate(fd_, 0) != 0) return;
    size_t done = 0;
    // Loops over short writes, advancing the file offset each time; a failed write leaves the
    // entries in memory, and the next change rewrites the whole file.
    while (done < text.size()) {
        const ssize_t n =
            ::pwrite(fd_, text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

bool StartRecordingJournal(const std::string& path, RecordingJournal::Cleanup* cleanup) {
    // Open runs before gJournalMutex is taken, so settling does not block CurrentRecordingJournal.
    // A failed open replaces any earlier journal with null.
    std::shared_ptr<RecordingJournal> journal = RecordingJournal::Open(path, cleanup);
    std::lock_guard lock(gJournalMutex);
    gJournal = std::move(journal);
    return gJournal != nullptr;
}

void StopRecordingJournal() {
    std::lock_guard lock(gJournalMutex);
    // Drops only the global reference; an output still holding the shared_ptr keeps the file open
    // and locked until it lets go.
    gJournal.reset();
}

std::shared_ptr<RecordingJournal> CurrentRecordingJournal() {
    std::lock_guard lock(gJournalMutex);
    return gJournal;
}

}  // namespace tvx
