// Small RAII pieces around libwebsockets shared by the messaging client and
// the reference server.
#pragma once

#include <libwebsockets.h>

#include <memory>

namespace tvx {

struct LwsContextDeleter {
    void operator()(lws_context* ctx) const {
        if (ctx) lws_context_destroy(ctx);
    }
};
// Owns one libwebsockets context. Destroy it only after its service thread
// has ended (or on that thread).
using LwsContextPtr = std::unique_ptr<lws_context, LwsContextDeleter>;

// Keeps the library's own logging to errors. Process-wide; any thread, once.
void QuietLwsLogging();

}  // namespace tvx
