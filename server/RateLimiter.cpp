/*
 * Keeps one bucket per key and refills it lazily. Each public call locks mutex_ and goes through
 * Refilled, which adds the tokens earned since the bucket was last touched, capped at capacity_.
 */
#include "server/RateLimiter.h"

#include <algorithm>

namespace tvx::server {

RateLimiter::Bucket& RateLimiter::Refilled(const std::string& key, Clock::time_point now) {
    // A bucket that would be full by now acts like an absent key, which also starts full, so
    // dropping it changes no answer.
    if (buckets_.size() >= kPruneAt) {
        std::erase_if(buckets_, [&](const auto& entry) {
            auto gained = std::chrono::duration<double>(now - entry.second.updated) / refill_;
            return entry.second.tokens + gained >= capacity_;
        });
    }
    auto [it, added] = buckets_.try_emplace(key, Bucket{capacity_, now});
    Bucket& b = it->second;
    // A `now` earlier than the stored time adds nothing. Example: with capacity 5 and a refill of
    // 60 s, 2 tokens updated 90 s ago become 2 + 1.5 = 3.5.
    if (!added && now > b.updated) {
        double gained = std::chrono::duration<double>(now - b.updated) / refill_;
        b.tokens = std::min(capacity_, b.tokens + gained);
        b.updated = now;
    }
    return b;
}

bool RateLimiter::Take(const std::string& key, Clock::time_point now) {
    return TakeAmount(key, 1.0, now);
}

bool RateLimiter::TakeAmount(const std::string& key, double amount, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Bucket& b = Refilled(key, now);
    if (b.tokens < amount) return false;
    b.tokens -= amount;
    return true;
}

bool RateLimiter::HasLeft(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return Refilled(key, now).tokens >= 1.0;
}

bool RateLimiter::IsFull(const std::string& key, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = buckets_.find(key);
    if (it == buckets_.end()) return true;
    return Refilled(key, now).tokens >= capacity_;
}

}  // namespace tvx::server
