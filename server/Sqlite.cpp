/*
 * Wraps the SQLite C calls behind Connection, Statement and Transaction, turning every failed
 * result code into a SqliteError that carries the engine's message. A Statement holds the raw
 * handle of the connection that prepared it, so the connection must outlive its statements.
 */
#include "server/Sqlite.h"

namespace tvx::server {

namespace {
[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
    // A null handle happens only when SQLite could not allocate one, so there is no handle to ask
    // for a message.
    throw SqliteError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}
}  // namespace

Connection::Connection(const std::string& path) {
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    // Owned before rc is checked: SQLite usually returns a handle even when opening fails, and
    // that handle must still be closed.
    db_.reset(raw);
    if (rc != SQLITE_OK) Fail(raw, "cannot open " + path);
    // Waits up to 5000 ms for another connection's lock instead of failing at once with
    // SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_extended_result_codes(raw, 1);
}

void Connection::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_.get(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string message = err ? err : "unknown error";
        // The message that sqlite3_exec allocated is freed before throwing.
        sqlite3_free(err);
        throw SqliteError(message);
    }
}

Statement Connection::Prepare(std::string_view sql) {
    return Statement(db_.get(), sql);
}

std::int64_t Connection::LastInsertId() const {
    return sqlite3_last_insert_rowid(db_.get());
}

int Connection::Changes() const {
    return sqlite3_changes(db_.get());
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    sqlite3_stmt* raw = nullptr;
    // Only the first statement of the text is compiled. Anything after it is ignored, since the
    // tail pointer is not kept.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) !=
        SQLITE_OK) {
        Fail(db, "prepare");
    }
    stmt_.reset(raw);
}

Statement& Statement::Bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may end before Step runs.
    if (sqlite3_bind_text64(stmt_.get(), index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK) {
        Fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
    if (sqlite3_bind_blob64(stmt_.get(), index, bytes.data(), bytes.size(), SQLITE_TRANSIENT) !=
        SQLITE_OK) {
        Fail(db_, "bind");
    }
    return *this;
}

Statement& Statement::BindNull(int index) {
    if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) Fail(db_, "bind");
    return *this;
}

Statement& Statement::BindOptional(int index, const std::optional<std::string>& text) {
    return text ? Bind(index, std::string_view(*text)) : BindNull(index);
}

bool Statement::Step() {
    int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, "step");
}

void Statement::Run() {
    while (Step()) {
    }
}

void Statement::Reset() {
    sqlite3_reset(stmt_.get());
    // sqlite3_reset keeps the bound values; clearing them makes every parameter NULL for the next
    // use.
    sqlite3_clear_bindings(stmt_.get());
}

std::string Statement::Text(int column) const {
    const unsigned char* p = sqlite3_column_text(stmt_.get(), column);
    // Called after the text so the count is for the text form of the value.
    int n = sqlite3_column_bytes(stmt_.get(), column);
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

std::int64_t Statement::Int(int column) const {
    return sqlite3_column_int64(stmt_.get(), column);
}

double Statement::Double(int column) const {
    return sqlite3_column_double(stmt_.get(), column);
}

std::string Statement::Blob(int column) const {
    const void* p = sqlite3_column_blob(stmt_.get(), column);
    // A zero-length blob returns a null pointer, which is read here as an empty string.
    int n = sqlite3_column_bytes(stmt_.get(), column);
    return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n))
             : std::string();
}

int Statement::Columns() const {
    return sqlite3_column_count(stmt_.get());
}

bool Statement::IsNull(int column) const {
    return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

Transaction::Transaction(Connection& db) : db_(db) {
    // IMMEDIATE takes the write lock at BEGIN, so any busy wait happens here and not in the middle
    // of the transaction.
    db_.Exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction() {
    if (!done_) {
        try {
            db_.Exec("ROLLBACK");
        } catch (...) {
        }
    }
}

void Transaction::Commit() {
    db_.Exec("COMMIT");
    done_ = true;
}

}  // namespace tvx::server
