// A small pool of connections to one database. Take() lends a connection
// for the lifetime of the returned lease, waiting while all are lent. The
// first connection opens in the constructor (creating or migrating the
// schema, so a bad --db fails at start); the others open when first needed.
// A connection whose link broke is reconnected before it is lent again.
//
// Threading: every member may be called from any thread; mutex_ guards
// idle_ and opened_. A lease is used by the thread that took it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/SqlConnection.h"

namespace tvx::server {

class SqlPool {
public:
    // Throws SqlError when the first connection cannot be opened.
    SqlPool(std::string target, std::size_t size);

    class Lease {
    public:
        Lease(SqlPool& pool, std::unique_ptr<SqlConnection> c) : pool_(&pool), c_(std::move(c)) {}
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (c_) pool_->Return(std::move(c_));
        }
        SqlConnection* operator->() const { return c_.get(); }
        SqlConnection& operator*() const { return *c_; }

    private:
        SqlPool* pool_;
        std::unique_ptr<SqlConnection> c_;
    };

    Lease Take();
    const std::string& Target() const { return target_; }

private:
    void Return(std::unique_ptr<SqlConnection> c);

    const std::string target_;
    const std::size_t size_;
    std::mutex mutex_;
    std::condition_variable returned_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;  // guarded by mutex_
    std::size_t opened_ = 0;                            // guarded by mutex_
};

}  // namespace tvx::server
