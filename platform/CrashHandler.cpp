/*
 * Catches fatal signals and writes a plain-text crash report: the app name and version, the signal
 * and its fault address, the time, the PID, the key=value properties set through SetCrashProperty,
 * a backtrace and the process's memory map. InstallCrashHandler prepares the report paths, the
 * signal stack and the handlers in advance, so the handler only fills in data. The report is
 * written to a .part file and renamed to .txt once it is complete. Properties sit in a fixed
 * table: writers serialise on a mutex, and the handler reads without the lock through each slot's
 * double buffer and atomics.
 */
#include "platform/CrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>

namespace tvx {
namespace {

// Fixed sizes keep every property in static storage; a new name that arrives when all 16 slots are
// used is dropped.
constexpr int kMaxProperties = 16;
// Names keep at most 63 bytes and values at most 2047, plus a terminator.
constexpr std::size_t kNameBytes = 64;
constexpr std::size_t kValueBytes = 2048;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

// One named property, double-buffered: the writer fills the buffer that is
// not current and then flips `current`, so the crash path always reads a
// complete value. `name` is written once, before `used` is set.
struct PropertySlot {
    char name[kNameBytes] = {};
    char value[2][kValueBytes] = {};
    std::atomic<int> current{0};
    std::atomic<bool> used{false};
};

PropertySlot g_properties[kMaxProperties];
std::mutex g_propertyMutex;  // serialises SetCrashProperty callers

// Prepared at install time; read by the handler only.
char g_partPath[PATH_MAX];
char g_finalPath[PATH_MAX];
struct sigaction g_previous[kSignalCount];
bool g_installed = false;
// An alternate stack, so the handler can still run when the crashing thread's own stack is
// exhausted.
alignas(16) char g_altStack[64 * 1024];
std::atomic<bool> g_crashing{false};

// write may take only part of the buffer, so the loop continues from where it stopped; an
// interrupted call is retried, and an error or a zero write ends the loop without a report.
void WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void WriteText(int fd, const char* text) {
    WriteAll(fd, text, std::strlen(text));
}

void WriteNumber(int fd, unsigned long long value) {
    // 24 bytes hold the 20 digits of the largest 64-bit value; the do-while makes 0 print as "0".
    char digits[24];
    int i = sizeof digits;
    do {
        digits[--i] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && i > 0);
    WriteAll(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

void WriteHex(int fd, unsigned long long value) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Sixteen hex digits plus "0x": for example 255 gives 'f' and 'f', then the "0x" prefix, so
    // "0xff".
    char digits[2 + 16];
    int i = sizeof digits;
    do {
        digits[--i] = kHex[value & 0x0F];
        value >>= 4;
    } while (value > 0 && i > 2);
    digits[--i] = 'x';
    digits[--i] = '0';
    WriteAll(fd, digits + i, sizeof digits - static_cast<std::size_t>(i));
}

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGSYS:
            return "SIGSYS";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return "signal";
    }
}

// Streams the file through a stack buffer; a file that cannot be opened adds nothing.
void CopyFile(int fd, const char* path) {
    const int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        WriteAll(fd, buffer, static_cast<std::size_t>(n));
    }
    ::close(in);
}

