// What an operator meets: the configuration file (parsing, the command line
// overriding it, --check-config), the health and metrics endpoints with
// their address rule, the request log, and --backup with a restore.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "server/ConfigFile.h"
#include "server/Metrics.h"
#include "server/ServerOptions.h"
#include "server/ServerTestUtil.h"
#include "support/PgCluster.h"
#include "support/Process.h"

namespace tvx::test {
namespace {

using server::ConfigFileArguments;

// One table row: the config text, the arguments expected on success, and an error substring; an
// empty `error` picks the success branch in the loop below.
struct ConfigCase {
    const char* text;
    std::vector<std::string> args;  // expected when error is empty
    const char* error;              // substring of the error, "" for success
};

// ConfigFileArguments is given the file name "t.conf", so errors carry "t.conf:<line>:". For
// example, two blank lines before "port 8081" give "t.conf:3". Boolean keys become a bare flag
// only when true: "seed-demo = yes" adds "--seed-demo", while "no-media = off" adds nothing. The
// last word of an offer-update value becomes its own argument, so the path keeps its inner space.
// Inside a file, "config" and "backup" are refused as unknown.
TEST(ServerConfigFileTest, LinesBecomeArgumentsOrClearErrors) {
    const ConfigCase cases[] = {
        {"", {}, ""},
        {"# comment\n; other comment\n\n[server]\n", {}, ""},
        {"port = 8081\nhost=::1\r\n", {"--port", "8081", "--host", "::1"}, ""},
        {"public-url = \" http://x \"\n", {"--public-url", " http://x "}, ""},
        {"seed-demo = yes\nno-media = off\n", {"--seed-demo"}, ""},
        {"offer-update = /srv/tarvox setup.deb 1.70\n",
         {"--offer-update", "/srv/tarvox setup.deb", "1.70"},
         ""},
        {"metrics-allow = 127.0.0.1, 10.0.0.5\n", {"--metrics-allow", "127.0.0.1, 10.0.0.5"}, ""},
        {"bogus = 1\n", {}, "t.conf:1: unknown setting \"bogus\""},
        {"port = 1\nport = 2\n", {}, "t.conf:2: \"port\" is set twice"},
        {"\n\nport 8081\n", {}, "t.conf:3: expected \"key = value\""},
        {"[client]\n", {}, "t.conf:1: unknown section"},
        {"seed-demo = maybe\n", {}, "seed-demo takes true or false"},
        {"host =\n", {}, "host has no value"},
        {"config = /etc/other.conf\n", {}, "unknown setting \"config\""},
        {"backup = /tmp/x\n", {}, "unknown setting \"backup\""},
    };
    for (const auto& c : cases) {
        // Adds the input text to any failure in this iteration, so the failing row can be told
        // apart within the one loop.
        SCOPED_TRACE(c.text);
        std::string error;
        auto args = ConfigFileArguments(c.text, "t.conf", error);
        if (std::string(c.error).empty()) {
            // ASSERT ends the test before `*args` is read on an empty result, and prints the
            // parser's error.
            ASSERT_TRUE(args) << error;
            EXPECT_EQ(*args, c.args);
        } else {
            EXPECT_FALSE(args);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
        }
    }
    std::string error;
    // The explicit length 12 keeps the embedded NUL byte; building the string from the literal
    // alone would stop at "port = 1" and parse cleanly.
    EXPECT_FALSE(ConfigFileArguments(std::string("port = 1\0 2\n", 12), "t.conf", error));
    EXPECT_NE(error.find("NUL"), std::string::npos) << error;
}

TEST(ServerConfigFileTest, CommandLineOverridesTheFile) {
    TempDir dir;
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before PrepareArguments reads it.
        std::ofstream(dir.File("s.conf")) << "db = " << dir.File("file.db")
                                          << "\nport = 1000\nws-port = 1001\nlog-format = json\n"
                                             "metrics-allow = none\n";
    }
    std::string error;
    // The request records --check-config and the config path, and its args merge file and command
    // line. Port 2000 from the command line beats the file's 1000. Values set only in the file
    // (ws-port 1001, db, json log) survive, and "metrics-allow = none" leaves an empty allow list.
    auto request = server::PrepareArguments(
        {"--port", "2000", "--config", dir.File("s.conf"), "--check-config"}, error);
    ASSERT_TRUE(request) << error;
    EXPECT_TRUE(request->checkConfig);
    EXPECT_EQ(request->configFile, dir.File("s.conf"));
    auto options = server::ParseServerOptions(request->args, error);
    ASSERT_TRUE(options) << error;
    EXPECT_EQ(options->port, 2000);
    EXPECT_EQ(options->wsPort, 1001);
    EXPECT_EQ(options->dbPath, dir.File("file.db"));
    EXPECT_TRUE(options->jsonLog);
    EXPECT_TRUE(options->metricsAllow.empty());

