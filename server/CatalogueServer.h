// The HTTP side of tarvox-server: one guarded cpp-httplib server
// (GuardedHttpServer.h: deadlines, connection caps, request log) with every
// catalogue endpoint, the files under /media/ and /downloads/ (symbolic links
// and control bytes in their paths refused) and failure envelopes for unknown
// paths and oversized requests.
//
// Threading: Bind and Run on one thread; Stop from any thread (Run returns).
// Requests are handled on the library's worker threads.
#pragma once

#include <string>

#include "server/GuardedHttpServer.h"
#include "server/ServiceContext.h"

namespace tvx::server {

// Largest request body accepted at all (crash reports); endpoints apply
// smaller limits of their own.
inline constexpr std::size_t kMaxRequestBody = 32 * 1024 * 1024;

class CatalogueServer {
public:
    explicit CatalogueServer(ServiceContext& context);

    // False when the address cannot be bound (port taken, bad host).
    bool Bind(const std::string& host, int port);
    // Serves until Stop(). False when serving failed.
    bool Run();
    void Stop();

private:
    ServiceContext& context_;
    GuardedHttpServer http_;
};

}  // namespace tvx::server
