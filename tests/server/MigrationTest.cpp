// Schema steps: a database built with the first schema and filled, then
// opened by the current server, which upgrades it in place; every record
// reads back through the server's own queries. A database newer than the
// server is refused and left as it was. On SQLite, and on PostgreSQL when
// the suite runs there (TARVOX_TEST_DB=postgresql).
#include <gtest/gtest.h>

#include <memory>

#include "server/Database.h"
#include "server/Migrations.h"
#include "server/Postgres.h"
#include "server/SqlSchema.h"
#include "server/SqliteEngine.h"
#include "support/PgCluster.h"
#include "support/TestSupport.h"

namespace tvx::test {
namespace {

using namespace tvx::server;

// Fixture that points each test at a fresh target. With PostgreSQL wanted, the target is a new
// database on the shared cluster; otherwise it is a file in a per-test temporary directory. Raw
// connections and Database objects both open target_.
class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (PgCluster::Wanted()) {
            std::string why;
            PgCluster* cluster = PgCluster::Shared(why);
            // GTEST_SKIP in SetUp skips the test body, so no test runs against an empty target_.
            if (!cluster) GTEST_SKIP() << "no PostgreSQL test cluster: " << why;
            target_ = cluster->CreateDatabase();
            ASSERT_FALSE(target_.empty());
        } else {
            target_ = dir_.File("old.db");
        }
    }
    // A connection without the schema work OpenSql does.
    std::unique_ptr<SqlConnection> Raw() {
        if (IsPostgresTarget(target_)) return std::make_unique<PgConnection>(target_);
        return std::make_unique<SqliteConnection>(target_);
    }
    static std::int64_t Version(SqlConnection& c) {
        // MAX reads the highest step recorded, so the result still holds if several version rows
        // exist.
        return c.Run("SELECT MAX(version) FROM schema_version").Int(0, 0);
    }
    static bool HasIndex(SqlConnection& c, const std::string& name) {
        // Each engine lists indexes in its own catalogue, so the query text differs but the
        // parameter is bound the same way.
        const char* sql = c.Dialect().postgres
                              ? "SELECT COUNT(*) FROM pg_indexes WHERE indexname = ?"
                              : "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND "
                                "name = ?";
        return c.Run(sql, {name}).Int(0, 0) == 1;
    }

    TempDir dir_;
    std::string target_;
};

