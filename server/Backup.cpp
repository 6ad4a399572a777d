#include "server/Backup.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace tvx::server {

namespace {

struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbHandle = std::unique_ptr<sqlite3, CloseDb>;

DbHandle Open(const std::string& path, int flags, std::string& error) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    DbHandle db(raw);
    if (rc != SQLITE_OK) {
        error = path + ": " + (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc));
        return nullptr;
    }
    sqlite3_busy_timeout(raw, 5000);
    return db;
}

}  // namespace

bool BackupSqlite(const std::string& source, const std::string& target, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        error = source + ": no such database file";
        return false;
    }
    DbHandle from = Open(source, SQLITE_OPEN_READONLY, error);
    if (!from) return false;
    // A file that is not a database fails here rather than as an empty copy.
    if (sqlite3_exec(from.get(), "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        error = source + ": " + sqlite3_errmsg(from.get());
        return false;
    }
    std::string partial = target + ".partial";
    fs::remove(partial, ec);
    bool ok = false;
    {
        DbHandle to = Open(partial, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, error);
        if (!to) return false;
        sqlite3_backup* b = sqlite3_backup_init(to.get(), "main", from.get(), "main");
        if (!b) {
            error = partial + ": " + sqlite3_errmsg(to.get());
        } else {
            int rc;
            int busy = 0;
            // Pages in steps, so a writer is held up for one step at a time;
            // a database locked for a minute on end gives up.
            do {
                rc = sqlite3_backup_step(b, 256);
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    if (++busy > 3000) break;
                    sqlite3_sleep(20);
                }
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            sqlite3_backup_finish(b);
            ok = rc == SQLITE_DONE && sqlite3_errcode(to.get()) == SQLITE_OK;
            if (!ok) error = partial + ": " + sqlite3_errstr(rc);
        }
    }
    if (ok) {
        fs::rename(partial, target, ec);
        if (ec) {
            error = target + ": " + ec.message();
            ok = false;
        }
    }
    if (!ok) fs::remove(partial, ec);
    return ok;
}

}  // namespace tvx::server
