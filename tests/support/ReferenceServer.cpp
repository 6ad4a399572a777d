/*
 * Start settles the database once: the URL given in the options, a new database in the shared
 * PostgreSQL cluster when TARVOX_TEST_DB asks for one, or otherwise a SQLite file in the temporary
 * folder. It then picks ports. Launch builds the command line from those fields and waits until
 * the ports listen. Restart calls Launch directly, so it reuses the same ports and database. Stop
 * and the destructor go through the Process, which signals the whole group.
 */
#include "support/ReferenceServer.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "support/PgCluster.h"

namespace tvx::test {

ReferenceServer::ReferenceServer() = default;

ReferenceServer::~ReferenceServer() {
    Stop();
}

std::string ReferenceServer::BinaryPath() {
    return std::string(TARVOX_BINARY_DIR) + "/server/tarvox-server";
}

bool ReferenceServer::Start(Options options) {
    options_ = std::move(options);
    if (!options_.database.empty()) pgUrl_ = options_.database;
    if (PgCluster::Wanted() && pgUrl_.empty()) {
        std::string why;
        PgCluster* cluster = PgCluster::Shared(why);
        // The cluster's failure reason in why is dropped here; the caller only sees false.
        if (!cluster) return false;
        pgUrl_ = cluster->CreateDatabase();
        if (pgUrl_.empty()) return false;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {
        port_ = FreeTcpPort();
        wsPort_ = FreeTcpPort();
        // FreeTcpPort closes its socket before returning, so two calls can return the same port.
        // Such an attempt still counts toward the four.
        if (wsPort_ == port_) continue;
        // Launch fails when the server exits during startup, for example because its port was
        // taken after FreeTcpPort, so the loop tries new ports.
        if (Launch()) return true;
    }
    return false;
}

bool ReferenceServer::Restart() {
    Stop();
    return Launch();
}

int ReferenceServer::Stop(std::chrono::milliseconds grace) {
    return process_.Stop(grace);
}

std::string ReferenceServer::Log() const {
    std::ifstream in(dir_.File("server.log"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ReferenceServer::Launch() {
    std::vector<std::string> args = {BinaryPath(),
                                     "--db",
                                     DbPath(),
                                     "--host",
                                     "127.0.0.1",
                                     "--port",
                                     std::to_string(port_),
                                     "--ws-port",
                                     std::to_string(wsPort_)};
    // Under PostgreSQL the --db value is the URL, so the temporary folder is passed to the server
    // separately.
    if (!pgUrl_.empty()) {
        args.push_back("--data-dir");
        args.push_back(DataDir());
    }
    if (options_.seedDemo) args.push_back("--seed-demo");
    if (!options_.generateMedia) args.push_back("--no-media");
    args.insert(args.end(), options_.extraArgs.begin(), options_.extraArgs.end());
    if (!process_.Start(args, dir_.File("server.log"))) return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process_.Running()) {  // ended: a port taken, or a bad option
            Stop();
            return false;
        }
        // A zero timeout turns each WaitForListeningPort call into a single ss check. This loop
        // does the waiting and checks Running in between, so a server that has died fails fast.
        if (WaitForListeningPort(port_, std::chrono::milliseconds(0)) &&
            (!options_.waitForMessaging ||
             WaitForListeningPort(wsPort_, std::chrono::milliseconds(0))))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    Stop();
    return false;
}

}  // namespace tvx::test
