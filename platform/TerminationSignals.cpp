/*
 * Turns SIGINT and SIGTERM into a call on the UI thread through a self-pipe. The handler writes
 * the signal number as one byte to a non-blocking pipe, and the one TerminationSignals object that
 * took the pipe watches its read end with a QSocketNotifier. The file-scope pipe, flag and saved
 * actions are shared by the static functions and that object.
 */
#include "platform/TerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace tvx {
namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_received = 0;
bool g_taken = false;  // one object at a time reads the pipe
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void OnTerminationSignal(int sig) {
    // write may change errno in the middle of the interrupted code, so errno is saved and
    // restored.
    const int savedErrno = errno;
    g_received = 1;
    const char byte = static_cast<char>(sig);
    // Because the pipe is non-blocking, a full pipe loses the byte instead of blocking the
    // handler; g_received is set either way.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

void TerminationSignals::InstallHandlers() {
    // An open pipe means the handlers are already in, so repeated calls do nothing.
    if (g_pipe[0] >= 0) return;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &g_previousInt);
    ::sigaction(SIGTERM, &action, &g_previousTerm);
    sigset_t both;
    ::sigemptyset(&both);
    ::sigaddset(&both, SIGINT);
    ::sigaddset(&both, SIGTERM);
    ::pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
}

void TerminationSignals::RemoveHandlers() {
    if (g_pipe[0] < 0) return;
    ::sigaction(SIGINT, &g_previousInt, nullptr);
    ::sigaction(SIGTERM, &g_previousTerm, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_received = 0;
}

bool TerminationSignals::SignalReceived() {
    return g_received != 0;
}

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    // A second object made while the first lives stays inert: IsInstalled is false and its
    // destructor restores nothing.
    if (g_taken) return;
    InstallHandlers();
    if (g_pipe[0] < 0) return;
    g_taken = true;
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    delete notifier_;
    RemoveHandlers();
    g_taken = false;
}

void TerminationSignals::OnReadable() {
    char bytes[16];
    int last = 0;
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) last = bytes[n - 1];
    if (last == 0 || handled_) return;
    handled_ = true;
    if (onSignal_) onSignal_(last);
}

}  // namespace tvx
