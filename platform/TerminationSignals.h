// SIGINT and SIGTERM as an ordinary event: the handler only writes one byte
// to a pipe; the UI thread reads it and runs the callback, which closes the
// program the way the Exit command does. A second signal while the first is
// being handled is ignored.
//
// The handlers go in first thing in main() (InstallHandlers), before the
// application object and any thread exist, so that a signal during start-up
// is kept in the pipe instead of taking the default action; the
// TerminationSignals object made once the event loop can run picks it up.
//
// InstallHandlers, RemoveHandlers and SignalReceived: main thread, before or
// after the object's life. The object: construct on the UI thread; one at a
// time.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace tvx {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers unless InstallHandlers did already, and reads
    // the pipe from the event loop (a signal that came earlier is handled as
    // soon as the loop runs).
    explicit TerminationSignals(std::function<void(int signal)> onSignal,
                                QObject* parent = nullptr);
    // Restores the earlier handlers.
    ~TerminationSignals() override;

    bool IsInstalled() const { return notifier_ != nullptr; }

    // Installs the handlers and unblocks SIGINT and SIGTERM (a launcher's
    // blocked mask must not keep the orderly end from working). Idempotent.
    static void InstallHandlers();
    // Restores the handlers that were in place before InstallHandlers (for a
    // start that only hands its link over: it ends the ordinary way).
    static void RemoveHandlers();
    // True once SIGINT or SIGTERM has arrived since InstallHandlers.
    static bool SignalReceived();

private:
    void OnReadable();

    std::function<void(int)> onSignal_;
    QSocketNotifier* notifier_ = nullptr;
    bool handled_ = false;
};

}  // namespace tvx
