#include "server/Migrations.h"

#include <cstdio>

namespace tvx::server {

const std::vector<MigrationStep>& MigrationSteps() {
    static const std::vector<MigrationStep> steps = {
        // Counting a stream's reports, and deleting a stream (the reports
        // go with it), read reports by stream.
        {2, "index reports by stream",
         "CREATE INDEX IF NOT EXISTS reports_stream ON reports(stream_id);",
         "CREATE INDEX IF NOT EXISTS reports_stream ON reports(stream_id);"},
    };
    return steps;
}

int ApplyMigrations(SqlConnection& c, int from, int to) {
    int version = from;
    for (const auto& step : MigrationSteps()) {
        if (step.version <= version || step.version > to) continue;
        if (step.version != version + 1) {
            throw SqlError("schema step " + std::to_string(version + 1) + " is missing");
        }
        c.Script(c.Dialect().postgres ? step.postgres : step.sqlite);
        c.Run("INSERT INTO schema_version(version) VALUES(?)", {step.version});
        std::fprintf(stderr, "tarvox-server: database schema %d -> %d (%s)\n", version,
                     step.version, step.what);
        version = step.version;
    }
    return version;
}

}  // namespace tvx::server
