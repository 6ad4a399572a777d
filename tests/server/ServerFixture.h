// Runs the real tarvox-server binary for a test: free ports, a database in a
// temporary folder, waits until the HTTP port answers, stops it by its
// process id. With TARVOX_TEST_DB=postgresql in the environment the database
// is a fresh one in the process's PostgreSQL test cluster (PgCluster.h)
// instead, so the same tests run on both engines. Reusable by every test binary (include
// "server/ServerFixture.h" and add `add_dependencies(<test> tarvox-server)` so the binary is
// built).
//
// Test-thread only. The server's stderr goes to Log().
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/PgCluster.h"
#include "support/TestSupport.h"

extern char** environ;

namespace tvx::test {

struct ServerFixtureOptions {
    bool seedDemo = false;  // --seed-demo (media generation stays off)
    bool generateMedia = false;
    bool waitForMessaging = false;  // also wait until the websocket port answers
    std::vector<std::string> extraArgs{};
    // A PostgreSQL URL to share with other instances instead of a new database.
    std::string database{};
};

class ServerFixture {
public:
    using Options = ServerFixtureOptions;

    ServerFixture() : dir_(std::make_unique<TempDir>()) {}
    ~ServerFixture() { Stop(); }
    ServerFixture(const ServerFixture&) = delete;
    ServerFixture& operator=(const ServerFixture&) = delete;

    static std::string BinaryPath() {
        return std::string(TARVOX_BINARY_DIR) + "/server/tarvox-server";
    }

    // Starts on fresh free ports (retrying when a port was taken meanwhile).
    bool Start(Options options = {}) {
        options_ = std::move(options);
        if (!options_.database.empty()) pgUrl_ = options_.database;
        if (PgCluster::Wanted() && pgUrl_.empty()) {
            std::string why;
            PgCluster* cluster = PgCluster::Shared(why);
            if (!cluster) return false;
            pgUrl_ = cluster->CreateDatabase();
            if (pgUrl_.empty()) return false;
        }
        for (int attempt = 0; attempt < 4; ++attempt) {
            port_ = FreeTcpPort();
            wsPort_ = FreeTcpPort();
            if (wsPort_ == port_) continue;
            if (Launch()) return true;
        }
        return false;
    }

    // Stops and starts again on the same ports with the same database.
    bool Restart() {
        Stop();
        return Launch();
    }

    // SIGTERM, then SIGKILL after the deadline. Returns the exit status
    // (as from waitpid), or -1 when nothing was running.
    int Stop(std::chrono::milliseconds deadline = std::chrono::seconds(20)) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, SIGTERM);
        int status = -1;
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            pid_t r = ::waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid_ = -1;
        return status;
    }

    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    int WsPort() const { return wsPort_; }
    std::string Host() const { return "127.0.0.1"; }
    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string WsUrl() const { return "ws://127.0.0.1:" + std::to_string(wsPort_); }
    std::string DataDir() const { return dir_->path(); }
    // The --db value: the SQLite file, or the PostgreSQL URL.
    std::string DbPath() const { return pgUrl_.empty() ? dir_->File("tarvox.db") : pgUrl_; }
    bool Postgres() const { return !pgUrl_.empty(); }
    std::string CrashDir() const { return dir_->File("crashes"); }
    std::string MediaDir() const { return dir_->File("media"); }
    std::string Log() const {
        std::ifstream in(dir_->File("server.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // True when something accepts TCP connections on 127.0.0.1:port.
    static bool PortAnswers(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<uint16_t>(port));
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

private:
    bool Launch() {
        std::vector<std::string> args = {BinaryPath(),
                                         "--db",
                                         DbPath(),
                                         "--host",
                                         "127.0.0.1",
                                         "--port",
                                         std::to_string(port_),
                                         "--ws-port",
                                         std::to_string(wsPort_)};
        if (!pgUrl_.empty()) {
            args.push_back("--data-dir");
            args.push_back(DataDir());
        }
        if (options_.seedDemo) args.push_back("--seed-demo");
        if (!options_.generateMedia) args.push_back("--no-media");
        for (const auto& a : options_.extraArgs) args.push_back(a);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        std::string log = dir_->File("server.log");
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = -1;
        int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return false;
        pid_ = pid;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < end) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {  // ended: port taken?
                pid_ = -1;
                return false;
            }
            if (PortAnswers(port_) && (!options_.waitForMessaging || PortAnswers(wsPort_))) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        return false;
    }

    std::unique_ptr<TempDir> dir_;
    Options options_;
    std::string pgUrl_;  // empty on SQLite
    pid_t pid_ = -1;
    int port_ = 0;
    int wsPort_ = 0;
};

}  // namespace tvx::test
