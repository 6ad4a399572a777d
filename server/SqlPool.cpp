/*
 * Lends connections under one mutex. Take() waits for an idle connection or a free slot below
 * size_ and opens new connections outside the lock. The Lease destructor hands each connection
 * back through Return().
 */
#include "server/SqlPool.h"

#include <chrono>

#include "server/Metrics.h"

namespace tvx::server {

SqlPool::SqlPool(std::string target, std::size_t size)
    : target_(std::move(target)), size_(size == 0 ? 1 : size) {
    idle_.push_back(OpenSql(target_));
    opened_ = 1;
    Metrics::Global().PoolOpened(size_);
}

SqlPool::Lease SqlPool::Take() {
    auto asked = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    // Wakes on Return() or when a failed open frees its slot.
    returned_.wait(lock, [this] { return !idle_.empty() || opened_ < size_; });
    std::chrono::duration<double> waited = std::chrono::steady_clock::now() - asked;
    Metrics::Global().PoolLent(waited.count());
    if (idle_.empty()) {
        // The slot is claimed before unlocking, so concurrent takers never open more than size_
        // connections.
        ++opened_;
        lock.unlock();
        try {
            return Lease(*this, OpenSql(target_));
        } catch (...) {
            std::lock_guard relock(mutex_);
            --opened_;
            // Balances the PoolLent above, since no lease will be returned for this take.
            Metrics::Global().PoolReturned();
            returned_.notify_one();
            throw;
        }
    }
    std::unique_ptr<SqlConnection> c = std::move(idle_.back());
    idle_.pop_back();
    lock.unlock();
    if (!c->Healthy()) {
        try {
            c->Reconnect();
        } catch (...) {
            // A connection that cannot reconnect goes back to idle and keeps its slot. The next
            // taker tries it again.
            Return(std::move(c));
            throw;
        }
    }
    return Lease(*this, std::move(c));
}

void SqlPool::Return(std::unique_ptr<SqlConnection> c) {
    Metrics::Global().PoolReturned();
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(c));
    returned_.notify_one();
}

}  // namespace tvx::server
