// Downloads one program update to a file and verifies it, on a thread of its
// own.
//
// The transfer: libcurl, TLS peer and host verified against the system CA
// store, http and https only (redirects too), no overall time-out but a
// low-speed limit (an idle or crawling transfer fails), and only a 2xx answer
// counts: the body of any other status is never written.
//
// Size: a body larger than `maxBytes`, or than the length the server
// announced, or than the folder's free space (less a reserve) is refused
// as soon as it shows: an endless body never fills the disk. An empty body is
// never an update.
//
// The file: the body goes to "<folder>/<name>.part", created afresh with mode
// 0600 (an old one is removed first; never through a symbolic link), and is
// hashed while it is written. At the end it is synced and closed; its SHA-256
// must equal the expected one, and only then is it renamed to
// "<folder>/<name>". On any failure, and on cancel, neither file is left.
// The file is never made executable.
//
// Cancel: an atomic flag read by libcurl's progress and write callbacks and
// by the thread before it renames and before it reports success; Cancel also
// wakes the transfer's poll, so it stops within a few milliseconds.
//
// Threads: construct, Start, Cancel and destroy on the thread that owns
// `receiver` (the UI thread), which must outlive this object. The callbacks
// run on that thread as queued calls, never on the download thread, and never
// after Cancel or the receiver's end.
// The destructor cancels and joins the download thread.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

class QObject;

typedef void CURLM;

namespace tvx {

struct UpdateDownload {
    std::string url;
    std::string folder;    // existing folder the file goes to
    std::string fileName;  // see UpdateFileName
    std::string sha256;    // the expected digest, 64 hexadecimal digits
    std::string userAgent;
    long lowSpeedBytes = 512;   // fail when slower than this ...
    long lowSpeedSeconds = 60;  // ... for this long
    long connectSeconds = 30;
    std::int64_t maxBytes = std::int64_t{1} << 30;  // no installer is larger
    // What the download leaves free in the folder's file system at least.
    std::int64_t reserveBytes = std::int64_t{64} << 20;
};

enum class UpdateOutcome {
    Verified,        // the file is in place and matches the digest
    Cancelled,       // Cancel was called first
    NoDigest,        // no usable expected digest: nothing was downloaded
    FileError,       // the file could not be created, written or renamed
    TransferFailed,  // the connection failed, was refused or stalled
    HttpError,       // the server answered with a status other than 2xx
    DigestMismatch,  // the body arrived but is not the expected file
};

struct UpdateResult {
    UpdateOutcome outcome = UpdateOutcome::Cancelled;
    std::string path;  // the verified file (Verified only)
    long status = 0;   // the HTTP status, when one was received
    std::string error;
};

// The last path segment of `url` (query and fragment dropped) with every
// character but letters, digits, '.', '-' and '_' replaced by '_' and leading
// dots removed; "TVXUPDATE" when nothing is left. At most 100 characters.
std::string UpdateFileName(const std::string& url);

// True for 64 hexadecimal digits (either case).
bool IsSha256Hex(const std::string& text);

class UpdateDownloader {
public:
    // Whole percent (0-100), reported each time it changes; only when the
    // server told the length.
    using PercentFn = std::function<void(int percent)>;
    using FinishedFn = std::function<void(const UpdateResult& result)>;

    UpdateDownloader();
    ~UpdateDownloader();
    UpdateDownloader(const UpdateDownloader&) = delete;
    UpdateDownloader& operator=(const UpdateDownloader&) = delete;

    // Starts the download thread (once per object). `onFinished` is called
    // exactly once unless the receiver goes first or Cancel came first.
    void Start(UpdateDownload download, QObject* receiver, PercentFn onPercent,
               FinishedFn onFinished);

    // Stops the download and waits for the thread. After it returns no file
    // of this download exists (a file verified just before is removed too)
    // and no callback will run. Safe to call more than once.
    void Cancel();

    bool IsRunning() const { return worker_.joinable() && !finished_; }

private:
    // What the queued calls share with the downloader; it may outlive it.
    struct Shared {
        std::atomic<bool> cancelled{false};
        bool delivered = false;  // receiver's thread: onFinished has run
        PercentFn onPercent;     // receiver's thread only
        FinishedFn onFinished;   // receiver's thread only
    };

    struct Sink;  // the transfer's callbacks and their state

    UpdateResult Run(const UpdateDownload& download);
    // Download thread: queues `call` on the receiver's thread.
    void Post(std::function<void()> call);
    void ReportPercent(int percent);  // download thread

    CURLM* multi_ = nullptr;       // created by the constructor; Cancel wakes it
    QObject* receiver_ = nullptr;  // must outlive this object
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    int lastPercent_ = -1;  // download thread
    UpdateResult result_;   // written by the thread, read after the join
    std::atomic<bool> finished_{false};
    std::thread worker_;
};

}  // namespace tvx
