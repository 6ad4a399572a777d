#include "server/CatalogueServer.h"

#include <sys/socket.h>

#include <cstdio>
#include <filesystem>

#include "server/Routes.h"

namespace tvx::server {

CatalogueServer::CatalogueServer(ServiceContext& context) : context_(context) {
    // SO_REUSEADDR only: the library's default also sets SO_REUSEPORT, which
    // would let a second server share a port that is already in use.
    http_.set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http_.set_payload_max_length(kMaxRequestBody);
    http_.set_read_timeout(30, 0);
    http_.set_write_timeout(30, 0);
    AddAccountRoutes(http_, context_);
    AddStreamRoutes(http_, context_);
    AddToolRoutes(http_, context_);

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
    http_.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::fprintf(stderr, "tarvox-server: %s %s %d\n", req.method.c_str(), req.path.c_str(),
                     res.status);
    });
}

bool CatalogueServer::Bind(const std::string& host, int port) {
    return http_.bind_to_port(host, port);
}

bool CatalogueServer::Run() {
    return http_.listen_after_bind();
}

void CatalogueServer::Stop() {
    http_.stop();
}

}  // namespace tvx::server
