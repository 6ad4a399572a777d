#include "engine/AttemptEnd.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tvx {

AttemptEnd DecideAttemptEnd(const AttemptFacts& f) {
    using O = AttemptOutcome;
    if (f.timedOut) return {O::Failed, kFailureTimeout};
    if (f.result >= 0) return {O::Normal};
    if (f.userStop) return {O::Quiet};
    const bool endOfFile = f.result == AVERROR_EOF;
    if (!f.reconnecting) {
        if (endOfFile && f.finite) return {O::PlayOutThenNormal};
        if (!endOfFile) return {O::Failed, kFailureOffline};
    }
    if (!f.picturePresented || f.reconnectCount >= VideoEngine::kMaxReconnects)
        return {O::Failed, kFailureOffline};
    return {O::Reconnect};
}

}  // namespace tvx
