/*
 * Records message boxes for the whole process: the hook set by InstallMessageBoxRecorder appends
 * each request to gBoxes and answers it, and the accessors read or reset that list under the same
 * mutex. WaitFor pumps pending sends and Qt events while it polls a condition. TempDir keeps a
 * QTemporaryDir folder until its own destructor runs, and FreeTcpPort asks the kernel for an
 * unused loopback port.
 */
#include "support/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <mutex>
#include <thread>

#include "platform/Messages.h"

namespace tvx::test {
namespace {
std::mutex gBoxMutex;
std::vector<RecordedBox> gBoxes;
MbResult gAnswer = IDOK;
}  // namespace

void InstallMessageBoxRecorder() {
    SetMessageBoxHook([](const MessageBoxRequest& r) {
        std::lock_guard lock(gBoxMutex);
        gBoxes.push_back({r.text, r.title, r.icon});
        // A box with only an OK button always gets IDOK. Any other button set gets the answer last
        // set by SetMessageBoxAnswer.
        return r.buttons == MbButtons::Ok ? IDOK : gAnswer;
    });
}

std::vector<RecordedBox> RecordedMessageBoxes() {
    std::lock_guard lock(gBoxMutex);
    return gBoxes;
}

void ClearMessageBoxes() {
    std::lock_guard lock(gBoxMutex);
    gBoxes.clear();
}

void SetMessageBoxAnswer(MbResult answer) {
    std::lock_guard lock(gBoxMutex);
    gAnswer = answer;
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        DispatchPendingSends();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (condition()) return true;
        // Past the deadline the condition is checked once more, so a state reached during the last
        // sleep still counts.
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TempDir::TempDir() {
    QTemporaryDir dir(QDir::tempPath() + "/tarvox-test-XXXXXX");
    // The QTemporaryDir object dies when the constructor ends, so auto-removal is off and ~TempDir
    // deletes the folder instead.
    dir.setAutoRemove(false);
    path_ = dir.path().toStdString();
}

TempDir::~TempDir() {
    QDir(QString::fromStdString(path_)).removeRecursively();
}

int FreeTcpPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose. The socket closes before the return, so another process can
    // still take the port afterwards.
    addr.sin_port = 0;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    int port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

}  // namespace tvx::test
