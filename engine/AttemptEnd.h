// How one attempt of a playback run ends: the pure decision the stream thread
// takes after each media tool run, in this order:
//
//   timed out (the watchdog stopped it)          -> Failed (timeout)
//   result >= 0 (stopped, not by Stop)           -> Normal
//   the user's stop follows                      -> Quiet (the stop does the rest)
//   the input could not be opened, first try     -> Failed (the open error's reason)
//   end of input with nothing read, first try    -> Failed (unsupported)
//   end of file of a finite source, first try    -> PlayOutThenNormal
//   any other failure of a first try             -> Failed (offline)
//   a finite source, first try                   -> Normal
//   no picture yet, or kMaxReconnects reached    -> Failed (offline)
//   otherwise (a live drop after a picture)      -> Reconnect
//
// "First try" means the run is not reconnecting. A finite source that ends
// while the run is reconnecting counts as a drop, like a live one. The
// stream thread handles a Stop (the stopper tears down) before it asks.
//
// Pure function, any thread.
#pragma once

#include "engine/VideoEngine.h"

namespace tvx {

struct AttemptFacts {
    int result = 0;         // the media tool's result (-1, AVERROR_EOF, 0)
    bool timedOut = false;  // the connection watchdog gave up
    bool userStop = false;  // the user asked for a stop that follows
    bool finite = false;    // the source has a finite duration
    bool reconnecting = false;
    bool picturePresented = false;  // a picture was shown in this run
    int reconnectCount = 0;         // attempts since the last shown picture
    int openError = 0;              // the AVERROR of a failed open (0: it opened)
    bool nothingRead = false;       // the attempt queued no packet at all
};

enum class AttemptOutcome {
    Quiet,              // leave without teardown or notice
    Normal,             // teardown, Idle, (kNoticeState, kEngineIdle)
    PlayOutThenNormal,  // the file's last pictures and sound first, then Normal
    Failed,             // teardown, (kNoticeFailed, failure)
    Reconnect,          // teardown, then a new attempt
};

struct AttemptEnd {
    AttemptOutcome outcome = AttemptOutcome::Quiet;
    EngineFailure failure = kFailureOffline;  // only for Failed
    bool operator==(const AttemptEnd&) const = default;
};

AttemptEnd DecideAttemptEnd(const AttemptFacts& facts);

}  // namespace tvx
