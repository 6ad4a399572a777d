/*
 * Runs a background thread on its own libpq connection that LISTENs on the two message channels
 * and turns each notification into a PgNotice queued for Take(). Start connects and subscribes
 * before launching Run. Stop raises stop_, joins, and only then drops the connection, so link_ is
 * never freed while Run is using it.
 */
#include "server/PgNotices.h"

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "server/Postgres.h"

namespace tvx::server {

struct PgNotices::Link {
    PgConnHandle conn;
};

namespace {

bool Listen(PGconn* c) {
    for (const char* channel : {kMessageChannel, kMessageStateChannel}) {
        // Channel names are our constants, quoted as identifiers.
        std::string sql = std::string("LISTEN \"") + channel + "\"";
        PgResultHandle r(PQexec(c, sql.c_str()));
        if (!r || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return false;
    }
    return true;
}

}  // namespace

PgNotices::PgNotices(std::string url, std::function<void()> wake)
    : url_(std::move(url)), wake_(std::move(wake)) {}

PgNotices::~PgNotices() {
    Stop();
}

// A second Start while running does nothing. On either failure link_ and thread_ stay empty, so
// Stop and the destructor still work.
bool PgNotices::Start() {
    if (thread_.joinable()) return true;
    auto link = std::make_unique<Link>();
    try {
        link->conn = ConnectPostgres(url_);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "messaging: %s\n", e.what());
        return false;
    }
    if (!Listen(link->conn.get())) {
        std::fprintf(stderr, "messaging: cannot listen for notifications: %s\n",
                     PQerrorMessage(link->conn.get()));
        return false;
    }
    link_ = std::move(link);
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    return true;
}

void PgNotices::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    link_.reset();
}

std::vector<PgNotice> PgNotices::Take() {
    std::lock_guard lock(mutex_);
    std::vector<PgNotice> out;
    out.swap(queue_);
    return out;
}

void PgNotices::Run() {
    PGconn* c = link_->conn.get();
    while (!stop_) {
        if (PQstatus(c) != CONNECTION_OK) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // LISTEN belongs to a server session, so after PQreset the channels must be subscribed
            // again before polling.
            PQreset(c);
            if (PQstatus(c) != CONNECTION_OK || !Listen(c)) continue;
        }
        pollfd p{PQsocket(c), POLLIN, 0};
        if (p.fd < 0) continue;
        // A short timeout lets Stop() end the thread promptly.
        if (::poll(&p, 1, 200) <= 0) continue;
        if (!PQconsumeInput(c)) continue;  // broken: reset on the next turn
        bool any = false;
        while (PGnotify* n = PQnotifies(c)) {
            // The payload is read as a decimal id. Text that is not a number gives 0 and, like any
            // non-positive id, is dropped.
            PgNotice notice{n->relname, std::strtoll(n->extra, nullptr, 10), n->be_pid};
            PQfreemem(n);
            if (notice.id <= 0) continue;
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(notice));
            any = true;
        }
        // wake_ runs once per batch, after the lock is released.
        if (any && wake_) wake_();
    }
}

}  // namespace tvx::server
