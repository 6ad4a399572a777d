// Token buckets by key (a client address, an account): each key may spend
// `capacity` actions at once and regains one every `refill`. Used to bound
// sign-in guesses, registrations and crash uploads.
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

    // `refill`: the time in which one action (or one byte) comes back.
    RateLimiter(double capacity, std::chrono::duration<double> refill)
        : capacity_(capacity), refill_(refill) {}

    // Spends one action of `key`; false (nothing spent) when none is left.
    bool Take(const std::string& key, Clock::time_point now = Clock::now());
    // Spends `amount` (bytes, say) of `key`; false (nothing spent) when less is left.
    bool TakeAmount(const std::string& key, double amount, Clock::time_point now = Clock::now());
    // Whether `key` has an action left, without spending it.
    bool HasLeft(const std::string& key, Clock::time_point now = Clock::now());
    // Whether `key` has its whole capacity: never spent, or refilled since.
    bool IsFull(const std::string& key, Clock::time_point now = Clock::now());

private:
    struct Bucket {
        double tokens;
        Clock::time_point updated;
    };
    Bucket& Refilled(const std::string& key, Clock::time_point now);

    // Buckets are dropped once full again, when the table grows large.
    static constexpr std::size_t kPruneAt = 100000;

    const double capacity_;
    const std::chrono::duration<double> refill_;
    std::mutex mutex_;
    std::unordered_map<std::string, Bucket> buckets_;
};

}  // namespace tvx::server
