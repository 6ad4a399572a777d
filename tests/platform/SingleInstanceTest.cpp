// The hand-off block and the single-instance socket: one primary per key,
// delivery of the block, stale sockets, and refusal of malformed peers.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <atomic>
#include <thread>

#include "platform/HandOff.h"
#include "platform/SingleInstance.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

QString PrivateDir(const test::TempDir& dir) {
    ::chmod(dir.path().c_str(), 0700);
    return QString::fromStdString(dir.path());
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

TEST(SingleInstance, RuntimeFolderOpenToOthersIsNotUsed) {
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    SingleInstance instance("tarvox", QString::fromStdString(dir.path()));
    EXPECT_EQ(instance.Claim(), SingleInstance::Role::Alone);
    ::chmod(dir.path().c_str(), 0700);
}

}  // namespace
}  // namespace tvx
