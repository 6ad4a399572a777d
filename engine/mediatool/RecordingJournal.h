// RecordingJournal: the recording outputs in progress, kept in a small file,
// so that the start after a crash or a kill can tell the files that were
// never recorded (removed) from the ones that were (kept).
//
// Every media tool run creates its output file before it knows whether
// anything will be recorded, and removes it at its end when nothing was. A
// process that dies in between leaves the file behind. The journal lists each
// output from its creation to its end, marked once recording was switched on
// (before the first packet is written):
//
//   N <path>     created, nothing recorded yet
//   R <path>     recorded
//
// The file is rewritten in place at each change and locked (flock) for as
// long as its process keeps it open, so a second running instance never
// cleans up the outputs of the first.
//
// Threads: any; mutex_ guards entries_ and the file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvx {

class RecordingJournal {
public:
    // What opening the journal did with the previous holder's entries.
    struct Cleanup {
        std::vector<std::string> removed;  // never recorded: removed
        std::vector<std::string> kept;     // recorded (or not safe to remove): kept
    };

    // A file never recorded holds at most a container header; a larger file
    // listed as unrecorded is kept rather than removed.
    static constexpr long long kMaxUnrecordedBytes = 64 * 1024;

    // Opens (creating) the journal at `path` and locks it. Null when another
    // running process holds it or it cannot be opened. Otherwise the entries
    // left by the previous holder are settled (see Cleanup) and the journal
    // starts empty.
    static std::unique_ptr<RecordingJournal> Open(const std::string& path,
                                                  Cleanup* cleanup = nullptr);
    ~RecordingJournal();  // releases the lock; the file stays
    RecordingJournal(const RecordingJournal&) = delete;
    RecordingJournal& operator=(const RecordingJournal&) = delete;

    // The output file `output` now exists (nothing recorded).
    void Begin(const std::string& output);
    // Recording into `output` was switched on.
    void MarkRecorded(const std::string& output);
    // The output was finished: closed with its trailer, or removed.
    void End(const std::string& output);

    // The entries now listed, in the file's notation ("N path", "R path").
    std::vector<std::string> Entries() const;

private:
    explicit RecordingJournal(int fd) : fd_(fd) {}
    void WriteLocked();

    const int fd_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, bool>> entries_;  // path, recorded
};

// The process-wide journal that every recording output reports to. The
// application starts it once at start-up (which settles what an earlier run
// left behind); without it no journal is kept. Returns false, keeping none,
// when the journal is held by another running instance or cannot be opened.
bool StartRecordingJournal(const std::string& path, RecordingJournal::Cleanup* cleanup = nullptr);
// Ends the process-wide journal (outputs still open keep theirs until they end).
void StopRecordingJournal();
// The current process-wide journal, or null.
std::shared_ptr<RecordingJournal> CurrentRecordingJournal();

}  // namespace tvx
