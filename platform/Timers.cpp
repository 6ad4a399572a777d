/*
 * Keeps one precise QTimer per id, created on the first Start and reused, each forwarding its
 * timeouts as tick_(id).
 */
#include "platform/Timers.h"

#include <QTimer>

namespace tvx {

TimerTable::TimerTable(Tick tick) : tick_(std::move(tick)) {}
TimerTable::~TimerTable() = default;

void TimerTable::Start(int id, int periodMs) {
    // operator[] inserts an empty slot for a new id, so the timer and its one connection are made
    // only once; later Starts only restart it.
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] { tick_(id); });
    }
    timer->start(periodMs);
}

void TimerTable::Stop(int id) {
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
}

bool TimerTable::IsRunning(int id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace tvx
