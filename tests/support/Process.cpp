/*
 * Forks children into their own process groups, so that signals sent to the negative pid reach
 * every descendant. A Process owns one child id: a move hands the id over and leaves -1 behind,
 * and Start, move assignment and the destructor each Stop any earlier child first. RunCommand
 * forks a short command, drains its stdout through a nonblocking pipe while polling for its exit,
 * and kills the group at the deadline. WaitForListeningPort polls the output of ss for the port
 * instead of connecting to it.
 */
#include "support/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace tvx::test {

Process::~Process() {
    Stop();
}

Process::Process(Process&& other) noexcept : pid_(other.pid_) {
    other.pid_ = -1;
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        Stop();
        pid_ = other.pid_;
        other.pid_ = -1;
    }
    return *this;
}

bool Process::Start(const std::vector<std::string>& argv, const std::string& logFile,
                    const std::map<std::string, std::string>& env) {
    Stop();
    if (argv.empty()) return false;
    std::vector<char*> args;
    // execvp takes non-const char pointers. The strings stay owned by argv, which lives until
    // exec.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return false;
    // Both the child and the parent call setpgid, so the group exists whichever side runs first.
    if (pid == 0) {
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        // Append mode: a restart that reuses the log file keeps the earlier output.
        int out = logFile.empty() ? ::open("/dev/null", O_WRONLY)
                                  : ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // setenv runs only in the child after fork, so the test process keeps its own environment
        // unchanged.
        for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    pid_ = pid;
    return true;
}

bool Process::Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // With WNOHANG this returns 0 while the child runs. Once the child has ended it is reaped here
    // and pid_ is cleared, so later calls return false.
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

int Process::Stop(std::chrono::milliseconds grace) {
    // SIGCONT goes out before SIGTERM, so a group stopped by Suspend can act on the termination.
    if (pid_ <= 0) return -1;
    ::kill(-pid_, SIGCONT);
    ::kill(-pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    // Checks every 10 ms. With the default 2000 ms grace that is about 200 checks before SIGKILL.
    while (std::chrono::steady_clock::now() < deadline) {
        // The leader has been reaped, but children it left behind in the group still get SIGKILL.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ::kill(-pid_, SIGKILL);  // anything left in the group
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
}

void Process::Kill() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

void Process::Suspend() {
    if (pid_ > 0) ::kill(-pid_, SIGSTOP);
}

void Process::Resume() {
    if (pid_ > 0) ::kill(-pid_, SIGCONT);
}

int RunCommand(const std::vector<std::string>& argv, std::string* output,
               std::chrono::seconds timeout) {
    if (argv.empty()) return -1;
    int pipefd[2];
    // O_CLOEXEC keeps both pipe ends out of the executed program. The dup2 onto stdout makes a
    // copy without that flag, so the child keeps it.
    if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::setpgid(0, 0);
        int in = ::open("/dev/null", O_RDONLY);
        int err = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(pipefd[1], 1);
        ::dup2(err, 2);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    ::fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    // The parent has already closed its write end, so read reports end of file once the child side
    // closes stdout. The nonblocking flag keeps this loop from stalling while it waits.
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool exited = false;
    char buf[4096];
    while (true) {
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, n);
        if (!exited && ::waitpid(pid, &status, WNOHANG) == pid) exited = true;
        // Breaks only after the child has been reaped and the last read found nothing left, so
        // output written just before the exit is still collected.
        if (exited && n <= 0) break;
        // On timeout the whole group is killed and reaped, and -1 is returned with output left
        // untouched.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(-pid, SIGKILL);
            if (!exited) ::waitpid(pid, &status, 0);
            ::close(pipefd[0]);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::close(pipefd[0]);
    if (output) *output = std::move(out);
    // A death by signal gives -1, the same as a timeout. A program that could not be executed
    // exits with 127.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool WaitForListeningPort(int port, std::chrono::milliseconds timeout, bool udp) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // The colon and the trailing space make the match exact: port 80 matches neither ":8080 " nor
    // ":180 ".
    std::string needle = ":" + std::to_string(port) + " ";
    while (true) {
        std::string out;
        RunCommand({"ss", udp ? "-lunH" : "-ltnH"}, &out, std::chrono::seconds(10));
        if (out.find(needle) != std::string::npos) return true;
        // The check comes before the deadline test, so a zero timeout still makes exactly one
        // check.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace tvx::test
