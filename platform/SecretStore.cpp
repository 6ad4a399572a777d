#include "platform/SecretStore.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>

#include "platform/SettingsStore.h"

#ifdef TARVOX_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QEventLoop>
#include <QTimer>
#include <QUuid>
#endif

namespace tvx {
namespace {

class SettingsFileSecretStore final : public SecretStore {
public:
    explicit SettingsFileSecretStore(SettingsStore& settings) : settings_(settings) {}
    std::string Read(const std::string& name) override { return settings_.ReadText(name); }
    void Write(const std::string& name, const std::string& secret) override {
        settings_.WriteText(name, secret);
    }
    Backend Kind() const override { return Backend::SettingsFile; }

private:
    SettingsStore& settings_;
};

#ifdef TARVOX_HAVE_KEYCHAIN

constexpr char kKeychainService[] = "Tarvox";
// How long one question to the Secret Service may take before the settings
// file is used instead.
constexpr int kProbeTimeoutMs = 1500;

// Whether the desktop's secret store can be used without anybody being
// asked: a Secret Service is already running (it is never started by D-Bus
// activation here), it has a default collection, and that collection is
// unlocked. A keyring that would show a prompt (locked, or none created yet)
// counts as absent. Each question waits at most `timeoutMs`.
bool SecretServiceUnlocked(int timeoutMs) {
    // A connection of its own, made now: it follows the session bus address
    // of the moment and is closed again at once.
    const QString name = QStringLiteral("tarvox-secrets-") + QUuid::createUuid().toString();
    bool unlocked = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        const auto ask = [&](QDBusMessage call) { return bus.call(call, QDBus::Block, timeoutMs); };
        const QString service = QStringLiteral("org.freedesktop.secrets");
        QDBusMessage reply;
        if (bus.isConnected()) {
            QDBusMessage owned = QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
            owned << service;
            reply = ask(owned);
        }
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool()) {
            QDBusMessage alias = QDBusMessage::createMethodCall(
                service, QStringLiteral("/org/freedesktop/secrets"),
                QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
            alias << QStringLiteral("default");
            reply = ask(alias);
            const QString path =
                reply.type() == QDBusMessage::ReplyMessage
                    ? qvariant_cast<QDBusObjectPath>(reply.arguments().value(0)).path()
                    : QString();
            if (!path.isEmpty() && path != QLatin1String("/")) {
                QDBusMessage get = QDBusMessage::createMethodCall(
                    service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("Get"));
                get << QStringLiteral("org.freedesktop.Secret.Collection")
                    << QStringLiteral("Locked");
                reply = ask(get);
                if (reply.type() == QDBusMessage::ReplyMessage) {
                    const QVariant locked =
                        qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant();
                    unlocked = locked.typeId() == QMetaType::Bool && !locked.toBool();
                }
            }
        }
    }
    QDBusConnection::disconnectFromBus(name);
    return unlocked;
}

struct JobOutcome {
    bool finished = false;
    QKeychain::Error error = QKeychain::OtherError;
    QByteArray data;
};

// Runs `job` (which deletes itself when done) and waits for it at most
// `timeoutMs`. A job that does not finish in time counts as failed.
JobOutcome RunJob(QKeychain::Job* job, int timeoutMs) {
    auto outcome = std::make_shared<JobOutcome>();
    QEventLoop loop;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [outcome, &loop](QKeychain::Job* j) {
        outcome->finished = true;
        outcome->error = j->error();
        if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(j))
            outcome->data = read->binaryData();
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    job->setAutoDelete(true);
    job->start();
    if (!outcome->finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
    JobOutcome result = *outcome;
    if (!result.finished) result.error = QKeychain::OtherError;
    return result;
}

class KeychainSecretStore final : public SecretStore {
public:
    KeychainSecretStore(SettingsStore& settings, int timeoutMs)
        : settings_(settings), timeoutMs_(timeoutMs) {}

    // True when the secret store answers a read (found or not found).
    bool Probe(const std::string& name) {
        const JobOutcome r = ReadJob(name);
        return r.error == QKeychain::NoError || r.error == QKeychain::EntryNotFound;
    }

    std::string Read(const std::string& name) override {
        // Locked again since start-up (or gone): never wait for a prompt.
        if (!SecretServiceUnlocked(std::min(timeoutMs_, kProbeTimeoutMs)))
            return settings_.ReadText(name);
        const JobOutcome r = ReadJob(name);
        if (r.error == QKeychain::NoError && !r.data.isEmpty()) return r.data.toStdString();
        const std::string stored = settings_.ReadText(name);
        if (!stored.empty() && r.error == QKeychain::EntryNotFound && WriteJob(name, stored))
            settings_.WriteText(name, {});  // moved into the secret store
        return stored;
    }

    void Write(const std::string& name, const std::string& secret) override {
        if (!SecretServiceUnlocked(std::min(timeoutMs_, kProbeTimeoutMs))) {
            settings_.WriteText(name, secret);
            return;
        }
        if (secret.empty()) {
            auto* job = new QKeychain::DeletePasswordJob(kKeychainService);
            job->setKey(QString::fromStdString(name));
            RunJob(job, timeoutMs_);
            settings_.WriteText(name, {});
            return;
        }
        settings_.WriteText(name, WriteJob(name, secret) ? std::string() : secret);
    }

    Backend Kind() const override { return Backend::SecretService; }

private:
    JobOutcome ReadJob(const std::string& name) {
        auto* job = new QKeychain::ReadPasswordJob(kKeychainService);
        job->setKey(QString::fromStdString(name));
        return RunJob(job, timeoutMs_);
    }

    bool WriteJob(const std::string& name, const std::string& secret) {
        auto* job = new QKeychain::WritePasswordJob(kKeychainService);
        job->setKey(QString::fromStdString(name));
        job->setBinaryData(QByteArray::fromStdString(secret));
        return RunJob(job, timeoutMs_).error == QKeychain::NoError;
    }

    SettingsStore& settings_;
    int timeoutMs_;
};

bool SessionBusReachable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

#endif  // TARVOX_HAVE_KEYCHAIN

}  // namespace

std::unique_ptr<SecretStore> SecretStore::Open(SettingsStore& settings, bool useSecretService,
                                               int timeoutMs) {
#ifdef TARVOX_HAVE_KEYCHAIN
    if (useSecretService && SessionBusReachable() &&
        SecretServiceUnlocked(std::min(timeoutMs, kProbeTimeoutMs))) {
        auto keychain = std::make_unique<KeychainSecretStore>(settings, timeoutMs);
        if (keychain->Probe("pass")) return keychain;
    }
#else
    (void)useSecretService;
    (void)timeoutMs;
#endif
    return std::make_unique<SettingsFileSecretStore>(settings);
}

}  // namespace tvx
