// One running instance per user and program name, and the hand-off of a
// second start's link to it.
//
// The first start takes an exclusive lock on "<key>.lock" and listens on the
// local socket "<key>.sock", both in $XDG_RUNTIME_DIR (else a private
// folder under the temporary folder, mode 0700). The lock dies with its
// process, so a socket file left behind by a crashed instance is simply
// replaced by the next first start. A later start finds the lock taken,
// connects, asks the first instance to raise its window, sends the 16,000-byte
// hand-off block and waits for the acknowledgement. Connections from other
// users are refused.
//
// Wire form, client to server: frames of [type: 1 byte][length: 4 bytes,
// little-endian][payload]; type 1 = raise (no payload), type 2 = copy-data
// (payload up to 64 KiB). The server answers each copy-data frame with one
// byte 'A'.
//
// The peer is answered before anything acts on its frames: RaiseRequested and
// HandOffReceived are posted and fire later from the event loop, never from
// inside the socket's read handler, so their handlers may show boxes or run
// nested event loops. Hand-off connections are bounded: at most
// `maxConnections` are open at once (a new one closes the oldest) and each
// is closed `connectionTimeoutMs` after it was accepted. When the listener
// is lost (Qt closes it when accept fails, e.g. when the process runs out of
// descriptors), the primary listens again as soon as it can.
//
// UI thread only (the object lives on the thread that runs its event loop).
// The object owns its server and its connection sockets (Qt children).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <deque>

class QLocalServer;
class QLocalSocket;
class QTimer;

namespace tvx {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        Primary,    // this is the running instance; signals below fire
        Secondary,  // another instance runs: use SendToPrimary, then end
        Alone,      // no lock or socket could be set up: run without hand-off
    };

    // `key` names the program (its executable's file name): programs of
    // another name never meet. `runtimeDir` empty means the default folder.
    explicit SingleInstance(const QString& key, const QString& runtimeDir = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    Role Claim();

    // Secondary only: sends the raise request and the copy-data `block`, and
    // waits up to `timeoutMs` for the first instance's acknowledgement.
    // Returns true when the block was acknowledged.
    bool SendToPrimary(const QByteArray& block, int timeoutMs = 10000);

    // Primary only: true while hand-offs are accepted.
    bool IsListening() const;

    // Limits of the hand-off connections (defaults: 32 at once, 10 s each);
    // call before Claim().
    void SetConnectionLimits(int maxConnections, int connectionTimeoutMs);
    int OpenConnections() const { return static_cast<int>(connections_.size()); }

    QString SocketPath() const { return dir_ + "/" + key_ + ".sock"; }
    QString LockPath() const { return dir_ + "/" + key_ + ".lock"; }

    // The runtime folder used when none is given.
    static QString DefaultRuntimeDir();

signals:
    void RaiseRequested();
    void HandOffReceived(const QByteArray& block);

private:
    bool Listen();
    void CheckListening();
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket);
    void Drop(QLocalSocket* socket);

    QString key_;
    QString dir_;
    int lockFd_ = -1;
    int maxConnections_ = 32;
    int connectionTimeoutMs_ = 10000;
    QLocalServer* server_ = nullptr;         // child; exists while primary
    QTimer* listenCheck_ = nullptr;          // child; primary only
    std::deque<QLocalSocket*> connections_;  // open hand-off connections, oldest first
};

}  // namespace tvx
