/*
 * Wraps one libpq connection as an SqlConnection. Run rewrites "?" placeholders to "$N", prepares
 * each distinct text once under a generated name, binds the parameters and copies the rows into an
 * SqlResult. Check turns every failed result into an SqlError. Reconnect ends a dangling
 * transaction or resets a broken link, and after a reset it drops the name cache, because prepared
 * statements live only in the session that made them.
 */
#include "server/Postgres.h"

#include <cctype>

namespace tvx::server {

namespace {

// A UTC "YYYY-MM-DD HH24:MI:SS" timestamp expression and a case-insensitive containment test with
// %1 and %2 as operands.
const SqlDialect kPostgresDialect{"to_char(now() AT TIME ZONE 'UTC', 'YYYY-MM-DD HH24:MI:SS')",
                                  "(strpos(lower(%1), lower(%2)) > 0)", true};

// PostgreSQL's type oid for bytea, used to spot columns that come back as escaped text.
constexpr Oid kByteaOid = 17;

// Swallows server NOTICE messages that libpq would otherwise print to stderr.
void IgnoreNotice(void*, const char*) {}

}  // namespace

PgConnHandle ConnectPostgres(const std::string& url) {
    PgConnHandle conn(PQconnectdb(url.c_str()));
    if (!conn) throw SqlError("postgresql: out of memory");
    if (PQstatus(conn.get()) != CONNECTION_OK) {
        // The message names host and reason; the URL (which may hold a
        // password) is not repeated.
        throw SqlError(std::string("postgresql: cannot connect: ") + PQerrorMessage(conn.get()));
    }
    PQsetNoticeProcessor(conn.get(), &IgnoreNotice, nullptr);
    return conn;
}

std::string PostgresPlaceholders(std::string_view sql, int& count) {
    std::string out;
    out.reserve(sql.size() + 16);
    int next = 0;
    count = 0;
    bool quoted = false;
    for (std::size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        // A doubled quote inside a text toggles twice, so the state stays right. Example: "a = ?
        // AND b = '?' AND c = ?2" becomes "a = $1 AND b = '?' AND c = $2" with count 2.
        if (c == '\'') quoted = !quoted;
        if (c != '?' || quoted) {
            out += c;
            continue;
        }
        std::size_t j = i + 1;
        int number = 0;
        while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) {
            number = number * 10 + (sql[j] - '0');
            ++j;
        }
        // A bare "?" takes the next value of its own counter, independent of numbered ones, so "?
        // ?1 ?" becomes "$1 $1 $2". count is the highest number seen.
        if (j == i + 1) number = ++next;
        if (number > count) count = number;
        out += '$';
        out += std::to_string(number);
        i = j - 1;
    }
    return out;
}

PgConnection::PgConnection(std::string url) : url_(std::move(url)), conn_(ConnectPostgres(url_)) {}

PGresult* PgConnection::Check(PGresult* r, const char* what) {
    ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) return r;
    std::string message = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_.get());
    PQclear(r);
    throw SqlError(std::string("postgresql ") + what + ": " + message);
}

