// The hand-off block and the single-instance socket: one primary per key,
// delivery of the block, stale sockets, and refusal of malformed peers.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/HandOff.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

QString PrivateDir(const test::TempDir& dir) {
    ::chmod(dir.path().c_str(), 0700);
    return QString::fromStdString(dir.path());
}

// A non-blocking client connection to `path` made without the event loop;
// -1 when it could not be made.
int ConnectRaw(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", QFile::encodeName(path).constData());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// True when the server side closed the connection (end of file or reset).
bool ClosedByPeer(int fd) {
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (::readdir(dir)) ++count;
        ::closedir(dir);
    }
    return count - 3;  // ".", ".." and the folder's own descriptor
}

// Sends `link` from another thread (the way a second start does) while this
// thread runs the event loop; returns whether it was acknowledged.
bool HandOffFromThread(const QString& runtime, const QString& link) {
    SingleInstance second("tarvox", runtime);
    if (second.Claim() != SingleInstance::Role::Secondary) return false;
    std::atomic<int> result{-1};
    std::thread sender([&] { result = second.SendToPrimary(MakeHandOffBlock(link), 30000); });
    test::WaitFor([&] { return result.load() >= 0; }, std::chrono::seconds(60));
    sender.join();
    return result.load() == 1;
}

TEST(HandOffBlock, HoldsTheTextAsNulTerminatedUtf16InExactly16000Bytes) {
    const struct {
        QString text;
        qsizetype expectedChars;
    } cases[] = {
        {QString(), 0},
        {QStringLiteral("live://abc"), 10},
        {QString::fromUtf8("/home/u/Vid\xC3\xA9os/\xF0\x9F\x8E\xA5.mp4"), -1},
        {QString(7999, 'x'), 7999},
        {QString(8000, 'y'), 7999},  // cut to leave room for the terminator
        {QString(20000, 'z'), 7999},
    };
    for (const auto& c : cases) {
        const QByteArray block = MakeHandOffBlock(c.text);
        ASSERT_EQ(block.size(), 16000);
        const std::optional<QString> back = ReadHandOffBlock(block);
        ASSERT_TRUE(back.has_value());
        const qsizetype chars = c.expectedChars < 0 ? c.text.size() : c.expectedChars;
        EXPECT_EQ(*back, c.text.left(chars));
    }
    // A cut never leaves half a surrogate pair at the end.
    QString pairs = QString(7998, 'a') + QString::fromUtf8("\xF0\x9F\x8E\xA5");
    EXPECT_EQ(*ReadHandOffBlock(MakeHandOffBlock(pairs)), QString(7998, 'a'));
}

TEST(HandOffBlock, OtherSizesAreIgnoredAndAFullBlockStopsAt8000Chars) {
    for (int size : {0, 2, 15998, 16002, 32000})
        EXPECT_FALSE(ReadHandOffBlock(QByteArray(size, 'a')).has_value()) << size;
    // No terminator at all: 8,000 characters, no overrun.
    QByteArray full(16000, '\0');
    for (int i = 0; i < 16000; i += 2) full[i] = 'q';
    EXPECT_EQ(ReadHandOffBlock(full)->size(), 8000);
}

TEST(SingleInstance, SecondClaimIsSecondaryAndItsBlockReachesThePrimary) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    QList<QByteArray> received;
    int raises = 0;
    QObject::connect(&primary, &SingleInstance::HandOffReceived,
                     [&](const QByteArray& b) { received << b; });
    QObject::connect(&primary, &SingleInstance::RaiseRequested, [&] { ++raises; });

    // Another program name never meets this one.
    SingleInstance other("tarvox-copy", PrivateDir(dir));
    EXPECT_EQ(other.Claim(), SingleInstance::Role::Primary);

    for (const QString& link : {QStringLiteral("live://one"), QStringLiteral("qnb://two")}) {
        SingleInstance second("tarvox", PrivateDir(dir));
        ASSERT_EQ(second.Claim(), SingleInstance::Role::Secondary);
        std::atomic<int> result{-1};
        std::thread sender([&] { result = second.SendToPrimary(MakeHandOffBlock(link), 30000); });
        EXPECT_TRUE(test::WaitFor([&] { return result.load() >= 0; }, std::chrono::seconds(60)));
        sender.join();
        EXPECT_EQ(result.load(), 1);
    }
    ASSERT_EQ(received.size(), 2);
    EXPECT_EQ(*ReadHandOffBlock(received[0]), "live://one");
    EXPECT_EQ(*ReadHandOffBlock(received[1]), "qnb://two");
    EXPECT_EQ(raises, 2);
}

TEST(SingleInstance, StaleSocketOfACrashedInstanceDoesNotBlockTheNextStart) {
    test::TempDir dir;
    const QString runtime = PrivateDir(dir);
    const std::string socketPath = dir.File("tarvox.sock");
    // A bound socket file with nobody listening, as a killed process leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(socketPath.c_str(), &st), 0);

    SingleInstance next("tarvox", runtime);
    ASSERT_EQ(next.Claim(), SingleInstance::Role::Primary);
    EXPECT_TRUE(next.IsListening());
}

TEST(SingleInstance, SecondaryWithoutAListeningPrimaryGivesUpAtTheDeadline) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    // The lock is held but the socket is gone (a hung instance).
    ::unlink(primary.SocketPath().toLocal8Bit().constData());
    SingleInstance second("tarvox", PrivateDir(dir));
    ASSERT_EQ(second.Claim(), SingleInstance::Role::Secondary);
    EXPECT_FALSE(second.SendToPrimary(MakeHandOffBlock("x"), 300));
}

