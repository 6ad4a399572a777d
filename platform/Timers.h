// Timers by id: the view's timer table. Owned by one object on the UI thread;
// ticks are delivered to the owner's callback on that thread.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace tvx {

class TimerTable {
public:
    using Tick = std::function<void(int id)>;
    explicit TimerTable(Tick tick);
    ~TimerTable();
    TimerTable(const TimerTable&) = delete;
    TimerTable& operator=(const TimerTable&) = delete;

    // (Re)starts timer `id` with the given period; a running timer with the
    // same id is restarted with the new period.
    void Start(int id, int periodMs);
    void Stop(int id);
    bool IsRunning(int id) const;

private:
    Tick tick_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace tvx