SqlResult PgConnection::Run(std::string_view sql, const SqlParams& params) {
    auto found = prepared_.find(sql);
    if (found == prepared_.end()) {
        int count = 0;
        std::string text = PostgresPlaceholders(sql, count);
        // The count is checked only when a text is first prepared; later calls reuse the cached
        // name.
        if (static_cast<std::size_t>(count) != params.size()) {
            throw SqlError("statement names " + std::to_string(count) + " parameters, " +
                           std::to_string(params.size()) + " given");
        }
        // Names run s1, s2 and so on from the cache size. After Reconnect clears the cache they
        // restart at s1 on the new session.
        std::string name = std::to_string(prepared_.size() + 1);
        name.insert(name.begin(), 's');
        PgResultHandle prepared(
            Check(PQprepare(conn_.get(), name.c_str(), text.c_str(), count, nullptr), "prepare"));
        found = prepared_.emplace(std::string(sql), name).first;
    }
    // numbers holds the text of integer parameters so their c_str pointers stay valid through
    // PQexecPrepared. It is sized up front and never grows. Lengths and formats stay 0 (text)
    // except for blobs, which are sent as binary with an explicit length.
    std::vector<std::string> numbers(params.size());
    std::vector<const char*> values(params.size());
    std::vector<int> lengths(params.size());
    std::vector<int> formats(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        const SqlParam& p = params[i];
        switch (p.kind) {
            case SqlParam::Kind::Null:
                values[i] = nullptr;
                break;
            case SqlParam::Kind::Int:
                numbers[i] = std::to_string(p.number);
                values[i] = numbers[i].c_str();
                break;
            case SqlParam::Kind::Text:
                values[i] = p.text.c_str();
                break;
            case SqlParam::Kind::Blob:
                values[i] = p.text.data();
                lengths[i] = static_cast<int>(p.text.size());
                formats[i] = 1;
                break;
        }
    }
    // The trailing 0 asks for text results, which is why bytea columns arrive escaped and are
    // decoded below.
    PgResultHandle r(
        Check(PQexecPrepared(conn_.get(), found->second.c_str(), static_cast<int>(params.size()),
                             values.data(), lengths.data(), formats.data(), 0),
              "statement"));
    SqlResult result;
    int rows = PQntuples(r.get());
    int columns = PQnfields(r.get());
    for (int row = 0; row < rows; ++row) {
        std::vector<std::optional<std::string>> cells;
        cells.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            if (PQgetisnull(r.get(), row, c)) {
                cells.emplace_back();
                continue;
            }
            const char* v = PQgetvalue(r.get(), row, c);
            if (PQftype(r.get(), c) == kByteaOid) {
                std::size_t n = 0;
                unsigned char* bytes =
                    PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
                if (!bytes) throw SqlError("postgresql: cannot decode bytea");
                cells.emplace_back(std::string(reinterpret_cast<char*>(bytes), n));
                PQfreemem(bytes);
            } else {
                cells.emplace_back(
                    std::string(v, static_cast<std::size_t>(PQgetlength(r.get(), row, c))));
            }
        }
        result.AddRow(std::move(cells));
    }
    const char* changed = PQcmdTuples(r.get());
    // PQcmdTuples is empty for commands that report no row count, which gives 0.
    result.SetChanged(changed && *changed ? std::atoi(changed) : 0);
    return result;
}

void PgConnection::Script(const char* sql) {
    PgResultHandle r(Check(PQexec(conn_.get(), sql), "script"));
}

void PgConnection::Begin() {
    Script("BEGIN");
}

void PgConnection::Commit() {
    Script("COMMIT");
}

void PgConnection::Rollback() {
    Script("ROLLBACK");
}

const SqlDialect& PgConnection::Dialect() const {
    return kPostgresDialect;
}

bool PgConnection::Healthy() const {
    return PQstatus(conn_.get()) == CONNECTION_OK &&
           PQtransactionStatus(conn_.get()) == PQTRANS_IDLE;
}

void PgConnection::Reconnect() {
    if (PQstatus(conn_.get()) == CONNECTION_OK) {
        // A transaction left open by an exception: end it.
        if (PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
            PgResultHandle r(PQexec(conn_.get(), "ROLLBACK"));
        }
        // The ROLLBACK result is ignored. The status is checked again because that exec may itself
        // reveal a broken link, and only then does the code go on to reset.
        if (PQstatus(conn_.get()) == CONNECTION_OK) return;
    }
    prepared_.clear();
    PQreset(conn_.get());
    if (PQstatus(conn_.get()) != CONNECTION_OK) {
        throw SqlError(std::string("postgresql: cannot reconnect: ") + PQerrorMessage(conn_.get()));
    }
}

}  // namespace tvx::server