TEST(SingleInstance, MalformedFramesCloseTheConnectionAndTheServerKeepsWorking) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    int received = 0;
    QObject::connect(&primary, &SingleInstance::HandOffReceived,
                     [&](const QByteArray&) { ++received; });
    const QByteArray badFrames[] = {
        QByteArray("\x07\x00\x00\x00\x00", 5),  // unknown type
        QByteArray("\x02\xFF\xFF\xFF\x7F", 5),  // oversized payload
    };
    for (const QByteArray& bad : badFrames) {
        QLocalSocket socket;
        socket.connectToServer(primary.SocketPath());
        ASSERT_TRUE(socket.waitForConnected(10000));
        socket.write(bad);
        socket.flush();
        EXPECT_TRUE(
            test::WaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }));
    }
    EXPECT_EQ(received, 0);

    SingleInstance second("tarvox", PrivateDir(dir));
    ASSERT_EQ(second.Claim(), SingleInstance::Role::Secondary);
    std::atomic<int> result{-1};
    std::thread sender(
        [&] { result = second.SendToPrimary(MakeHandOffBlock("live://ok"), 30000); });
    EXPECT_TRUE(test::WaitFor([&] { return result.load() >= 0; }, std::chrono::seconds(60)));
    sender.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(received, 1);
}

TEST(SingleInstance, ThePeerIsAnsweredBeforeHandlersRunAndHandlersMayRunNestedLoops) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    SingleInstance second("tarvox", PrivateDir(dir));
    ASSERT_EQ(second.Claim(), SingleInstance::Role::Secondary);

    // The handler stands for a modal box: a nested event loop that only ends
    // once the second start has its answer and is gone, so its connection is
    // closed and deleted while the handler runs.
    std::atomic<int> result{-1};
    std::vector<bool> answeredInHandler;
    bool raisedFirst = false;
    QObject::connect(&primary, &SingleInstance::RaiseRequested, [&] { raisedFirst = true; });
    QObject::connect(&primary, &SingleInstance::HandOffReceived, [&](const QByteArray& block) {
        EXPECT_TRUE(raisedFirst);
        EXPECT_EQ(*ReadHandOffBlock(block), "qnb://login");
        answeredInHandler.push_back(
            test::WaitFor([&] { return result.load() >= 0 && primary.OpenConnections() == 0; },
                          std::chrono::seconds(60)));
    });
    std::thread sender(
        [&] { result = second.SendToPrimary(MakeHandOffBlock("qnb://login"), 20000); });
    EXPECT_TRUE(
        test::WaitFor([&] { return !answeredInHandler.empty(); }, std::chrono::seconds(90)));
    sender.join();
    EXPECT_EQ(result.load(), 1);
    EXPECT_EQ(answeredInHandler, std::vector<bool>{true});

    // The instance goes on serving.
    QObject::disconnect(&primary, &SingleInstance::HandOffReceived, nullptr, nullptr);
    EXPECT_TRUE(HandOffFromThread(PrivateDir(dir), "live://after"));
}

TEST(SingleInstance, IdleConnectionsAreCappedAndClosedAfterTheTimeout) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    primary.SetConnectionLimits(3, 5000);
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    std::vector<int> idle;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(ConnectRaw(primary.SocketPath()));
        ASSERT_GE(idle.back(), 0);
        // One at a time, so that "oldest" is well defined.
        ASSERT_TRUE(test::WaitFor([&] { return primary.OpenConnections() == std::min(i + 1, 3); }));
    }
    // The cap closed the two oldest and kept the three newest.
    EXPECT_TRUE(test::WaitFor([&] { return ClosedByPeer(idle[0]) && ClosedByPeer(idle[1]); }));
    for (int i = 2; i < 5; ++i) EXPECT_FALSE(ClosedByPeer(idle[static_cast<std::size_t>(i)])) << i;
    // The rest go at the timeout.
    EXPECT_TRUE(test::WaitFor([&] {
        return primary.OpenConnections() == 0 && ClosedByPeer(idle[2]) && ClosedByPeer(idle[3]) &&
               ClosedByPeer(idle[4]);
    }));
    for (int fd : idle) ::close(fd);
    EXPECT_TRUE(primary.IsListening());
    EXPECT_TRUE(HandOffFromThread(PrivateDir(dir), "live://after-idle"));
}

TEST(SingleInstance, ListensAgainAfterAcceptRanOutOfDescriptors) {
    test::TempDir dir;
    SingleInstance primary("tarvox", PrivateDir(dir));
    ASSERT_EQ(primary.Claim(), SingleInstance::Role::Primary);
    // One hand-off while descriptors are plenty: the sanitizers' type checks
    // need a spare pipe the first time they meet a class, and there will be
    // none once accept has used the last descriptor.
    ASSERT_TRUE(HandOffFromThread(PrivateDir(dir), "live://before-exhaustion"));
    // Clients wait in the listener's queue until the event loop runs.
    std::vector<int> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(ConnectRaw(primary.SocketPath()));
        ASSERT_GE(clients.back(), 0);
    }
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(OpenDescriptors() + 2);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Two are accepted, then accept fails and Qt closes the listener: the
    // clients still queued on it are cut off.
    const bool lost = test::WaitFor([&] {
        for (int fd : clients)
            if (ClosedByPeer(fd)) return true;
        return false;
    });
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    for (int fd : clients) ::close(fd);
    ASSERT_TRUE(lost);

    EXPECT_TRUE(test::WaitFor([&] { return primary.IsListening(); }));
    EXPECT_TRUE(HandOffFromThread(PrivateDir(dir), "live://after-exhaustion"));
}

TEST(SingleInstance, RuntimeFolderOpenToOthersIsNotUsed) {
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    SingleInstance instance("tarvox", QString::fromStdString(dir.path()));
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::Alone);
    ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
}  // namespace tvx
