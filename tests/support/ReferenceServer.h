// The reference server (the tarvox-server binary) for a test: fresh free
// ports, a database and data folders in its own temporary folder, started as
// a test::Process and waited for with `ss` until its ports listen (no probing
// connection). One start/stop policy for every test folder: SIGTERM, then
// SIGKILL after the grace; a server that ends during its start counts as a
// failed start (for instance a port taken meanwhile: Start tries new ports).
//
// With TARVOX_TEST_DB=postgresql in the environment the database is a fresh
// one in the process's PostgreSQL test cluster (PgCluster.h) instead, so the
// same tests run on both engines.
//
// Test thread only. The server's stdout and stderr go to Log(). A test binary
// that uses it adds `add_dependencies(<test> tarvox-server)`.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx::test {

class ReferenceServer {
public:
    struct Options {
        bool seedDemo = false;          // --seed-demo
        bool generateMedia = false;     // else --no-media
        bool waitForMessaging = false;  // also wait until the websocket port listens
        std::vector<std::string> extraArgs{};
        // A PostgreSQL URL to share with other instances instead of a new database.
        std::string database{};
    };

    ReferenceServer();
    ~ReferenceServer();
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    static std::string BinaryPath();

    // Starts on fresh free ports (new ports when the server could not start).
    bool Start(Options options);
    bool Start() { return Start(Options()); }
    // Stops and starts again on the same ports with the same database.
    bool Restart();
    // SIGTERM, then SIGKILL after `grace`. Returns the exit status (as from
    // waitpid), or -1 when nothing was running.
    int Stop(std::chrono::milliseconds grace = std::chrono::seconds(20));

    // SIGKILL, as a crash would end it (nothing is flushed or closed).
    void Kill() { process_.Kill(); }
    bool Running() { return process_.Running(); }
    // The server's process id (for /proc/<pid>/status), -1 when not running.
    pid_t Pid() const { return process_.pid(); }
    int Port() const { return port_; }
    int WsPort() const { return wsPort_; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string WsUrl() const { return "ws://127.0.0.1:" + std::to_string(wsPort_); }
    // The files: usable before Start (for instance to seed the database).
    std::string DataDir() const { return dir_.path(); }
    // The --db value: the SQLite file, or the PostgreSQL URL.
    std::string DbPath() const { return pgUrl_.empty() ? dir_.File("tarvox.db") : pgUrl_; }
    bool Postgres() const { return !pgUrl_.empty(); }
    std::string CrashDir() const { return dir_.File("crashes"); }
    std::string MediaDir() const { return dir_.File("media"); }
    std::string Log() const;

private:
    bool Launch();

    TempDir dir_;
    Options options_;
    Process process_;
    std::string pgUrl_;  // empty on SQLite
    int port_ = 0;
    int wsPort_ = 0;
};

}  // namespace tvx::test