    // A flag the file sets is turned off on the command line, in either form.
    { std::ofstream(dir.File("flags.conf")) << "seed-demo = true\nno-media = yes\n"; }
    // Each case appends its command-line tail after "--config flags.conf". The file turns
    // seed-demo on and media off, so an empty tail gives seedDemo true and generateMedia false.
    struct FlagCase {
        std::vector<std::string> commandLine;
        bool seedDemo;
        bool generateMedia;
    };
    for (const FlagCase& c :
         {FlagCase{{}, true, false}, FlagCase{{"--no-seed-demo", "--media"}, false, true},
          FlagCase{{"--seed-demo=0", "--no-media=false"}, false, true},
          FlagCase{{"--seed-demo=off", "--no-media=1"}, false, false}}) {
        // The case flags come after --config, so they are the ones that override the file's
        // values.
        std::vector<std::string> args{"--config", dir.File("flags.conf")};
        args.insert(args.end(), c.commandLine.begin(), c.commandLine.end());
        auto flags = server::PrepareArguments(args, error);
        ASSERT_TRUE(flags) << error;
        auto o = server::ParseServerOptions(flags->args, error);
        ASSERT_TRUE(o) << error;
        EXPECT_EQ(o->seedDemo, c.seedDemo) << testing::PrintToString(c.commandLine);
        EXPECT_EQ(o->generateMedia, c.generateMedia) << testing::PrintToString(c.commandLine);
    }
    // Only the recognised true/false words are accepted on the command line too; "maybe" fails
    // with the same wording as in a file.
    EXPECT_FALSE(server::ParseServerOptions({"--seed-demo=maybe"}, error));
    EXPECT_NE(error.find("true or false"), std::string::npos) << error;

