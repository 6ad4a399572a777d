#include "server/CatalogueServer.h"

#include <sys/socket.h>
#include <sys/stat.h>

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
    return limits;
}

// Whether `sub`, a path below the served folder `root`, names something the
// server may hand out: no control bytes (a NUL would cut the name short) and
// no symbolic link anywhere on the way, since a link leads out of the folder.
bool ServablePath(const std::string& root, std::string_view sub) {
    for (char c : sub) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    }
    std::string path = root;
    std::size_t pos = 0;
    while (pos <= sub.size()) {
        auto slash = sub.find('/', pos);
        if (slash == std::string_view::npos) slash = sub.size();
        std::string_view part = sub.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty()) continue;
        path += "/";
        path += part;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return true;  // missing: the 404 follows
        if (S_ISLNK(st.st_mode)) return false;
    }
    return true;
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
    http_.set_mount_point("/media", context_.Options().mediaDir);
    // Installers offered by the configuration's "UpdateUrl".
    std::filesystem::create_directories(context_.Options().downloadDir, ec);
    http_.set_mount_point("/downloads", context_.Options().downloadDir);
    http_.set_file_extension_and_mimetype_mapping("ts", "video/mp2t");
    http_.set_file_extension_and_mimetype_mapping("flv", "video/x-flv");
    http_.set_file_extension_and_mimetype_mapping("mkv", "video/x-matroska");
    http_.set_file_extension_and_mimetype_mapping("m3u8", "application/vnd.apple.mpegurl");

    http_.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::pair<std::string_view, const std::string*> mounts[] = {
            {"/media/", &context_.Options().mediaDir},
            {"/downloads/", &context_.Options().downloadDir}};
        for (const auto& [prefix, root] : mounts) {
            if (req.path.rfind(prefix, 0) != 0) continue;
            if (ServablePath(*root, std::string_view(req.path).substr(prefix.size()))) break;
            SendFailure(res, "Unknown address.", 404);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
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
