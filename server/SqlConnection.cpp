/*
 * Reads typed values out of a fully read SqlResult, picks the engine for a target string and opens
 * it with a current schema, and fills in the dialect's case-insensitive contains template. Every
 * cell read goes through one bounds check and treats a NULL cell as an empty or zero value.
 */
#include "server/SqlConnection.h"

#include <cstdlib>

#include "server/Metrics.h"
#include "server/Postgres.h"
#include "server/SqlSchema.h"
#include "server/SqliteEngine.h"

namespace tvx::server {

namespace {
const std::optional<std::string>& Cell(
    const std::vector<std::vector<std::optional<std::string>>>& rows, std::size_t row, int column) {
    // A row or column out of range, a negative column included, throws SqlError instead of reading
    // past the vectors.
    if (row >= rows.size() || column < 0 || static_cast<std::size_t>(column) >= rows[row].size()) {
        throw SqlError("no such result cell");
    }
    return rows[row][static_cast<std::size_t>(column)];
}
}  // namespace

const std::string& SqlResult::Text(std::size_t row, int column) const {
    // A NULL cell returns this static, so a reference can be handed back for NULL too.
    static const std::string kEmpty;
    const auto& cell = Cell(rows_, row, column);
    return cell ? *cell : kEmpty;
}

std::int64_t SqlResult::Int(std::size_t row, int column) const {
    const auto& cell = Cell(rows_, row, column);
    // Only leading decimal digits are parsed: "42x" reads as 42, "x" as 0.
    return cell ? std::strtoll(cell->c_str(), nullptr, 10) : 0;
}

double SqlResult::Double(std::size_t row, int column) const {
    const auto& cell = Cell(rows_, row, column);
    return cell ? std::strtod(cell->c_str(), nullptr) : 0.0;
}

bool SqlResult::IsNull(std::size_t row, int column) const {
    return !Cell(rows_, row, column).has_value();
}

bool IsPostgresTarget(std::string_view target) {
    return target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0;
}

std::unique_ptr<SqlConnection> OpenSql(const std::string& target) {
    std::unique_ptr<SqlConnection> c;
    if (IsPostgresTarget(target)) {
        c = std::make_unique<PgConnection>(target);
    } else {
        c = std::make_unique<SqliteConnection>(target);
    }
    // The schema is made current on the bare connection, before the timing wrapper is added.
    EnsureSchema(*c);
    return WithQueryTiming(std::move(c));
}

std::string ContainsFold(const SqlDialect& d, std::string_view a, std::string_view b) {
    std::string out;
    std::string_view f = d.containsFold;
    for (std::size_t i = 0; i < f.size(); ++i) {
        // With the SQLite template, a = "name" and b = "?" give "(instr(lower(name), lower(?)) >
        // 0)". A '%' not followed by 1 or 2 is copied as it stands.
        if (f[i] == '%' && i + 1 < f.size() && (f[i + 1] == '1' || f[i + 1] == '2')) {
            out += f[i + 1] == '1' ? a : b;
            ++i;
        } else {
            out += f[i];
        }
    }
    return out;
}

}  // namespace tvx::server
