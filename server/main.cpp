// tarvox-server: the reference catalogue and messaging server for Tarvox.
// See ServerOptions.h for the command line.
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <thread>

#include "server/CatalogueServer.h"
#include "server/DemoSeeder.h"
#include "server/PasswordHash.h"
#include "server/ServerOptions.h"
#include "server/ServiceContext.h"

using namespace tvx;
using namespace tvx::server;

namespace {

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
    auto folder = fs::path(options.dbPath).parent_path();
    if (!folder.empty()) fs::create_directories(folder, ec);
    fs::create_directories(options.crashDir, ec);

    LinkIv iv = kDefaultLinkIv;
    if (!options.linkIvHex.empty()) {
        auto parsed = ParseLinkIv(options.linkIvHex);
        if (!parsed) {
            std::fprintf(stderr, "tarvox-server: --link-iv needs 32 hexadecimal digits\n");
            return 2;
        }
        iv = *parsed;
    }

    Database db(options.dbPath);
    ServiceContext context(db, options, iv, SeedOf(db, options));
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

    // ---- Messaging websocket (same process, same database file) ----------
    // Start it here, after the HTTP port is bound and before serving:
    //     MessagingServer messaging(options.dbPath, options.wsPort);
    // It stops when it goes out of scope at the end of this function.
    // ----------------------------------------------------------------------

    // SIGINT/SIGTERM are blocked in every thread (see main) and taken here.
    std::thread signals([&http] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int sig = 0;
        sigwait(&set, &sig);
        http.Stop();
    });

    std::fprintf(stderr, "tarvox-server: serving http://%s:%d (messaging port %d), data in %s\n",
                 options.host.c_str(), options.port, options.wsPort, options.dbPath.c_str());
    bool served = http.Run();
    if (!served) std::fprintf(stderr, "tarvox-server: serving failed\n");
    // Wake the signal thread when serving ended on its own.
    kill(getpid(), SIGTERM);
    signals.join();
    if (media) media->Stop();
    return served ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto options = ParseServerOptions(args, error);
    if (!options) {
        std::fprintf(error.empty() ? stdout : stderr, "%s%s%s", error.c_str(),
                     error.empty() ? "" : "\n", ServerUsage().c_str());
        return error.empty() ? 0 : 2;
    }
    signal(SIGPIPE, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    try {
        return Serve(*options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvox-server: %s\n", e.what());
        return 1;
    }
}
