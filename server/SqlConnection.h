// The storage engines behind one small interface: a connection that runs one
// parameterised statement at a time and hands back its rows, read in full.
// Two engines implement it: SQLite (a file path, Sqlite.h) and PostgreSQL
// through libpq (a postgresql:// URL, Postgres.h).
//
// Statement texts are fixed strings of the caller; every value reaches SQL as
// a bound parameter. Placeholders are written as SQLite spells them: "?" for
// the next parameter or "?N" for parameter N (1-based); the PostgreSQL engine
// turns them into "$N". Where the two dialects differ the caller asks
// Dialect() for the fragment.
//
// Threading: a connection is used by one thread at a time (the caller
// serialises, see SqlPool.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::server {

// Thrown for every storage failure; the message names the engine's error.
class SqlError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One bound value.
struct SqlParam {
    enum class Kind { Null, Int, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t number = 0;
    std::string text;  // Text and Blob

    SqlParam() = default;
    SqlParam(std::int64_t v) : kind(Kind::Int), number(v) {}           // NOLINT(implicit)
    SqlParam(int v) : kind(Kind::Int), number(v) {}                    // NOLINT(implicit)
    SqlParam(bool v) : kind(Kind::Int), number(v ? 1 : 0) {}           // NOLINT(implicit)
    SqlParam(std::string v) : kind(Kind::Text), text(std::move(v)) {}  // NOLINT(implicit)
    SqlParam(const char* v) : kind(Kind::Text), text(v) {}             // NOLINT(implicit)
    static SqlParam Blob(std::string bytes) {
        SqlParam p;
        p.kind = Kind::Blob;
        p.text = std::move(bytes);
        return p;
    }
    // NULL for an empty text.
    static SqlParam NullIfEmpty(const std::string& text) {
        return text.empty() ? SqlParam() : SqlParam(text);
    }
    // NULL for a negative id.
    static SqlParam NullIfNegative(std::int64_t id) { return id < 0 ? SqlParam() : SqlParam(id); }
};

using SqlParams = std::vector<SqlParam>;

// The rows of one statement, read in full, and the number of rows it changed.
class SqlResult {
public:
    std::size_t Rows() const { return rows_.size(); }
    bool Empty() const { return rows_.empty(); }
    std::size_t Columns() const { return rows_.empty() ? 0 : rows_.front().size(); }
    int Changed() const { return changed_; }

    // NULL reads as "" (Text, Blob) or 0 (Int, Double).
    const std::string& Text(std::size_t row, int column) const;
    std::int64_t Int(std::size_t row, int column) const;
    double Double(std::size_t row, int column) const;
    bool IsNull(std::size_t row, int column) const;

    // For the engines.
    void AddRow(std::vector<std::optional<std::string>> cells) {
        rows_.push_back(std::move(cells));
    }
    void SetChanged(int n) { changed_ = n; }

private:
    std::vector<std::vector<std::optional<std::string>>> rows_;
    int changed_ = 0;
};

// The fragments where the engines' SQL differs.
struct SqlDialect {
    const char* now;           // the time in UTC as "YYYY-MM-DD HH:MM:SS"
    const char* containsFold;  // "(instr(lower(A), lower(B)) > 0)" with %1 = A, %2 = B
    bool postgres;
};

class SqlConnection {
public:
    virtual ~SqlConnection() = default;

    // Runs one statement; blobs come back as their bytes.
    virtual SqlResult Run(std::string_view sql, const SqlParams& params = {}) = 0;
    // Runs a script of statements without parameters (schema).
    virtual void Script(const char* sql) = 0;
    virtual void Begin() = 0;
    virtual void Commit() = 0;
    virtual void Rollback() = 0;
    virtual const SqlDialect& Dialect() const = 0;
    // False when the link to the engine broke; Reconnect() tries once again.
    virtual bool Healthy() const { return true; }
    virtual void Reconnect() {}
    // The engine's id of this session (PostgreSQL's backend process id), 0
    // where there is none.
    virtual std::int64_t SessionId() const { return 0; }
};

// "postgresql://..." or "postgres://..." names a PostgreSQL database; anything
// else is a SQLite file path.
bool IsPostgresTarget(std::string_view target);

// Opens a connection to `target` and makes sure the schema is current.
// Throws SqlError.
std::unique_ptr<SqlConnection> OpenSql(const std::string& target);

// "A contains B, case-insensitively for ASCII" in the connection's dialect.
std::string ContainsFold(const SqlDialect& d, std::string_view a, std::string_view b);

// Scoped transaction: rolls back unless Commit() was called.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& c) : c_(c) { c_.Begin(); }
    ~SqlTransaction() {
        if (!done_) {
            try {
                c_.Rollback();
            } catch (...) {
            }
        }
    }
    void Commit() {
        c_.Commit();
        done_ = true;
    }
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

private:
    SqlConnection& c_;
    bool done_ = false;
};

}  // namespace tvx::server
