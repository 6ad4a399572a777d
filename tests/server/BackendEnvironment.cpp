// When the server tests are asked to run on PostgreSQL (TARVOX_TEST_DB=
// postgresql) but no cluster can start here, every test is skipped with the
// reason instead of failing.
#include <gtest/gtest.h>

#include "support/PgCluster.h"

namespace tvx::test {
namespace {

class BackendEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!PgCluster::Wanted()) return;
        std::string why;
        if (!PgCluster::Shared(why)) GTEST_SKIP() << "PostgreSQL tests skipped: " << why;
    }
};

[[maybe_unused]] ::testing::Environment* const kBackend =
    ::testing::AddGlobalTestEnvironment(new BackendEnvironment);

}  // namespace
}  // namespace tvx::test
