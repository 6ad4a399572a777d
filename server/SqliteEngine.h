// The SQLite engine behind SqlConnection: one connection to a database file
// (created when missing, WAL journal, foreign keys on, 5 s busy timeout).
//
// Threading: one thread at a time (SqlConnection).
#pragma once

#include "server/SqlConnection.h"
#include "server/Sqlite.h"

namespace tvx::server {

class SqliteConnection final : public SqlConnection {
public:
    // Throws SqlError when the file cannot be opened.
    explicit SqliteConnection(const std::string& path);

    SqlResult Run(std::string_view sql, const SqlParams& params = {}) override;
    void Script(const char* sql) override;
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    const SqlDialect& Dialect() const override;

private:
    std::unique_ptr<Connection> db_;
};

}  // namespace tvx::server
