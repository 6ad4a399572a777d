// Thin RAII layer over the SQLite C interface: one connection object and
// prepared statements with typed binding. Every value reaches SQL through a
// bound parameter; statement texts are fixed strings of the caller.
//
// Threading: a Connection may be used from one thread at a time (the caller
// serialises, see Database). Statements belong to their connection's thread.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tvx::server {

// Thrown for every SQLite failure; the message carries sqlite3_errmsg().
class SqliteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Statement;

class Connection {
public:
    // Opens (creating when missing) the database file. Throws SqliteError.
    explicit Connection(const std::string& path);

    // Runs one or more statements without parameters (schema, pragmas).
    void Exec(const char* sql);
    Statement Prepare(std::string_view sql);
    std::int64_t LastInsertId() const;
    int Changes() const;
    sqlite3* Raw() const { return db_.get(); }

private:
    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);

    // Parameters are 1-based, in the order of the '?' in the text.
    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, std::int64_t value);
    Statement& Bind(int index, int value) { return Bind(index, static_cast<std::int64_t>(value)); }
    Statement& BindBlob(int index, std::string_view bytes);
    Statement& BindNull(int index);
    Statement& BindOptional(int index, const std::optional<std::string>& text);

    // Steps once: true while a row is available, false when done.
    bool Step();
    // Steps to completion (for statements without rows).
    void Run();
    void Reset();

    std::string Text(int column) const;  // NULL reads as ""
    std::int64_t Int(int column) const;  // NULL reads as 0
    double Double(int column) const;
    std::string Blob(int column) const;
    bool IsNull(int column) const;
    int Columns() const;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
    };
    sqlite3* db_;
    std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Scoped transaction: rolls back unless Commit() was called.
class Transaction {
public:
    explicit Transaction(Connection& db);
    ~Transaction();
    void Commit();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

private:
    Connection& db_;
    bool done_ = false;
};

}  // namespace tvx::server
