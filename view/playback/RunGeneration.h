// RunGeneration: the number of the current playback run as the view sees it.
// Every open path calls Next(); work queued from engine threads carries the
// number it was queued under and is dropped when a newer run began meanwhile
// (a late "playback stopped" of the old run must not reset the new run's
// "Connecting...").
//
// Threading: Next() on the UI thread; Current() from any thread (atomic).
// PostForRun may be called from any thread; `work` runs on the thread of
// `context` (the view) and not at all once `context` is gone.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <utility>

namespace tvx {

class RunGeneration {
public:
    // A new run begins; returns its number.
    std::uint64_t Next() { return generation_.fetch_add(1) + 1; }
    std::uint64_t Current() const { return generation_.load(); }
    bool IsCurrent(std::uint64_t generation) const { return generation == generation_.load(); }

private:
    std::atomic<std::uint64_t> generation_{0};
};

// Runs `work` on `context`'s thread: at once when already there, otherwise
// queued and tagged with the current run, and dropped when the run changed
// before it could run. Returns true when `work` ran at once.
template <typename Work>
bool PostForRun(QObject* context, const RunGeneration& runs, Work&& work) {
    if (QThread::currentThread() == context->thread()) {
        work();
        return true;
    }
    const std::uint64_t generation = runs.Current();
    QMetaObject::invokeMethod(
        context,
        [generation, &runs, w = std::forward<Work>(work)]() mutable {
            if (runs.IsCurrent(generation)) w();
        },
        Qt::QueuedConnection);
    return false;
}

}  // namespace tvx
