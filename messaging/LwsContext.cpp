/*
 * Keeps libwebsockets logging to errors, set once per process.
 */
#include "messaging/LwsContext.h"

#include <mutex>

namespace tvx {

void QuietLwsLogging() {
    static std::once_flag once;
    std::call_once(once, [] { lws_set_log_level(LLL_ERR, nullptr); });
}

}  // namespace tvx
