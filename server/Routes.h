// Registration of the catalogue server's endpoints on one cpp-httplib server.
// Handlers run on the server's worker threads and use only the context.
#pragma once

#include <httplib.h>

#include "server/ServiceContext.h"

namespace tvx::server {

// Sign-in, registration, and the message deletions.
void AddAccountRoutes(httplib::Server& http, ServiceContext& context);
// Search, user streams, stream changes, likes, ratings, reports, viewing
// reports, thumbnails and live-link resolution.
void AddStreamRoutes(httplib::Server& http, ServiceContext& context);
// Configuration, the decrypter, crash uploads and the demo page.
void AddToolRoutes(httplib::Server& http, ServiceContext& context);

}  // namespace tvx::server
