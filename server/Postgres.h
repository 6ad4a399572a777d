// The PostgreSQL engine behind SqlConnection, through libpq: one connection,
// statements prepared once per connection (named by their text) and run with
// bound parameters; results read as text, bytea columns decoded to bytes.
// A connection whose link broke reconnects on Reconnect() (SqlPool does so
// before lending it again), forgetting its prepared statements.
//
// Threading: one thread at a time (SqlConnection).
#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>

#include "server/SqlConnection.h"

namespace tvx::server {

struct PgConnCloser {
    void operator()(PGconn* c) const { PQfinish(c); }
};
using PgConnHandle = std::unique_ptr<PGconn, PgConnCloser>;

struct PgResultCloser {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResultHandle = std::unique_ptr<PGresult, PgResultCloser>;

// Connects to `url`; throws SqlError naming libpq's message.
PgConnHandle ConnectPostgres(const std::string& url);

// "?" and "?N" placeholders outside quoted texts become "$N"; `count` gets
// the number of parameters the text names.
std::string PostgresPlaceholders(std::string_view sql, int& count);

class PgConnection final : public SqlConnection {
public:
    explicit PgConnection(std::string url);

    SqlResult Run(std::string_view sql, const SqlParams& params = {}) override;
    void Script(const char* sql) override;
    void Begin() override;
    void Commit() override;
    void Rollback() override;
    const SqlDialect& Dialect() const override;
    bool Healthy() const override;
    void Reconnect() override;
    std::int64_t SessionId() const override { return PQbackendPID(conn_.get()); }

private:
    PGresult* Check(PGresult* r, const char* what);

    std::string url_;
    PgConnHandle conn_;
    std::map<std::string, std::string, std::less<>> prepared_;  // text -> statement name
};

}  // namespace tvx::server
