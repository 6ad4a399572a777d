// Token buckets by key (a client address, an account): each key may spend
// `capacity` actions at once and regains one every `refill`. Used to bound
// sign-in guesses and registrations.
//
// Threading: every member may be called from any thread; mutex_ guards buckets_.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace tvx::server {

class RateLimiter {
public:
    using Clock = std::chrono::steady_clock;

    RateLimiter(double capacity, std::chrono::milliseconds refill)
        : capacity_(capacity), refill_(refill) {}

    // Spends one action of `key`; false (nothing spent) when none is left.
    bool Take(const std::string& key, Clock::time_point now = Clock::now());
    // Whether `key` has an action left, without spending it.
    bool HasLeft(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    Bucket& Refilled(const std::string& key, Clock::time_point now);

    // Buckets are dropped once full again, when the table grows large.
    static constexpr std::size_t kPruneAt = 100000;

    const double capacity_;
    const std::chrono::milliseconds refill_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tvx::server
