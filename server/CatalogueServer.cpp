#include "server/CatalogueServer.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "server/Metrics.h"
#include "server/Routes.h"

namespace tvx::server {

namespace {

HttpLimits LimitsFor(const ServerOptions& options) {
    HttpLimits limits;
    limits.maxBody = kMaxRequestBody;
    limits.connectionsPerPeer = options.connectionsPerPeer;
    limits.headerDeadline = std::chrono::seconds(options.requestTimeout);
    limits.bodyDeadline = std::chrono::seconds(options.requestTimeout);
    limits.trustedProxies = options.trustedProxies;
    // Half the descriptors are the messaging side's; each download also
    // holds its file open.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        long share = static_cast<long>(files.rlim_cur) / 2 - 32 - limits.maxDownloads;
        limits.maxConnections = static_cast<int>(std::clamp(share, 64L, 4096L));
    }
    return limits;
}

}  // namespace

CatalogueServer::CatalogueServer(ServiceContext& context)
    : context_(context), http_(LimitsFor(context.Options())) {
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
    // would let a second server share a port that is already in use.
    http_.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    AddAccountRoutes(http_, context_);
    AddStreamRoutes(http_, context_);
    AddToolRoutes(http_, context_);
    AddObservabilityRoutes(http_, context_);

    std::error_code ec;
    std::filesystem::create_directories(context_.Options().mediaDir, ec);
    // Files are answered by the gate itself, from disk, off the workers.
    http_.ServeFiles("/media", context_.Options().mediaDir);
    // Installers offered by the configuration's "UpdateUrl".
    std::filesystem::create_directories(context_.Options().downloadDir, ec);
    http_.ServeFiles("/downloads", context_.Options().downloadDir);

    http_.set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            const char* reason = "The request could not be handled.";
            if (res.status == 404) reason = "Unknown address.";
            if (res.status == 413) reason = "The request is too large.";
            if (res.status == 400) reason = "Malformed request.";
            SendFailure(res, reason, res.status);
            return httplib::Server::HandlerResponse::Handled;
        }));
    http_.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            SendFailure(res, "The service could not handle the request.", 500);
        });
}

bool CatalogueServer::Bind(const std::string& host, int port) {
    return http_.Bind(host, port);
}

bool CatalogueServer::Run() {
    return http_.Run();
}

void CatalogueServer::Stop() {
    http_.Stop();
}

}  // namespace tvx::server
