/*
 * Finds the installed PostgreSQL server programs, builds a cluster in a new /tmp folder with
 * initdb, and starts it with pg_ctl, running every program through RunAsOwner. Shared keeps one
 * cluster per process in a function-local static and registers StopAtExit, so the destructor stops
 * the server and deletes the folder when the process exits. A failed start is kept in a static
 * string, so later Shared calls return null with the same reason and never retry. CreateDatabase
 * hands out numbered databases on the running cluster as URLs.
 */
#include "support/PgCluster.h"

#include <glob.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx::test {

namespace {

// Owner ids used only when the tests run as root: setpriv switches to them and the temporary
// folder is chowned to them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

// The newest Debian PostgreSQL program folder holding initdb and pg_ctl.
std::string FindBinDir() {
    glob_t found{};
    std::string best;
    if (::glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &found) == 0) {
        for (std::size_t i = 0; i < found.gl_pathc; ++i) {
            std::string dir = std::filesystem::path(found.gl_pathv[i]).parent_path().string();
            // Keeps the greatest path by plain string comparison, among matches that also have
            // pg_ctl beside initdb.
            if (std::filesystem::exists(dir + "/pg_ctl") && dir > best) best = dir;
        }
    }
    ::globfree(&found);
    return best;
}

std::unique_ptr<PgCluster>& Instance() {
    static std::unique_ptr<PgCluster> instance;
    return instance;
}

void StopAtExit() {
    Instance().reset();
}

}  // namespace

bool PgCluster::Wanted() {
    const char* v = std::getenv("TARVOX_TEST_DB");
    return v && std::string(v) == "postgresql";
}

PgCluster* PgCluster::Shared(std::string& why) {
    // Static, so a failure is reported again on every later call instead of running initdb again.
    static std::string failure;
    auto& instance = Instance();
    if (!instance && failure.empty()) {
        std::unique_ptr<PgCluster> c(new PgCluster());
        // When Start fails, c is destroyed at the end of this block, and its destructor removes
        // any folder Start had made.
        if (c->Start(failure)) {
            instance = std::move(c);
            // Runs at most once, because later calls find instance already set and skip this
            // block.
            std::atexit(&StopAtExit);
        }
    }
    why = failure;
    return instance.get();
}

int PgCluster::RunAsOwner(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
        argv = {"setpriv", "--reuid=" + std::to_string(kNobody),
                "--regid=" + std::to_string(kNoGroup), "--clear-groups", "--"};
    }
    // args.front() is the program name, resolved inside binDir_; callers always pass at least the
    // name.
    argv.push_back(binDir_ + "/" + args.front());
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return RunCommand(argv, output, std::chrono::seconds(120));
}

bool PgCluster::Start(std::string& why) {
    binDir_ = FindBinDir();
    if (binDir_.empty()) {
        why =
            "PostgreSQL server programs (initdb, pg_ctl) are not installed; "
            "install Debian's postgresql package to run these tests on PostgreSQL";
        return false;
    }
    char pattern[] = "/tmp/tarvox-pg-XXXXXX";
    if (!::mkdtemp(pattern)) {
        why = "cannot create a temporary folder";
        return false;
    }
    dir_ = pattern;
    // initdb runs as the nobody ids under root, so it can only write into the folder once that
    // owner holds it.
    if (::geteuid() == 0 && ::chown(dir_.c_str(), kNobody, kNoGroup) != 0) {
        why = "cannot hand " + dir_ + " to nobody";
        return false;
    }
    std::string out;
    if (RunAsOwner({"initdb", "-D", dir_ + "/data", "-U", "tarvox", "--auth=trust", "-E", "UTF8",
                    "--no-sync", "--no-instructions"},
                   &out) != 0) {
        why = "initdb failed: " + out;
        return false;
    }
    // Up to four tries, each on a new port, because a port found free can be taken before the
    // server binds it.
    for (int attempt = 0; attempt < 4 && !started_; ++attempt) {
        port_ = FreeTcpPort();
        std::string options = "-p " + std::to_string(port_) + " -k " + dir_ +
                              " -c listen_addresses=127.0.0.1 -c fsync=off "
                              "-c synchronous_commit=off -c full_page_writes=off "
                              "-c max_connections=200";
        // -w with -t 60 makes pg_ctl wait for the server to accept connections, so exit status 0
        // means it is ready.
        started_ = RunAsOwner({"pg_ctl", "-D", dir_ + "/data", "-l", dir_ + "/server.log", "-o",
                               options, "-w", "-t", "60", "start"}) == 0;
    }
    if (!started_) {
        // pg_ctl's own output is not captured here; the server log of the last attempt gives the
        // reason instead.
        std::ifstream log(dir_ + "/server.log");
        std::stringstream s;
        s << log.rdbuf();
        why = "pg_ctl start failed: " + s.str();
    }
    return started_;
}

PgCluster::~PgCluster() {
    if (started_) {
        RunAsOwner({"pg_ctl", "-D", dir_ + "/data", "-m", "immediate", "-w", "stop"});
    }
    if (!dir_.empty()) {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string PgCluster::CreateDatabase() {
    // The name is ours (a counter), never outside input.
    std::string name = "tarvox_test_" + std::to_string(++databases_);
    // Connects over TCP as role tarvox. A nonzero exit gives an empty string, which callers treat
    // as failure.
    if (RunAsOwner({"createdb", "-h", "127.0.0.1", "-p", std::to_string(port_), "-U", "tarvox",
                    name}) != 0) {
        return {};
    }
    return "postgresql://tarvox@127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace tvx::test
