// A throwaway PostgreSQL cluster for tests: initdb into a temporary folder,
// started with pg_ctl on a free 127.0.0.1 port (socket in the same folder),
// trust authentication for the role "tarvox", fsync off. The server refuses
// to run as root, so when the tests run as root the cluster runs as
// "nobody" (setpriv). Shared() starts one per test process on first use and
// stops it (immediate shutdown) and removes the folder at exit.
//
// Test-thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tvx::test {

class PgCluster {
public:
    // The process's cluster, started on first call; nullptr when it cannot
    // run, with the reason in `why` (binaries missing, start failed).
    static PgCluster* Shared(std::string& why);
    // True when the test process should run the server on PostgreSQL
    // (environment TARVOX_TEST_DB=postgresql).
    static bool Wanted();

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    // A new empty database; returns its postgresql:// URL ("" on failure).
    std::string CreateDatabase();
    int Port() const { return port_; }

private:
    PgCluster() = default;
    bool Start(std::string& why);
    // Runs a PostgreSQL program (from binDir_) as the cluster's owner.
    int RunAsOwner(const std::vector<std::string>& args, std::string* output = nullptr);

    std::string binDir_;
    std::string dir_;
    int port_ = 0;
    int databases_ = 0;
    bool started_ = false;
};

}  // namespace tvx::test
