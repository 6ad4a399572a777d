// Child processes for test peers (servers, publishers, probes). Test thread
// only. A Process owns its child: the destructor kills it (and its process
// group) and reaps it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tvx::test {

class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;

    // Starts argv[0] (searched in PATH) in its own process group, stdout and
    // stderr appended to `logFile` (or /dev/null when empty), stdin /dev/null.
    bool Start(const std::vector<std::string>& argv, const std::string& logFile = {},
               const std::map<std::string, std::string>& env = {});
    // SIGTERM, then SIGKILL after `grace`; reaps the child. Returns its exit
    // status (as from waitpid), or -1 when nothing was running.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(2000));
    void Kill();     // SIGKILL to the group, reaped
    void Suspend();  // SIGSTOP to the group: a peer that stalls mid-stream
    void Resume();   // SIGCONT
    bool Running();
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to completion (with a time limit), capturing stdout.
// Returns the exit status, or -1 when it could not run or timed out.
int RunCommand(const std::vector<std::string>& argv, std::string* output = nullptr,
               std::chrono::seconds timeout = std::chrono::seconds(120));

// True once something listens on 127.0.0.1:port (TCP, or UDP when `udp`),
// checked with `ss` so that the peer sees no connection.
bool WaitForListeningPort(int port, std::chrono::milliseconds timeout, bool udp = false);

}  // namespace tvx::test
