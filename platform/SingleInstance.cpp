/*
 * Decides which start is the primary by taking a non-blocking exclusive flock on the lock file in
 * a private runtime folder. The holder listens on the local socket and the other starts connect to
 * it. Claim must run first, since it sets lockFd_, server_ and the listen-check timer the rest
 * relies on. Accepted sockets are kept in connections_, oldest first, each holding its unread
 * bytes in the "tvxBuffer" property, and OnReadyRead cuts those bytes into frames and posts the
 * signals. SendToPrimary is the blocking client side a secondary uses.
 */
#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>

namespace tvx {
namespace {

// Frame type bytes; OnReadyRead drops a connection whose frame starts with any other value.
constexpr char kTypeRaise = 1;
constexpr char kTypeCopyData = 2;
// Largest payload a frame may announce; a larger length drops the connection before any of its
// payload is buffered.
constexpr quint32 kMaxPayload = 64 * 1024;
constexpr int kHeaderBytes = 5;
// How often a primary that lost its listener tries to listen again.
constexpr int kListenCheckMs = 1000;

// Builds [type][length][payload] with the length's low byte first: a 16,000-byte block (0x3E80)
// gets the length bytes 80 3E 00 00.
QByteArray Frame(char type, const QByteArray& payload) {
    QByteArray frame;
    frame.append(type);
    const auto length = static_cast<quint32>(payload.size());
    for (int i = 0; i < 4; ++i) frame.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    frame.append(payload);
    return frame;
}

// Reverses Frame's length encoding; the caller must already hold at least kHeaderBytes in
// `buffer`.
quint32 ReadLength(const QByteArray& buffer) {
    quint32 length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<quint32>(static_cast<unsigned char>(buffer[1 + i])) << (8 * i);
    return length;
}

// A private folder: exists, is a directory owned by us, no access for others.
bool IsPrivateDir(const QString& path) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a private folder does not pass. The mode
    // test needs no group or other bits: 0700 passes, 0755 fails.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

bool PeerIsSameUser(QLocalSocket* socket) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    const auto fd = static_cast<int>(socket->socketDescriptor());
    // SO_PEERCRED gives the uid of the process at the other end of the Unix socket; a missing
    // descriptor or a failed query counts as another user.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::getuid();
}

}  // namespace

QString SingleInstance::DefaultRuntimeDir() {
    const QString xdg = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!xdg.isEmpty() && IsPrivateDir(xdg)) return xdg;
    const QString fallback = QDir::tempPath() + "/tarvox-runtime-" + QString::number(::getuid());
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    return fallback;
}

SingleInstance::SingleInstance(const QString& key, const QString& runtimeDir, QObject* parent)
    : QObject(parent), key_(key), dir_(runtimeDir.isEmpty() ? DefaultRuntimeDir() : runtimeDir) {}

SingleInstance::~SingleInstance() {
    if (server_) server_->close();  // removes the socket file
    if (lockFd_ >= 0) ::close(lockFd_);
}

void SingleInstance::SetConnectionLimits(int maxConnections, int connectionTimeoutMs) {
    // Both limits are raised to at least 1, so zero or negative values still allow one connection
    // and a 1 ms timeout.
    maxConnections_ = std::max(1, maxConnections);
    connectionTimeoutMs_ = std::max(1, connectionTimeoutMs);
}

bool SingleInstance::IsListening() const {
    return server_ && server_->isListening();
}

