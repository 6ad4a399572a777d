// The HTTP side of tarvox-server: one cpp-httplib server with every
// catalogue endpoint, the demo media under /media/, failure envelopes for
// unknown paths and oversized requests, and a request log without query
// strings (they carry tokens and password hashes).
//
// Threading: Bind and Run on one thread; Stop from any thread (Run returns).
// Requests are handled on the library's worker threads.
#pragma once

#include <httplib.h>

#include <string>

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
    httplib::Server http_;
};

}  // namespace tvx::server
