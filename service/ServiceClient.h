// The web service transport: one worker thread performs the queued requests
// one at a time, in order, and hands each answer to the view.
//
// Queues (both guarded by mutex_):
//  - the request queue of (kind, text) — for most kinds the text is the GET
//    URL; kind 10 carries the decrypter link, kind 28 its snapshot;
//  - the thumbnail queue of (URL, code).
// Requests go first; thumbnails only while no request waits. The worker
// sleeps on a condition variable while both queues are empty.
//
// Rules of the worker:
//  - a failed transfer of kind 0 (e-mail sign-in) or 8 (configuration) stays
//    at the head and is tried again (after kRetryDelay) ahead of everything
//    queued after it, without limit; any other failed kind is removed and
//    answered "time_out" once;
//  - performing a search (kind 1) drops every waiting thumbnail download;
//  - answers are delivered as WM_SERVICE_RESULT, wParam the request's serial
//    (0 when it had none), lParam a
//    `const char*` to zero-terminated UTF-8 text valid only during the call:
//    either "time_out" or the answer's JSON object with "DataType" set to the
//    kind, written compact. Answers that are not a JSON object are dropped;
//  - thumbnails: answers under 1,000 bytes and undecodable bytes change
//    nothing; pictures go to ThumbnailStore::StoreThumbnail on the worker.
//
// Delivery is synchronous: the worker waits until the view's handler has
// returned. No lock is held while delivering, so handlers may Enqueue.
//
// Threads: construct, destroy and call everything on the UI thread (the
// thread that owns `window`), except where a method says "any thread".
#pragma once

#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Messages.h"
#include "service/ServiceRequest.h"

namespace tvx {

struct Snapshot;
class HttpTransfer;

// Receives downloaded thumbnails (implemented by the channel list).
class ThumbnailStore {
public:
    // Worker thread. `image` is premultiplied ARGB32. The implementation
    // takes its own lock and asks for a repaint when the list is on screen
    // (with PostMessage: a synchronous send to the UI thread could deadlock
    // against SetThumbnailStore).
    virtual void StoreThumbnail(const std::string& code, const QImage& image) = 0;

protected:
    virtual ~ThumbnailStore() = default;
};

class ServiceClient {
public:
    static constexpr auto kRetryDelay = std::chrono::milliseconds(1000);
    static constexpr const char* kThumbnailPath = "/pelmora/stream_v2/get_thumbnails.php";
    static constexpr const char* kSnapshotPath = "/pelmora/stream_v2/update_thumbnails.php";

    // Starts the worker. `window` receives the answers; `serviceUrl` is the
    // service host (thumbnails, snapshot upload, decrypter stage two).
    ServiceClient(MessageTarget* window, std::string serviceUrl);
    // Stops the worker, cutting a running transfer short; returns within
    // about 17 x 50 ms. Answers not yet handed over are dropped.
    ~ServiceClient();
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

    // Any thread. Appends (kind, text) to the request queue and wakes the
    // worker.
    void Enqueue(int kind, std::string text, int serial = 0);
    void Enqueue(ServiceRequest request) {
        Enqueue(request.kind, std::move(request.text), request.serial);
    }

    // Any thread. Where downloaded thumbnails go; null drops them. Blocks
    // while a thumbnail is being stored, so after it returns the old store
    // is no longer called.
    void SetThumbnailStore(ThumbnailStore* store);
    // Any thread. Queues the thumbnail download for `code`.
    void EnqueueThumbnail(const std::string& code);

    // Copies a width x height frame (4 bytes per pixel: blue, green, red,
    // ignored; rows top to bottom, `stride` bytes apart) and queues its
    // upload (kind 28). Frames over 5,000,000 pixels are refused (false).
    bool UploadSnapshot(const std::string& code, int width, int height, const std::uint8_t* pixels,
                        int stride);

    // Any thread. The User-Agent of every later transfer.
    void SetUserAgent(std::string userAgent);
    std::string UserAgent() const;

    // While paused the worker starts no transfer and holds no transfer
    // handle; queued work waits for ResumeTransfers.
    void PauseTransfers();
    void ResumeTransfers();

    // Any thread; for diagnostics and tests.
    std::size_t PendingRequests() const;
    std::size_t PendingThumbnails() const;
    // Transfers that failed so far (requests and thumbnails).
    std::size_t FailedTransfers() const { return failedTransfers_; }
    const std::string& ServiceUrl() const { return serviceUrl_; }

private:
    struct Request {
        int kind;
        std::string text;
        std::shared_ptr<const Snapshot> snapshot;
        int serial = 0;
    };
    struct Thumbnail {
        std::string url;
        std::string code;
    };
    class Relay;

    void Run();
    void PerformRequest(const Request& request);
    void PerformThumbnail(const Thumbnail& thumbnail);
    void RunDecrypter(const Request& request, const std::string& stageOneBody,
                      const std::string& stageOneHeaders);
    void Deliver(int kind, const std::string& body, int serial);
    void SendToView(const std::string& text, int serial);
    bool WaitWhileRunning(std::chrono::milliseconds delay);

    const std::string serviceUrl_;
    MessageTarget* const window_;
    std::unique_ptr<Relay> relay_;            // UI-thread target the worker sends to
    std::unique_ptr<HttpTransfer> transfer_;  // worker thread only

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> requests_;      // guarded by mutex_
    std::deque<Thumbnail> thumbnails_;  // guarded by mutex_
    bool paused_ = false;               // guarded by mutex_
    std::string userAgent_;             // guarded by mutex_

    std::mutex storeMutex_;
    ThumbnailStore* store_ = nullptr;  // guarded by storeMutex_

    std::atomic<bool> running_{true};
    std::atomic<bool> done_{false};
    std::atomic<std::size_t> failedTransfers_{0};
    std::thread worker_;
};

}  // namespace tvx