SingleInstance::Role SingleInstance::Claim() {
    if (!IsPrivateDir(dir_)) return Role::Alone;
    // O_CLOEXEC keeps the lock descriptor out of child processes, where a copy would keep the lock
    // held after this process ends.
    lockFd_ = ::open(QFile::encodeName(LockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) return Role::Alone;
    // LOCK_NB makes a held lock fail at once instead of waiting. errno is read before close can
    // change it: EWOULDBLOCK means another process holds the lock, and any other failure gives
    // Alone.
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        ::close(lockFd_);
        lockFd_ = -1;
        return taken ? Role::Secondary : Role::Alone;
    }
    server_ = new QLocalServer(this);
    // UserAccessOption limits the socket file to this user; OnNewConnection still checks each
    // peer's uid.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // Without a listener nothing can be handed off, so the server is discarded and this start runs
    // Alone.
    if (!Listen()) {
        delete server_;
        server_ = nullptr;
        return Role::Alone;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
    // The timer lets CheckListening notice a listener that Qt has closed and listen again.
    listenCheck_ = new QTimer(this);
    listenCheck_->setInterval(kListenCheckMs);
    connect(listenCheck_, &QTimer::timeout, this, &SingleInstance::CheckListening);
    listenCheck_->start();
    return Role::Primary;
}

bool SingleInstance::Listen() {
    // We hold the lock: any socket file is a leftover of a crashed instance
    // or of our own lost listener.
    QLocalServer::removeServer(SocketPath());
    return server_->listen(SocketPath());
}

void SingleInstance::CheckListening() {
    if (server_ && !server_->isListening()) Listen();
}

void SingleInstance::OnNewConnection() {
    // Takes every pending connection, because one newConnection emission may cover several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIsSameUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Room for the newcomer: the connection open longest goes first.
        while (static_cast<int>(connections_.size()) >= maxConnections_) Drop(connections_.front());
        connections_.push_back(socket);
        socket->setProperty("tvxBuffer", QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Drop(socket); });
        // The socket is the timer's context, so the timeout is cancelled if the socket is deleted
        // first.
        QTimer::singleShot(connectionTimeoutMs_, socket, [this, socket] { Drop(socket); });
        // Bytes that arrived before the readyRead connection was made are read now, because no new
        // signal would announce them.
        if (socket->bytesAvailable() > 0) OnReadyRead(socket);
    }
}

void SingleInstance::Drop(QLocalSocket* socket) {
    const auto it = std::find(connections_.begin(), connections_.end(), socket);
    // The timeout, disconnected and a bad frame can each call Drop for the same socket; only the
    // first call acts.
    if (it == connections_.end()) return;  // already dropped
    connections_.erase(it);
    socket->abort();  // may emit disconnected: the socket is no longer listed
    socket->deleteLater();
}

void SingleInstance::OnReadyRead(QLocalSocket* socket) {
    QByteArray buffer = socket->property("tvxBuffer").toByteArray() + socket->readAll();
    // Loops while a whole header is buffered; a partial frame stays in the buffer for the next
    // read.
    while (buffer.size() >= kHeaderBytes) {
        const char type = buffer[0];
        const quint32 length = ReadLength(buffer);
        // Type and length are checked from the header alone, so a bad header ends the connection
        // without waiting for its payload.
        if ((type != kTypeRaise && type != kTypeCopyData) || length > kMaxPayload) {
            Drop(socket);
            return;
        }
        // For example, a length of 16,000 with 9,005 bytes buffered leaves 9,000 payload bytes, so
        // the frame waits for 7,000 more.
        if (static_cast<quint32>(buffer.size() - kHeaderBytes) < length) break;
        const QByteArray payload = buffer.mid(kHeaderBytes, static_cast<qsizetype>(length));
        buffer.remove(0, kHeaderBytes + static_cast<qsizetype>(length));
        // Answer first; act later, from the event loop: a handler may show a
        // box whose event loop outlives this connection.
        if (type == kTypeRaise) {
            QMetaObject::invokeMethod(
                this, [this] { emit RaiseRequested(); }, Qt::QueuedConnection);
        } else {
            // Only copy-data frames are acknowledged; a raise frame gets no reply, which matches
            // the client reading a single byte.
            socket->write("A", 1);
            QMetaObject::invokeMethod(
                this, [this, payload] { emit HandOffReceived(payload); }, Qt::QueuedConnection);
        }
    }
    socket->setProperty("tvxBuffer", buffer);
}

bool SingleInstance::SendToPrimary(const QByteArray& block, int timeoutMs) {
    // One deadline spans connecting, writing and awaiting the answer. Each wait gets the time left
    // but at least 1 ms, so Qt is never given 0 or a negative timeout, which it takes as no limit.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first instance may hold the lock but not listen yet: retry.
    for (;;) {
        socket.connectToServer(SocketPath());
        if (socket.waitForConnected(
                static_cast<int>(std::max<qint64>(deadline.remainingTime(), 1))))
            break;
        if (deadline.hasExpired()) return false;
        // Pauses between attempts while the primary holds the lock but does not listen yet, until
        // the deadline passes.
        QThread::msleep(50);
    }
    // Both frames go in one write, raise first, so the primary posts RaiseRequested before
    // HandOffReceived.
    socket.write(Frame(kTypeRaise, {}) + Frame(kTypeCopyData, block));
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(static_cast<int>(
                                         std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(
                                         std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    // Any byte other than 'A' counts as not acknowledged.
    const bool acknowledged = socket.read(1) == "A";
    socket.disconnectFromServer();
    return acknowledged;
}

}  // namespace tvx