    // A config file that cannot be opened is an error naming the file, not an empty configuration.
    EXPECT_FALSE(server::PrepareArguments({"--config", dir.File("missing.conf")}, error));
    EXPECT_NE(error.find("missing.conf: cannot be read"), std::string::npos) << error;
    // --backup with no following value is refused already in PrepareArguments, before option
    // parsing.
    EXPECT_FALSE(server::PrepareArguments({"--backup"}, error));
    EXPECT_NE(error.find("--backup needs a file"), std::string::npos) << error;
    // An allow list takes addresses, so a host name is refused; a log format the parser does not
    // know is refused as well.
    EXPECT_FALSE(server::ParseServerOptions({"--metrics-allow", "localhost"}, error));
    EXPECT_FALSE(server::ParseServerOptions({"--log-format", "xml"}, error));
}

// Secrets given on the command line must not appear in the described options. Only the first eight
// hex digits of the IV are searched, so even a partial print fails. The database URL keeps its
// user and host, with the password replaced by "(set)".
TEST(ServerConfigFileTest, DescriptionHidesSecrets) {
    std::string error;
    auto options =
        server::ParseServerOptions({"--db", "postgresql://tarvox:hunter2@db/tarvox", "--seed",
                                    "s3cret", "--link-iv", "00112233445566778899aabbccddeeff"},
                                   error);
    ASSERT_TRUE(options) << error;
    std::string text = server::DescribeOptions(*options);
    for (const char* secret : {"hunter2", "s3cret", "00112233"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_NE(text.find("db = postgresql://tarvox:(set)@db/tarvox\n"), std::string::npos) << text;
}

// The program: a bad file stops it with the file and line; a good one is
// described and accepted.
TEST(ServerConfigFileTest, CheckConfigReportsTheFileAndLine) {
    // Runs the real binary as a child process; "sh -c" with 2>&1 lets the captured output include
    // stderr.
    TempDir dir;
    { std::ofstream(dir.File("bad.conf")) << "[server]\nport = 80800\n"; }
    { std::ofstream(dir.File("good.conf")) << "port = 8123\nseed = hidden\n"; }
    std::string out;
    const std::string bin = ReferenceServer::BinaryPath();
    // Port 80800 is above 65535, so the bad file makes --check-config exit with status 2 and name
    // the option and value.
    EXPECT_EQ(
        RunCommand({"sh", "-c",
                    "'" + bin + "' --config '" + dir.File("bad.conf") + "' --check-config 2>&1"},
                   &out),
        2);
    EXPECT_NE(out.find("--port: not a port number: 80800"), std::string::npos) << out;
    // The good file passes with exit 0. The output describes the options with the seed masked, and
    // db comes from the command line.
    EXPECT_EQ(RunCommand({bin, "--config", dir.File("good.conf"), "--check-config", "--db",
                          dir.File("x.db")},
                         &out),
              0);
    EXPECT_NE(out.find("port = 8123\n"), std::string::npos) << out;
    EXPECT_NE(out.find("seed = (set)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("is valid"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.db")));  // checking creates nothing
}

// RouteLabel keeps known endpoint paths, folds /media and /downloads prefixes into one label, and
// maps 404 to "unmatched". A newline becomes "\x0a", while the quote stays raw until Render
// escapes it.
TEST(ServerMetricsTest, RouteLabelsStayBounded) {
    struct {
        const char* path;
        int status;
        const char* label;
    } cases[] = {
        {"/pelmora/user/login.php", 200, "/pelmora/user/login.php"},
        {"/no/such/thing", 404, "unmatched"},
        {"/media/demo/a.ts", 200, "/media"},
        {"/downloads/setup.deb", 206, "/downloads"},
        {"/x\"\n", 400, "/x\"\\x0a"},
    };
    for (const auto& c : cases) EXPECT_EQ(server::RouteLabel(c.path, c.status), c.label) << c.path;

    // Global() is one process-wide registry shared by every test, so each test resets it before
    // and after to keep counts independent.
    auto& m = server::Metrics::Global();
    m.Reset();
    // 400 distinct routes, each failing once. Render expects 144 of them pooled under "other", so
    // 400 - 144 = 256 routes keep labels of their own.
    for (int i = 0; i < 400; ++i) m.CountRequest("/p" + std::to_string(i), 400, 0.001);
    std::string text = m.Render();
    EXPECT_NE(text.find("route=\"other\",status=\"400\"} 144\n"), std::string::npos);
    m.Reset();
}

TEST(ServerMetricsTest, HistogramsAreCumulativeAndLabelsEscaped) {
    auto& m = server::Metrics::Global();
    m.Reset();
    // The duration histogram is per route, not per status, so the 500 answer lands in /a's
    // buckets. The buckets are cumulative: 0.0005 s fills le=0.001 (1), 0.003 s brings le=0.005 to
    // 2, le=10 stays 2, and the 20 s request shows only in +Inf (3).
    m.CountRequest("/a", 200, 0.0005);
    m.CountRequest("/a", 200, 0.003);
    m.CountRequest("/a", 500, 20);
    m.CountRequest("/q\"uote", 400, 0.01);
    std::string t = m.Render();
    EXPECT_NE(t.find("tarvox_http_requests_total{route=\"/a\",status=\"200\"} 2\n"),
              std::string::npos);
    EXPECT_NE(t.find("tarvox_http_request_duration_seconds_bucket{route=\"/a\",le=\"0.001\"} 1\n"),
              std::string::npos);
    EXPECT_NE(t.find("tarvox_http_request_duration_seconds_bucket{route=\"/a\",le=\"0.005\"} 2\n"),
              std::string::npos);
    EXPECT_NE(t.find("tarvox_http_request_duration_seconds_bucket{route=\"/a\",le=\"10\"} 2\n"),
              std::string::npos);
    EXPECT_NE(t.find("tarvox_http_request_duration_seconds_bucket{route=\"/a\",le=\"+Inf\"} 3\n"),
              std::string::npos);
    EXPECT_NE(t.find("tarvox_http_request_duration_seconds_count{route=\"/a\"} 3\n"),
              std::string::npos);
    // A quote inside a label value is written with a backslash before it.
    EXPECT_NE(t.find("route=\"/q\\\"uote\""), std::string::npos) << t;
    // Every sample line is "name{labels} value" or "name value".
    std::istringstream in(t);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        auto space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        // std::stod throws std::invalid_argument when nothing parses, so a non-numeric value fails
        // this check.
        EXPECT_NO_THROW((void)std::stod(line.substr(space + 1))) << line;
    }
    m.Reset();
}

TEST(ServerMetricsTest, AddressRuleComparesAddressesNotText) {
    const std::vector<std::string> loopback = {"127.0.0.1", "::1"};
    struct {
        const char* peer;
        bool allowed;
    } cases[] = {
        {"127.0.0.1", true},   {"::ffff:127.0.0.1", true}, {"0:0:0:0:0:0:0:1", true},
        {"127.0.0.2", false},  {"10.0.0.1", false},        {"", false},
        {"127.0.0.1x", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(server::AddressAllowed(c.peer, loopback), c.allowed) << c.peer;
    // An empty allow list admits no peer, even loopback.
    EXPECT_FALSE(server::AddressAllowed("127.0.0.1", {}));
}

// Overriding SetUp with an empty body keeps the base fixture's SetUp from running, so each test
// calls StartServer with its own options.
class ServerObservabilityTest : public ServerTest {
protected:
    void SetUp() override {}
};

TEST_F(ServerObservabilityTest, HealthReadinessAndMetricsUnderRequests) {
    // The metrics below expect the messaging listener gauge at 1.
    ReferenceServer::Options options;
    options.waitForMessaging = true;
    StartServer(options);
    auto& http = client_->Http();
    auto health = http.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto ready = http.Get("/readyz");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 200);
    EXPECT_EQ(ready->body, "ready\n");

    NewAccount("metrics@example.org");
    client_->GetRaw("/no/such/page");
    // Registrations from one address are limited (ten at once, one more a
    // minute): the refusals are counted. Bad e-mail addresses keep each
    // attempt quick; the limit is taken before they are checked.
    for (int i = 0; i < 20; ++i) Register("not-an-address-" + std::to_string(i), "pw", "Nick");
    // A 20000-character query is expected to be rejected and counted once under reason
    // "too_large".
    std::string tooLong(20000, 'a');
    client_->GetRaw("/pelmora/user/login.php?x=" + tooLong);

    auto metrics = http.Get("/metrics");
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->status, 200);
    const std::string& t = metrics->body;
    EXPECT_NE(metrics->get_header_value("Content-Type").find("text/plain; version=0.0.4"),
              std::string::npos);
    for (const char* line : {
             "tarvox_http_requests_total{route=\"/healthz\",status=\"200\"} 1\n",
             "tarvox_http_requests_total{route=\"/readyz\",status=\"200\"} 1\n",
             "tarvox_http_requests_total{route=\"/pelmora/user/register_user.php\",status=\"200\"} "
             "21\n",
             "tarvox_http_requests_total{route=\"unmatched\",status=\"404\"} 1\n",
             "tarvox_http_rejected_total{reason=\"too_large\"} 1\n",
             "tarvox_messaging_listening 1\n",
         }) {
        EXPECT_NE(t.find(line), std::string::npos) << line << t;
    }
    // After more than ten registrations from one address, the rate-limit counter must not read 0.
    EXPECT_EQ(t.find("tarvox_http_rejected_total{reason=\"rate_limit\"} 0\n"), std::string::npos)
        << t;
    // Registrations touched the database, so the query-duration count must be nonzero.
    EXPECT_EQ(t.find("tarvox_db_query_duration_seconds_count 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find("tarvox_db_pool_capacity "), std::string::npos);
    // This request's own connection at least.
    EXPECT_EQ(t.find("tarvox_http_open_connections 0\n"), std::string::npos) << t;

    // One log line per request, with its duration.
    EXPECT_TRUE(
        WaitFor([&] { return server_.Log().find(" GET /healthz 200 ") != std::string::npos; }));
    // WaitFor above makes sure the log line has been written before the log is read here.
    std::string log = server_.Log();
    auto at = log.find(" GET /healthz 200 ");
    ASSERT_NE(at, std::string::npos);
    // The duration ends the line, so "ms\n" must fall within 40 characters of the request's
    // method, path and status.
    EXPECT_NE(log.substr(at, 40).find("ms\n"), std::string::npos) << log.substr(at, 40);
}

TEST_F(ServerObservabilityTest, MetricsOnlyForAllowedAddressesAndJsonLog) {
    ReferenceServer::Options options;
    options.extraArgs = {"--metrics-allow", "192.0.2.1", "--log-format", "json"};
    StartServer(options);
    auto metrics = client_->Http().Get("/metrics");
    ASSERT_TRUE(metrics);
    // The refusal is a 403 whose body carries no metric names.
    EXPECT_EQ(metrics->status, 403);
    EXPECT_EQ(metrics->body.find("tarvox_"), std::string::npos);
    // Health stays open: a load balancer elsewhere asks it.
    auto health = client_->Http().Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    ASSERT_TRUE(
        WaitFor([&] { return server_.Log().find("\"route\":\"/healthz\"") != std::string::npos; }));
    // Every log line that carries a route must parse as a JSON object with all six fields.
    std::istringstream in(server_.Log());
    int parsed = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.find("\"route\":") == std::string::npos) continue;
        Json::Value v = ParseJson(line);
        ASSERT_TRUE(v.isObject()) << line;
        for (const char* key : {"time", "peer", "method", "route", "status", "duration_us"})
            EXPECT_TRUE(v.isMember(key)) << key << " in " << line;
        ++parsed;
    }
    // At least the /metrics and /healthz requests are logged.
    EXPECT_GE(parsed, 2);
}

// --backup while the server runs, then a server on the copy finds every
// account and stream.
TEST_F(ServerObservabilityTest, BackupWhileServingRestoresEverything) {
    StartServer();
    // This test covers only SQLite; PostgreSQL runs the pg_dump test below.
    if (server_.Postgres()) GTEST_SKIP() << "PostgreSQL is backed up with pg_dump";
    Account a = NewAccount("backup@example.org", "pw1");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Succeeded(AddStream(a, "Backup " + std::to_string(i),
                                        "http://example.org/" + std::to_string(i))));
    }
    TempDir dir;
    std::string out;
    const std::string bin = ReferenceServer::BinaryPath();
    // The backup runs while the server still serves from the same database file, and its stderr is
    // captured for the failure message.
    ASSERT_EQ(RunCommand({"sh", "-c",
                          "'" + bin + "' --db '" + server_.DbPath() + "' --backup '" +
                              dir.File("copy.db") + "' 2>&1"},
                         &out),
              0)
        << out;
    // No file named copy.db.partial may remain after a successful backup.
    EXPECT_FALSE(std::filesystem::exists(dir.File("copy.db.partial")));
    // Failures are clear and leave nothing behind.
    EXPECT_EQ(RunCommand({bin, "--db", dir.File("none.db"), "--backup", dir.File("x.db")}), 1);
    { std::ofstream(dir.File("junk.db")) << "not a database at all, just text\n"; }
    EXPECT_EQ(RunCommand({bin, "--db", dir.File("junk.db"), "--backup", dir.File("x.db")}), 1);
    // A PostgreSQL URL is refused with exit 2. None of the three failures may leave x.db or
    // x.db.partial behind.
    EXPECT_EQ(
        RunCommand({bin, "--db", "postgresql://u@localhost/db", "--backup", dir.File("x.db")}), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.db")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("x.db.partial")));

    // The original server stops before a new one opens the copy, so only the copied data can
    // answer.
    ASSERT_EQ(server_.Stop(), 0);
    ReferenceServer restored;
    ReferenceServer::Options options;
    options.extraArgs = {"--db", dir.File("copy.db")};
    ASSERT_TRUE(restored.Start(options)) << restored.Log();
    client_ = std::make_unique<ServiceTestClient>(restored.Port());
    Json::Value signedIn = SignIn("backup@example.org", "pw1");
    ASSERT_TRUE(Succeeded(signedIn)) << signedIn;
    // The fresh sign-in's user id and token come from the restored account and password rows.
    Account again{signedIn["User"]["UserId"].asString(), signedIn["User"]["Token"].asString()};
    Json::Value streams = UserStreams(again);
    ASSERT_TRUE(Succeeded(streams)) << streams;
    std::set<std::string> names;
    for (const auto& s : streams["UserStreams"]) names.insert(s["Name"].asString());
    // 30 distinct names, together with the first and last, show that no stream was lost in the
    // copy.
    EXPECT_EQ(names.size(), 30u) << streams;
    EXPECT_TRUE(names.contains("Backup 0"));
    EXPECT_TRUE(names.contains("Backup 29"));
}

