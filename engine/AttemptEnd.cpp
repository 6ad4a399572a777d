/*
 * Decides how a playback attempt ends from the facts the stream thread collected. It also turns a
 * libav open error into the failure reason that is reported.
 */
#include "engine/AttemptEnd.h"

extern "C" {
#include <libavutil/error.h>
}

namespace tvx {

// Sorts error codes into four groups: not found, refused, timeout and unsupported. Any other code,
// such as AVERROR(ECONNRESET), counts as offline.
EngineFailure FailureForOpenError(int e) {
    if (e == AVERROR_HTTP_NOT_FOUND || e == AVERROR(ENOENT) || e == AVERROR_HTTP_OTHER_4XX)
        return kFailureNotFound;
    if (e == AVERROR(ECONNREFUSED) || e == AVERROR_HTTP_FORBIDDEN ||
        e == AVERROR_HTTP_UNAUTHORIZED || e == AVERROR(EACCES))
        return kFailureRefused;
    if (e == AVERROR(ETIMEDOUT)) return kFailureTimeout;
    if (e == AVERROR_INVALIDDATA || e == AVERROR_DEMUXER_NOT_FOUND ||
        e == AVERROR_DECODER_NOT_FOUND || e == AVERROR_PROTOCOL_NOT_FOUND ||
        e == AVERROR_STREAM_NOT_FOUND || e == AVERROR_PATCHWELCOME || e == AVERROR(ENOSYS))
        return kFailureUnsupported;
    return kFailureOffline;
}

AttemptEnd DecideAttemptEnd(const AttemptFacts& f) {
    using O = AttemptOutcome;
    if (f.timedOut) return {O::Failed, kFailureTimeout};
    // This is checked before userStop, so a non-negative result ends Normal even when a stop
    // follows.
    if (f.result >= 0) return {O::Normal};
    if (f.userStop) return {O::Quiet};
    const bool endOfFile = f.result == AVERROR_EOF;
    if (!f.reconnecting) {
        if (f.openError != 0) return {O::Failed, FailureForOpenError(f.openError)};
        // An input that opened and gave nothing to play (an mp4 whose index
        // lies at its end, read from a server that cannot seek there).
        if (endOfFile && f.nothingRead) return {O::Failed, kFailureUnsupported};
        if (endOfFile && f.finite) return {O::PlayOutThenNormal};
        if (!endOfFile) return {O::Failed, kFailureOffline};
    }
    // On a reconnecting run, or a finite first try whose end was not an end of file, this is
    // reached. A reconnectCount of kMaxReconnects or more gives Failed.
    if (!f.picturePresented || f.reconnectCount >= VideoEngine::kMaxReconnects)
        return {O::Failed, kFailureOffline};
    return {O::Reconnect};
}

}  // namespace tvx