TEST_F(MigrationTest, FirstSchemaFilledThenUpgradedReadsBackEveryRecord) {
    {
        auto c = Raw();
        // Only schema 1 is built here, which is why reports_stream is still missing on the next
        // check.
        EnsureSchema(*c, 1);
        ASSERT_EQ(Version(*c), 1);
        EXPECT_FALSE(HasIndex(*c, "reports_stream"));
        // Every table gets rows that the queries below read back. User 2 has a NULL email and a
        // facebook id, and stream 11 is password protected, so the upgrade must carry those edge
        // cases too.
        const char* fill[] = {
            "INSERT INTO users(id, email, name, pass_hash, pass_salt, token, created, type, "
            "avatar) VALUES(1, 'ann@example.org', 'Ann', 'h1', 's1', 't1', "
            "'2025-01-01 10:00:00', 0, 'a.png')",
            "INSERT INTO users(id, email, name, facebook_id, created) VALUES(2, NULL, 'Bob', "
            "'fb-2', '2025-01-02 10:00:00')",
            "INSERT INTO streams(id, code, owner, name, description, url, privacy, language, "
            "views, last_online, created) VALUES(10, 'code10', 1, 'Radio One', 'news', "
            "'http://example.org/one', '0', 'English', 7, '2025-02-01 00:00:00', "
            "'2025-01-03 00:00:00')",
            "INSERT INTO streams(id, code, owner, name, url, password_protected, created) "
            "VALUES(11, 'code11', 2, 'Private', 'cipher', 1, '2025-01-04 00:00:00')",
            "INSERT INTO favourites(user_id, stream_id, created) VALUES(2, 10, "
            "'2025-01-05 00:00:00')",
            "INSERT INTO ratings(user_id, stream_id, rate, comment, updated) VALUES(2, 10, 4, "
            "'good', '2025-01-06 00:00:00')",
            "INSERT INTO reports(user_id, stream_id, reason, created) VALUES(2, 10, 'spam', "
            "'2025-01-07 00:00:00')",
            "INSERT INTO reports(user_id, stream_id, reason, created) VALUES(1, 10, 'loud', "
            "'2025-01-07 00:00:01')",
            "INSERT INTO settings(key, value) VALUES('seed', 'old-seed')",
            "INSERT INTO messages(from_user, to_user, body, state, created) VALUES(1, 2, "
            "'hello Bob', 2, '2025-01-08 00:00:00')",
        };
        for (const char* sql : fill) c->Run(sql);
        // The blob holds NUL bytes, so its length of 6 is given explicitly and the later
        // comparison checks the bytes exactly.
        c->Run("INSERT INTO thumbnails(code, image, content_type, updated) VALUES(?, ?, ?, ?)",
               {std::string("code10"), SqlParam::Blob(std::string("\x89PNG\0\1", 6)),
                std::string("image/png"), std::string("2025-01-09 00:00:00")});
    }

    // The earlier raw connection closed with its block before this constructor runs the migrations
    // in place.
    Database db(target_);  // upgrades
    {
        auto c = Raw();
        EXPECT_EQ(Version(*c), kSchemaVersion);
        EXPECT_TRUE(HasIndex(*c, "reports_stream"));
        EXPECT_TRUE(HasIndex(*c, "users_by_email_key"));
        // Tokens are kept only as digests of the device tokens they became.
        auto u = c->Run("SELECT COUNT(*) FROM users WHERE token IS NOT NULL");
        // No plain token column value survives, yet CheckToken(1, "t1") passes below, so the old
        // token still works in its new stored form.
        EXPECT_EQ(u.Int(0, 0), 0);
        auto k = c->Run("SELECT email_key FROM users WHERE id = 1");
        ASSERT_EQ(k.Rows(), 1u);
        EXPECT_EQ(k.Text(0, 0), "ann@example.org");
        auto m = c->Run("SELECT from_user, to_user, body, state FROM messages");
        ASSERT_EQ(m.Rows(), 1u);
        EXPECT_EQ(m.Text(0, 2), "hello Bob");
        EXPECT_EQ(m.Int(0, 3), 2);
    }
    auto ann = db.UserByEmail("ANN@example.org");
    ASSERT_TRUE(ann);
    EXPECT_EQ(ann->id, 1);
    EXPECT_EQ(ann->name, "Ann");
    EXPECT_EQ(ann->passHash, "h1");
    EXPECT_EQ(ann->avatar, "a.png");
    EXPECT_TRUE(db.CheckToken(1, "t1"));
    auto bob = db.UserByFacebookId("fb-2");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->id, 2);

    auto one = db.StreamByCode("code10");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->data.name, "Radio One");
    EXPECT_EQ(one->data.url, "http://example.org/one");
    EXPECT_EQ(one->data.language, "English");
    EXPECT_EQ(one->views, 7);
    // Each count is 1, matching the single favourite and the single rating inserted for stream 10.
    EXPECT_EQ(one->likeCount, 1);
    EXPECT_EQ(one->rateCount, 1);
    auto priv = db.StreamById(11);
    ASSERT_TRUE(priv);
    EXPECT_TRUE(priv->data.passwordProtected);
    ASSERT_EQ(db.FavouritesOf(2).size(), 1u);
    auto rating = db.RatingOf(2, 10);
    ASSERT_TRUE(rating);
    EXPECT_EQ(rating->rate, 4);
    EXPECT_EQ(rating->comment, "good");
    // Two reports were inserted for stream 10, from users 2 and 1.
    EXPECT_EQ(db.ReportCount(10), 2);
    auto thumb = db.Thumbnail("code10");
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->first, std::string("\x89PNG\0\1", 6));
    EXPECT_EQ(thumb->second, "image/png");
    EXPECT_EQ(db.Setting("seed"), "old-seed");

    // A second start finds nothing to do.
    Database again(target_);
    auto c = Raw();
    // Exactly one row for the current version proves that the second Database added nothing.
    EXPECT_EQ(c->Run("SELECT COUNT(*) FROM schema_version WHERE version = ?",
                     {std::int64_t{kSchemaVersion}})
                  .Int(0, 0),
              1);
}

TEST_F(MigrationTest, NewerSchemaIsRefusedAndLeftAlone) {
    {
        auto c = Raw();
        // The current schema is built here, and then a version one past it is recorded.
        EnsureSchema(*c);
        c->Run("INSERT INTO schema_version(version) VALUES(?)", {std::int64_t{kSchemaVersion + 1}});
    }
    try {
        Database db(target_);
        // Reached only if the constructor did not throw. A throw of any type other than SqlError
        // fails the test as an error instead.
        FAIL() << "a newer schema was accepted";
    } catch (const SqlError& e) {
        EXPECT_NE(std::string(e.what()).find("newer than this server's"), std::string::npos)
            << e.what();
    }
    auto c = Raw();
    // The refused open left the newer version row in place.
    EXPECT_EQ(Version(*c), kSchemaVersion + 1);
}

TEST(MigrationStepsTest, NumberedWithoutGapsUpToTheCurrentVersion) {
    // Steps start at 2 because version 1 is the first schema that EnsureSchema(*c, 1) builds. Each
    // step must have SQL for both engines.
    int expected = 2;
    for (const auto& step : MigrationSteps()) {
        EXPECT_EQ(step.version, expected++) << step.what;
        EXPECT_NE(std::string(step.sqlite), "");
        EXPECT_NE(std::string(step.postgres), "");
    }
    // After the loop, expected is one past the last step. For example, steps 2..5 leave it at 6,
    // so kSchemaVersion must be 5, and an empty list requires version 1.
    EXPECT_EQ(expected - 1, kSchemaVersion);
}

}  // namespace
}  // namespace tvx::test
