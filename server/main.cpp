// tarvox-server: the reference catalogue and messaging server for Tarvox.
// See ServerOptions.h for the command line.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "server/Backup.h"
#include "server/CatalogueServer.h"
#include "server/ConfigFile.h"
#include "server/DemoSeeder.h"
#include "server/MessagingServer.h"
#include "server/Metrics.h"
#include "server/PasswordHash.h"
#include "server/ServerOptions.h"
#include "server/ServiceContext.h"

using namespace tvx;
using namespace tvx::server;

namespace {

// The seed comes from the command line, else from the database, else a new random one that is
// stored so later starts without --seed reuse it; a seed given on the command line is not written
// to the database.
std::string SeedOf(Database& db, const ServerOptions& options) {
    if (options.seed) return *options.seed;
    if (auto stored = db.Setting("seed")) return *stored;
    std::string seed = RandomHex(16);
    db.SetSetting("seed", seed);
    return seed;
}

int Serve(const ServerOptions& options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Errors from creating these directories are ignored here; a folder that still cannot be used
    // shows up in the later step that uses it.
    fs::create_directories(options.dataDir, ec);
    // A PostgreSQL target is not a file path, so only an SQLite path gets its parent folder
    // created.
    if (!IsPostgresTarget(options.dbPath)) {
        auto folder = fs::path(options.dbPath).parent_path();
        if (!folder.empty()) fs::create_directories(folder, ec);
    }
    fs::create_directories(options.crashDir, ec);

    LinkIv iv = kDefaultLinkIv;
    if (!options.linkIvHex.empty()) {
        auto parsed = ParseLinkIv(options.linkIvHex);
        if (!parsed) {
            std::fprintf(stderr, "tarvox-server: --link-iv needs 32 hexadecimal digits\n");
            // Exit code 2 marks bad configuration or arguments; 1 marks a failure while starting
            // or serving.
            return 2;
        }
        iv = *parsed;
    }

    Database db(options.dbPath);
    // SeedOf needs the open database, so `db` is built first; as locals of this function, `db` and
    // `context` outlive the servers created below.
    ServiceContext context(db, options, iv, SeedOf(db, options));
    // The update offer is prepared before the HTTP server binds, because preparing it is not safe
    // while the same name is being served.
    if (!options.offerUpdateFile.empty()) {
        std::string error;
        auto offer = PrepareUpdateOffer(options.offerUpdateFile, options.offerUpdateVersion,
                                        options.downloadDir, error);
        if (!offer) {
            std::fprintf(stderr, "tarvox-server: %s\n", error.c_str());
            return 2;
        }
        std::fprintf(stderr, "tarvox-server: offering %s as version %s (SHA-256 %s)\n",
                     offer->fileName.c_str(), offer->version.c_str(), offer->sha256.c_str());
        context.SetUpdateOffer(std::move(offer));
    }
    if (options.seedDemo && SeedDemo(db, options, iv)) {
        std::fprintf(stderr, "tarvox-server: demo streams added (stream password: %s)\n",
                     kDemoPassword);
    }
    std::unique_ptr<DemoMediaGenerator> media;
    if (options.seedDemo && options.generateMedia) {
        media = std::make_unique<DemoMediaGenerator>(options.mediaDir);
    }

    CatalogueServer http(context);
    if (!http.Bind(options.host, options.port)) {
        std::fprintf(stderr, "tarvox-server: cannot listen on %s:%d\n", options.host.c_str(),
                     options.port);
        return 1;
    }

    // Messaging websocket: same process, same database. It stops when
    // it goes out of scope at the end of this function.
    MessagingServer messaging(options.dbPath, options.wsPort);
    messaging.SetBindAddress(options.host);
    messaging.SetTrustedProxies(options.trustedProxies);
    // A zero or negative count leaves the messaging server's own limit in place.
    if (options.wsConnections > 0) messaging.SetMaxConnections(options.wsConnections);
    if (!messaging.Start()) {
        std::fprintf(stderr, "tarvox-server: cannot listen on %s:%d for messaging\n",
                     options.host.c_str(), options.wsPort);
        return 1;
    }
    Metrics::Global().SetMessagingListening(true);

    // SIGINT/SIGTERM are blocked in every thread (see main) and taken here.
    // Stop() is repeated until serving has ended, so a signal that arrives
    // before the server loop has started still stops it.
    std::atomic<bool> served{false};
    std::thread signals([&http, &served] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        while (!served) {
            http.Stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });

    if (options.publicUrl.empty() && (options.host == "0.0.0.0" || options.host == "::")) {
        std::fprintf(stderr,
                     "tarvox-server: listening on every address without --public-url: the "
                     "configuration names 127.0.0.1, which only local clients can reach\n");
    }
    std::fprintf(stderr, "tarvox-server: serving http://%s:%d (messaging port %d), data in %s\n",
                 options.host.c_str(), options.port, options.wsPort,
                 IsPostgresTarget(options.dbPath) ? "PostgreSQL" : options.dbPath.c_str());
    bool ok = http.Run();
    // Set before the kill below so that the signal thread's loop ends at once instead of calling
    // Stop forever, which would make the join hang.
    served = true;
    if (!ok) std::fprintf(stderr, "tarvox-server: serving failed\n");
    // Wakes the signal thread when serving ended without a signal.
    kill(getpid(), SIGTERM);
    signals.join();
    Metrics::Global().SetMessagingListening(false);
    if (media) media->Stop();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto request = PrepareArguments(args, error);
    if (!request) {
        std::fprintf(stderr, "tarvox-server: %s\n", error.c_str());
        return 2;
    }
    auto options = ParseServerOptions(request->args, error);
    if (!options) {
        std::fprintf(error.empty() ? stdout : stderr, "%s%s%s", error.c_str(),
                     error.empty() ? "" : "\n", ServerUsage().c_str());
        // ParseServerOptions gives no options and an empty error for a help request, so the usage
        // goes to stdout with exit 0; a real error goes to stderr with the usage and exit 2.
        return error.empty() ? 0 : 2;
    }
    // Checking the configuration prints the parsed options and stops before any directory or
    // database is touched.
    if (request->checkConfig) {
        std::printf("%s", DescribeOptions(*options).c_str());
        std::printf(
            "tarvox-server: configuration %s is valid\n",
            request->configFile.empty() ? "(command line only)" : request->configFile.c_str());
        return 0;
    }
    // A backup runs instead of serving and then exits; only an SQLite file can be copied this way.
    if (!request->backupFile.empty()) {
        if (IsPostgresTarget(options->dbPath)) {
            std::fprintf(stderr,
                         "tarvox-server: --backup copies SQLite databases; back up PostgreSQL "
                         "with pg_dump\n");
            return 2;
        }
        if (!BackupSqlite(options->dbPath, request->backupFile, error)) {
            std::fprintf(stderr, "tarvox-server: backup failed: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr, "tarvox-server: %s backed up to %s\n", options->dbPath.c_str(),
                     request->backupFile.c_str());
        return 0;
    }
    SetJsonRequestLog(options->jsonLog);
    // Ignoring SIGPIPE makes a write to a peer that has closed return an error instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // Blocked before Serve starts any thread, so each thread inherits the mask and the signal
    // thread's sigwait is the only place SIGINT and SIGTERM are received.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // Any std::exception escaping Serve is reported and gives exit code 1 instead of terminating
    // the process.
    try {
        return Serve(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvox-server: %s\n", e.what());
        return 1;
    }
}
