// The end of a playback attempt as data: each row is one situation the
// stream thread meets after a media tool run. The peer tests
// (EngineNetworkTest, MediaToolLiveTest) cover the same paths end to end.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
}

#include "engine/AttemptEnd.h"

namespace tvx {
namespace {

// Each row of the table goes through DecideAttemptEnd, and the test checks both the outcome and
// the failure kind. Read together, the rows give an order of precedence. A time-out wins over
// everything, the user's stop included. A clean stop (result 0) wins over the user's stop, and the
// user's stop wins over any open error. A live drop at end of input reconnects only if a picture
// was seen.
TEST(AttemptEndTest, DecisionTable) {
    using O = AttemptOutcome;
    // kEof means end of file for a finite source. For a live source, or one that is reconnecting,
    // it means a drop.
    constexpr int kEof = AVERROR_EOF;
    // kMax is the reconnect count at which reconnecting ends. A count of kMax - 1 still gives
    // Reconnect, while kMax gives Failed with kFailureOffline.
    constexpr int kMax = VideoEngine::kMaxReconnects;
    struct Row {
        const char* what;
        // Facts are filled in by position, in the order the comment above lists them. The
        // open-error code and the nothing-read flag come last. Most rows leave them out, so they
        // take their defaults.
        AttemptFacts facts;
        // Rows that name only an outcome leave failure at its default. The loop still compares it,
        // so for those rows the decision must also return the default failure.
        AttemptEnd expected;
    };
    // facts: result, timedOut, userStop, finite, reconnecting, picture, count
    const Row rows[] = {
        {"stopped by the tool itself", {0, false, false, true, false, true, 0}, {O::Normal}},
        {"a file played to its end",
         {kEof, false, false, true, false, true, 0},
         {O::PlayOutThenNormal}},
        {"a file without a picture still ends normally",
         {kEof, false, false, true, false, false, 0},
         {O::PlayOutThenNormal}},
        {"the source cannot be opened",
         {-1, false, false, false, false, false, 0},
         {O::Failed, kFailureOffline}},
        {"a file that cannot be opened",
         {-1, false, false, true, false, false, 0},
         {O::Failed, kFailureOffline}},
        // The time-out beats everything the tool said.
        {"time-out beats the end of a file",
         {kEof, true, false, true, false, true, 0},
         {O::Failed, kFailureTimeout}},
        {"time-out beats a clean stop",
         {0, true, false, false, false, false, 0},
         {O::Failed, kFailureTimeout}},
        {"time-out beats the user's stop",
         {-1, true, true, false, false, false, 0},
         {O::Failed, kFailureTimeout}},
        {"the user's stop follows", {-1, false, true, false, false, true, 0}, {O::Quiet}},
        {"the user's stop after a drop", {kEof, false, true, false, true, true, 3}, {O::Quiet}},
        {"a clean stop beats the user's stop",
         {0, false, true, false, false, true, 0},
         {O::Normal}},
        // Live drops.
        {"a live drop after a picture",
         {kEof, false, false, false, false, true, 0},
         {O::Reconnect}},
        {"a live drop before any picture",
         {kEof, false, false, false, false, false, 0},
         {O::Failed, kFailureOffline}},
        {"reconnect 7 failed to open",
         {-1, false, false, false, true, true, kMax - 1},
         {O::Reconnect}},
        {"reconnect 8 failed to open",
         {-1, false, false, false, true, true, kMax},
         {O::Failed, kFailureOffline}},
        {"reconnect 7 dropped", {kEof, false, false, false, true, true, kMax - 1}, {O::Reconnect}},
        {"reconnect 8 dropped",
         {kEof, false, false, false, true, true, kMax},
         {O::Failed, kFailureOffline}},
        // A finite source that ends while the run reconnects is a drop.
        {"end of file while reconnecting on a finite source",
         {kEof, false, false, true, true, true, 2},
         {O::Reconnect}},
        {"end of file while reconnecting, count used up",
         {kEof, false, false, true, true, true, kMax},
         {O::Failed, kFailureOffline}},
        // A failed open says why; an input that gave nothing is unsupported.
        // facts as above, then: open error, nothing read
        {"not found",
         {-1, false, false, false, false, false, 0, AVERROR_HTTP_NOT_FOUND},
         {O::Failed, kFailureNotFound}},
        {"no such file",
         {-1, false, false, false, false, false, 0, AVERROR(ENOENT)},
         {O::Failed, kFailureNotFound}},
        {"refused",
         {-1, false, false, false, false, false, 0, AVERROR(ECONNREFUSED)},
         {O::Failed, kFailureRefused}},
        {"forbidden",
         {-1, false, false, false, false, false, 0, AVERROR_HTTP_FORBIDDEN},
         {O::Failed, kFailureRefused}},
        {"open timed out",
         {-1, false, false, false, false, false, 0, AVERROR(ETIMEDOUT)},
         {O::Failed, kFailureTimeout}},
        {"not a media file",
         {-1, false, false, false, false, false, 0, AVERROR_INVALIDDATA},
         {O::Failed, kFailureUnsupported}},
        {"an unknown protocol",
         {-1, false, false, false, false, false, 0, AVERROR_PROTOCOL_NOT_FOUND},
         {O::Failed, kFailureUnsupported}},
        {"another open error",
         {-1, false, false, false, false, false, 0, AVERROR(EIO)},
         {O::Failed, kFailureOffline}},
        {"a finite input that ended with nothing read",
         {kEof, false, false, true, false, false, 0, 0, true},
         {O::Failed, kFailureUnsupported}},
        {"a live input that ended with nothing read",
         {kEof, false, false, false, false, false, 0, 0, true},
         {O::Failed, kFailureUnsupported}},
        {"the user's stop beats an open error",
         {-1, false, true, false, false, false, 0, AVERROR_HTTP_NOT_FOUND},
         {O::Quiet}},
        {"a reconnect that cannot open counts as a drop",
         {-1, false, false, false, true, true, 2, AVERROR(ECONNREFUSED)},
         {O::Reconnect}},
    };
    for (const Row& row : rows) {
        // Every row runs in the same loop, so this attaches the row's description to any failed
        // check. That shows which situation broke.
        SCOPED_TRACE(row.what);
        const AttemptEnd got = DecideAttemptEnd(row.facts);
        // The outcomes are compared as ints, so a mismatch prints plain numbers.
        EXPECT_EQ(static_cast<int>(got.outcome), static_cast<int>(row.expected.outcome));
        EXPECT_EQ(got.failure, row.expected.failure);
    }
}

}  // namespace
}  // namespace tvx