// The PostgreSQL path the README gives: pg_dump -Fc while the server runs,
// pg_restore into an empty database, and a server on the restored database
// finds every account, stream and device token.
TEST_F(ServerObservabilityTest, PgDumpWhileServingAndPgRestoreKeepEverything) {
    StartServer();
    // This test covers only PostgreSQL; SQLite runs the --backup test above.
    if (!server_.Postgres()) GTEST_SKIP() << "SQLite is backed up with --backup";
    std::string why;
    PgCluster* cluster = PgCluster::Shared(why);
    ASSERT_TRUE(cluster) << why;
    Account a = NewAccount("dump@example.org", "pw1");
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(Succeeded(AddStream(a, "Dumped " + std::to_string(i),
                                        "http://example.org/" + std::to_string(i))));
    }
    TempDir dir;
    std::string out;
    // pg_dump's -Fc custom format is the archive form pg_restore reads; it runs while the server
    // is still serving.
    ASSERT_EQ(
        RunCommand({"pg_dump", "-Fc", "-f", dir.File("tarvox.dump"), "-d", server_.DbPath()}, &out),
        0)
        << out;
    ASSERT_EQ(server_.Stop(), 0);

    // CreateDatabase returns the new database's address, and an empty result means it failed.
    const std::string empty = cluster->CreateDatabase();
    ASSERT_FALSE(empty.empty());
    ASSERT_EQ(RunCommand({"pg_restore", "-d", empty, dir.File("tarvox.dump")}, &out), 0) << out;
    ReferenceServer restored;
    // The restored server is pointed at the freshly restored database through the designated
    // `database` option.
    ASSERT_TRUE(restored.Start({.database = empty})) << restored.Log();
    client_ = std::make_unique<ServiceTestClient>(restored.Port());
    // The device signed in before the dump is still signed in.
    Json::Value streams = UserStreams(a);
    ASSERT_TRUE(Succeeded(streams)) << streams;
    std::set<std::string> names;
    for (const auto& s : streams["UserStreams"]) names.insert(s["Name"].asString());
    EXPECT_EQ(names.size(), 30u) << streams;
    EXPECT_TRUE(names.contains("Dumped 0"));
    EXPECT_TRUE(names.contains("Dumped 29"));
    // The original password still works on the restored data.
    EXPECT_TRUE(Succeeded(SignIn("dump@example.org", "pw1")));
}

}  // namespace
}  // namespace tvx::test