void WriteReport(int sig, const siginfo_t* info) {
    // The report is written with raw write calls only, without stdio or allocation, into an
    // owner-only (0600) file.
    const int fd = ::open(g_partPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    WriteText(fd, "Tarvox crash report\nAppName=");
    WriteText(fd, kCrashAppName);
    WriteText(fd, "\nAppVersion=");
    WriteText(fd, kCrashAppVersion);
    WriteText(fd, "\nSignal=");
    WriteNumber(fd, static_cast<unsigned long long>(sig));
    WriteText(fd, " ");
    WriteText(fd, SignalName(sig));
    if (info) {
        WriteText(fd, "\nFaultAddress=");
        WriteHex(fd, reinterpret_cast<unsigned long long>(info->si_addr));
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    WriteText(fd, "\nTime=");
    WriteNumber(fd, static_cast<unsigned long long>(now.tv_sec));
    WriteText(fd, "\nPID=");
    WriteNumber(fd, static_cast<unsigned long long>(::getpid()));
    WriteText(fd, "\n[Properties]\n");
    for (const PropertySlot& slot : g_properties) {
        if (!slot.used.load(std::memory_order_acquire)) continue;
        WriteText(fd, slot.name);
        WriteText(fd, "=");
        // current names the buffer the last writer finished; a writer never fills the buffer
        // current points at.
        WriteText(fd, slot.value[slot.current.load(std::memory_order_acquire)]);
        WriteText(fd, "\n");
    }
    WriteText(fd, "[Stack]\n");
    void* frames[64];
    // At most 64 frames; backtrace_symbols_fd writes the symbol lines straight to the descriptor.
    const int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    WriteText(fd, "[Maps]\n");
    CopyFile(fd, "/proc/self/maps");
    ::fsync(fd);
    ::close(fd);
    ::rename(g_partPath, g_finalPath);
}

void CrashSignalHandler(int sig, siginfo_t* info, void*) {
    // The first crashing thread wins; any later one waits forever so that only one report is
    // written.
    if (g_crashing.exchange(true)) {
        // Another thread is already writing the report; the process ends
        // when it is done.
        for (;;) ::pause();
    }
    // errno is restored so the interrupted code still sees its own value.
    const int savedErrno = errno;
    WriteReport(sig, info);
    errno = savedErrno;
    // The default action is put back so the signal raised next ends the process instead of running
    // this handler again.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered with the default action once we return
}

void CopyBounded(char* to, std::size_t capacity, std::string_view from, bool spaces) {
    // Values are cut to capacity - 1 bytes plus a terminator. With spaces set, control bytes
    // become spaces, so "a\nb" is stored as "a b" and each property stays on one report line.
    const std::size_t n = std::min(from.size(), capacity - 1);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = from[i];
        to[i] = spaces && (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? ' ' : c;
    }
    to[n] = '\0';
}

}  // namespace

bool InstallCrashHandler(const std::string& reportDir, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // A second call keeps the first paths and handlers.
    if (g_installed) return true;
    const QString dir = QString::fromStdString(reportDir);
    if (reportDir.empty() || !QDir().mkpath(dir))
        return fail("Cannot create the crash report folder \"" + reportDir + "\".");
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The paths are fixed now, because the handler cannot build strings:
    // <dir>/crash-<seconds>-<pid>.part and .txt.
    const std::string base =
        reportDir + "/crash-" + std::to_string(now.tv_sec) + "-" + std::to_string(::getpid());
    // Six bytes are enough for ".part" or ".txt" plus the terminator.
    if (base.size() + 6 >= PATH_MAX) return fail("The crash report folder path is too long.");
    std::snprintf(g_partPath, sizeof g_partPath, "%s.part", base.c_str());
    std::snprintf(g_finalPath, sizeof g_finalPath, "%s.txt", base.c_str());

    // backtrace() loads its unwinder on first use: do that now, not in the
    // crash path.
    void* warm[4];
    ::backtrace(warm, 4);

    stack_t stack{};
    stack.ss_sp = g_altStack;
    stack.ss_size = sizeof g_altStack;
    if (::sigaltstack(&stack, nullptr) != 0)
        return fail(std::string("Cannot set the signal stack: ") + std::strerror(errno));

    struct sigaction action {};
    action.sa_sigaction = CrashSignalHandler;
    // SA_ONSTACK runs the handler on g_altStack. Without SA_NODEFER the caught signal is blocked
    // during the handler, so a raise inside it waits until the handler returns.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (int i = 0; i < kSignalCount; ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            const int savedErrno = errno;
            // On a failure, the handlers already replaced are put back, so no signal is left half
            // installed.
            for (int k = 0; k < i; ++k) ::sigaction(kSignals[k], &g_previous[k], nullptr);
            return fail(std::string("Cannot install the crash handler: ") +
                        std::strerror(savedErrno));
        }
    }
    g_installed = true;
    SetCrashProperty("Version", kCrashAppVersion);
    return true;
}

void UninstallCrashHandler() {
    if (!g_installed) return;
    // The previous handlers come back; the alternate stack stays registered.
    for (int i = 0; i < kSignalCount; ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    g_installed = false;
}

void SetCrashProperty(std::string_view name, std::string_view value) {
    // Empty names are ignored.
    if (name.empty()) return;
    std::lock_guard lock(g_propertyMutex);
    PropertySlot* slot = nullptr;
    for (PropertySlot& candidate : g_properties) {
        if (!candidate.used.load(std::memory_order_relaxed)) {
            if (!slot) slot = &candidate;  // first free one, if the name is new
            continue;
        }
        // The name is compared in its truncated form, so two names that share their first 63 bytes
        // use the same slot.
        if (std::string_view(candidate.name) == name.substr(0, kNameBytes - 1)) {
            slot = &candidate;
            break;
        }
    }
    // A new name with no free slot is dropped.
    if (!slot) return;
    const bool isNew = !slot->used.load(std::memory_order_relaxed);
    // The value goes into the buffer the handler is not reading and is published with a release
    // store, so the handler sees either the old value or the complete new one.
    const int next = 1 - slot->current.load(std::memory_order_relaxed);
    CopyBounded(slot->value[next], kValueBytes, value, true);
    slot->current.store(next, std::memory_order_release);
    // The name is written before used is released, so the handler never sees a used slot without
    // its name.
    if (isNew) {
        CopyBounded(slot->name, kNameBytes, name, true);
        slot->used.store(true, std::memory_order_release);
    }
}

// Returns a copy, and an empty string when the name is not set, the same as for an empty value.
std::string CrashProperty(std::string_view name) {
    std::lock_guard lock(g_propertyMutex);
    for (const PropertySlot& slot : g_properties) {
        if (slot.used.load(std::memory_order_acquire) && std::string_view(slot.name) == name)
            return slot.value[slot.current.load(std::memory_order_acquire)];
    }
    return {};
}

}  // namespace tvx
