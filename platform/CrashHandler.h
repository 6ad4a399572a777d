// The crash reporter.
//
// InstallCrashHandler sets handlers for the fatal signals (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGSYS, SIGTRAP) on an alternate stack. On a crash
// the handler writes one report into the report folder — program name and
// version, signal, time, the named properties, a stack trace and the memory
// map — using only async-signal-safe calls, then lets the signal take its
// default course. A report is first written as "<name>.part" and renamed to
// "<name>.txt" when complete, so a half-written report is never uploaded.
//
// Named properties ("DeviceID", "UserName", "CurrentChannel", "CurrentURL",
// "Version") are kept current by SetCrashProperty while the program runs, so
// the crash path only copies prepared bytes. SetCrashProperty may be called
// from any thread; Install/Uninstall from the main thread only.
//
// Pending reports are uploaded at the next start by CrashUploader (see
// CrashUploader.h).
#pragma once

#include <string>
#include <string_view>

namespace tvx {

inline constexpr char kCrashAppName[] = "Tarvox";
inline constexpr char kCrashAppVersion[] = "1.60";

// Installs the handlers; reports go to `reportDir` (created when missing).
// Returns false with a readable reason in `error` when that fails.
bool InstallCrashHandler(const std::string& reportDir, std::string* error);

// Restores the handlers that were in place before InstallCrashHandler.
void UninstallCrashHandler();

// Sets a named property for the next report. Control characters in the value
// become spaces; names and values are cut to 63 and 2,047 bytes; at most 16
// names are kept (later new names are ignored).
void SetCrashProperty(std::string_view name, std::string_view value);

// The current value of a property (for tests and diagnostics).
std::string CrashProperty(std::string_view name);

}  // namespace tvx
