/*
 * Maps an engine failure code to the message the error box shows, with one sentence for each known
 * reason.
 */
#include "view/playback/FailureText.h"

#include "engine/VideoEngine.h"

namespace tvx {

QString FailureText(int failure) {
    switch (failure) {
        case kFailureNotFound:
            return QStringLiteral("Can't open this stream: it was not found. Check the link.");
        case kFailureRefused:
            return QStringLiteral("Can't open this stream: the server refused the connection.");
        case kFailureTimeout:
            return QStringLiteral("Can't open this stream: the connection timed out.");
        case kFailureUnsupported:
            return QStringLiteral("Can't play this stream: its format is not supported.");
        // Any value not matched above, including zero or a negative code, gets the general offline
        // text.
        default:
            return QStringLiteral("This stream is offline. Please try again later!");
    }
}

}  // namespace tvx
