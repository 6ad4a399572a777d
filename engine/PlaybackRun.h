// PlaybackRun: the state of one playback run of VideoEngine (one Start until
// its stop or end): the stream thread, the connection watchdog, the current
// media tool run and decoding session, and the reconnection bookkeeping.
// A run object outlives its threads; the engine joins them before it drops
// the run.
//
// Threading: the atomics are read and written by the UI thread, the stream
// thread, the watchdog and the decoding threads. `mutex` guards the fields
// marked below and is the lock of `wake`.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvx {

class DecodingSession;
class MediaToolRun;

struct PlaybackRun {
    std::string url;

    std::thread streamThread;  // started by Start; joined by the engine
    std::thread watchdog;      // started and joined by the stream thread
    std::atomic<bool> streamDone{false};

    // Set by Stop: the stopper tears the run down; the stream thread leaves
    // quietly and the run's threads no longer touch engine-wide state.
    std::atomic<bool> stopRequested{false};
    // Set by the watchdog: the run ends with (1, 6).
    std::atomic<bool> timedOut{false};

    std::atomic<bool> framePresented{false};
    std::atomic<bool> reconnecting{false};
    std::atomic<int> reconnectCount{0};
    // Steady-clock time the current attempt began (watchdog).
    std::atomic<std::chrono::steady_clock::rep> attemptStarted{0};

    std::mutex mutex;
    std::condition_variable wake;  // stop requests, end of the stream thread
    // Guarded by mutex:
    bool selfFinishing = false;  // the stream thread is handling the end of an attempt
    bool streamEnding = false;   // the stream thread is about to end (watchdog exits)
    std::shared_ptr<MediaToolRun> tool;
    std::shared_ptr<DecodingSession> session;
    // Sessions whose threads outlived their teardown's wait.
    std::vector<std::shared_ptr<DecodingSession>> lateSessions;

    // Joins the stream thread and late sessions that have ended. True when
    // nothing of this run runs any more.
    bool JoinIfDone();
};

}  // namespace tvx
