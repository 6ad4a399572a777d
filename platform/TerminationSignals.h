// SIGINT and SIGTERM as an ordinary event: the handler only writes one byte
// to a pipe; the UI thread reads it and runs the callback, which closes the
// program the way the Exit command does. A second signal while the first is
// being handled is ignored. Construct on the UI thread; one instance at a
// time.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tvx {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

    bool IsInstalled() const { return notifier_ != nullptr; }

private:
    void OnReadable();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool handled_ = false;
};

}  // namespace tvx
