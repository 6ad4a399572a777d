/*
 * Adapts the Sqlite.h wrapper to SqlConnection. Each Run prepares the statement anew, binds the
 * SqlParams in order and copies every row into a SqlResult as optional strings. SqliteError is
 * rethrown as SqlError.
 */
#include "server/SqliteEngine.h"

namespace tvx::server {

namespace {
// ContainsFold fills in %1 and %2. SQLite's built-in lower() folds ASCII letters only.
const SqlDialect kSqliteDialect{"strftime('%Y-%m-%d %H:%M:%S','now')",
                                "(instr(lower(%1), lower(%2)) > 0)", false};
}  // namespace

SqliteConnection::SqliteConnection(const std::string& path) {
    try {
        db_ = std::make_unique<Connection>(path);
        // WAL lets readers on other connections go on while one connection writes.
        db_->Exec("PRAGMA journal_mode = WAL");
        db_->Exec("PRAGMA foreign_keys = ON");
    } catch (const SqliteError& e) {
        throw SqlError(e.what());
    }
}

SqlResult SqliteConnection::Run(std::string_view sql, const SqlParams& params) {
    try {
        Statement st = db_->Prepare(sql);
        // Element i of params binds to SQLite index i + 1, which also serves "?N" placeholders.
        int index = 1;
        for (const SqlParam& p : params) {
            switch (p.kind) {
                case SqlParam::Kind::Null:
                    st.BindNull(index);
                    break;
                case SqlParam::Kind::Int:
                    st.Bind(index, p.number);
                    break;
                case SqlParam::Kind::Text:
                    st.Bind(index, std::string_view(p.text));
                    break;
                case SqlParam::Kind::Blob:
                    st.BindBlob(index, p.text);
                    break;
            }
            ++index;
        }
        SqlResult result;
        while (st.Step()) {
            std::vector<std::optional<std::string>> cells;
            int columns = st.Columns();
            cells.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (st.IsNull(c)) {
                    cells.emplace_back();
                } else {
                    // Every non-NULL value is read as blob bytes. SQLite gives numbers in their
                    // text form, which SqlResult::Int and Double parse back.
                    cells.emplace_back(st.Blob(c));
                }
            }
            result.AddRow(std::move(cells));
        }
        result.SetChanged(db_->Changes());
        return result;
    } catch (const SqliteError& e) {
        throw SqlError(e.what());
    }
}

void SqliteConnection::Script(const char* sql) {
    try {
        db_->Exec(sql);
    } catch (const SqliteError& e) {
        throw SqlError(e.what());
    }
}

void SqliteConnection::Begin() {
    Script("BEGIN IMMEDIATE");
}

void SqliteConnection::Commit() {
    Script("COMMIT");
}

void SqliteConnection::Rollback() {
    Script("ROLLBACK");
}

const SqlDialect& SqliteConnection::Dialect() const {
    return kSqliteDialect;
}

}  // namespace tvx::server
