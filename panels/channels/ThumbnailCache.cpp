/*
 * Keeps stream thumbnails by code behind one mutex. Refresh decides under the lock which codes to
 * ask for, then calls the requester after releasing it. StoreThumbnail fills an entry from the
 * worker and fires the stored hook once the lock is released. Lookup returns a copy of an entry's
 * image, which stays null until a picture is stored.
 */
#include "panels/channels/ThumbnailCache.h"

#include <chrono>

namespace tvx {

ThumbnailCache::ThumbnailCache() = default;

std::int64_t ThumbnailCache::Now() const {
    if (clock_) return clock_();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void ThumbnailCache::Refresh(const std::vector<QString>& codes) {
    const std::int64_t now = Now();
    std::vector<std::string> ask;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const QString& text : codes) {
            if (text.isEmpty()) continue;
            std::string code = text.toStdString();
            auto it = entries_.find(code);
            if (it == entries_.end()) {
                entries_.emplace(code, Entry{QImage(), now});
            } else if (now - it->second.stamp > kRefreshMs) {
                it->second.stamp = now;  // asked again: the next ask waits another period
            } else {
                continue;
            }
            ask.push_back(std::move(code));
        }
    }
    // The requests are made outside the lock, so a requester that calls back into the cache cannot
    // block on `mutex_`.
    if (!requester_) return;
    for (const std::string& code : ask) requester_(code);
}

QImage ThumbnailCache::Lookup(const QString& code) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(code.toStdString());
    return it == entries_.end() ? QImage() : it->second.image;
}

void ThumbnailCache::StoreThumbnail(const std::string& code, const QImage& image) {
    if (image.isNull()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_[code] = Entry{image, Now()};
    }
    if (stored_) stored_();
}

}  // namespace tvx
