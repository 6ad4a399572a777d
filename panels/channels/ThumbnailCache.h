// ThumbnailCache: stream thumbnails by stream code, as the channel list and
// My Streams draw them.
//
// Asking: Refresh(codes) is called with the codes of the rows on screen
// whenever they change (and now and then while they stay). A code without an
// entry is asked for once and gets an empty entry stamped with the time of
// the ask; an entry older than five minutes is asked for again and stamped
// again. So each code has at most one request out at a time, and a code the
// service has no picture for (its answer never lands) is asked at most once
// per five minutes instead of on every look.
//
// Threads: Refresh, Lookup and the seams' setters on the UI thread;
// StoreThumbnail on the service worker. `mutex_` guards `entries_`. The
// requester is called on the UI thread without the lock held; the stored hook
// on the worker, without the lock held (it should only post a repaint).
#pragma once

#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "service/ServiceClient.h"

namespace tvx {

class ThumbnailCache : public ThumbnailStore {
public:
    static constexpr std::int64_t kRefreshMs = 300000;

    ThumbnailCache();
    ~ThumbnailCache() override = default;

    // Milliseconds of a steady clock (tests inject one).
    void SetClock(std::function<std::int64_t()> clock) { clock_ = std::move(clock); }
    // Asks the service for the thumbnail of a code.
    void SetRequester(std::function<void(const std::string& code)> requester) {
        requester_ = std::move(requester);
    }
    // Told after a picture was stored (worker thread).
    void SetStoredHook(std::function<void()> hook) { stored_ = std::move(hook); }

    // UI thread. Asks for the codes that have no entry or an old one.
    void Refresh(const std::vector<QString>& codes);
    // Any thread. The stored picture of `code` (null: none yet).
    QImage Lookup(const QString& code) const;

    // Worker thread. Keeps a non-empty picture for `code`, stamped now.
    void StoreThumbnail(const std::string& code, const QImage& image) override;

private:
    struct Entry {
        QImage image;
        std::int64_t stamp = 0;
    };
    std::int64_t Now() const;

    std::function<std::int64_t()> clock_;
    std::function<void(const std::string&)> requester_;
    std::function<void()> stored_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;  // guarded by mutex_
};

}  // namespace tvx
