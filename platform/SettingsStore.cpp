#include "platform/SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtGlobal>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/IniFormat.h"

namespace tvx {
namespace {

constexpr std::size_t kMaxTextFetch = 5024;  // bytes fetched per text read, zero byte included

std::string DefaultSettingsPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return (base + "/Tarvox/Tarvox.ini").toStdString();
}

enum class ReadResult { Read, Missing, Failed };

// Reads the whole file at `path`, which must be a regular file: a FIFO, a
// device or a folder in its place is never opened for reading (a FIFO would
// block, a device might never end).
ReadResult ReadRegularFile(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Failed;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Failed;
    }
    bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return ReadResult::Failed;
        }
    }
    ::close(fd);
    return ReadResult::Read;
}

// What identifies one version of the file: a write (by a store or another
// process) replaces the file, which changes at least one of these.
struct Stamp {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(const Stamp&) const = default;
};

Stamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {true,
            st.st_dev,
            st.st_ino,
            st.st_size,
            std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
            std::int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec};
}

// The file as last read or written, shared by every store of this process
// on the same path (so that none of them keeps a stale copy of another's
// write); another process's write changes the stamp.
struct FileCache {
    std::mutex mutex;  // guards the fields below
    bool valid = false;
    Stamp stamp;
    std::string text;
    IniEntries entries;
};

std::shared_ptr<FileCache> CacheFor(const std::string& path) {
    static std::mutex registryMutex;
    static std::map<std::string, std::weak_ptr<FileCache>> registry;
    std::lock_guard lock(registryMutex);
    std::weak_ptr<FileCache>& slot = registry[path];
    std::shared_ptr<FileCache> cache = slot.lock();
    if (!cache) {
        cache = std::make_shared<FileCache>();
        slot = cache;
    }
    return cache;
}

class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(std::string path) : path_(std::move(path)), cache_(CacheFor(path_)) {
        const QString file = QString::fromStdString(path_);
        const QFileInfo info(file);
        QDir dir = info.absoluteDir();
        if (!dir.exists()) {
            // The folder holds the secrets fallback too: owner only.
            if (dir.mkpath(".")) {
                QFile::setPermissions(dir.absolutePath(), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ExeOwner);
            }
        }
        usable_ = dir.exists() && !info.isDir();
        std::string text;
        bool readable = false;
        if (usable_) {
            std::lock_guard lock(cache_->mutex);
            readable = LoadLocked();
            if (readable) text = cache_->text;
        }
        if (usable_ && !readable) {
            usable_ = false;
            qWarning(
                "Tarvox settings: %s is not a readable file; settings are neither read "
                "nor saved",
                path_.c_str());
        }
        if (usable_ && (::access(dir.absolutePath().toLocal8Bit().constData(), W_OK) != 0 ||
                        (info.exists() && ::access(path_.c_str(), W_OK) != 0))) {
            WarnNotSaved("or its folder is read-only");
        }
        const std::vector<std::size_t> unreadable = UnreadableIniLines(text);
        if (!unreadable.empty()) {
            std::string numbers;
            for (std::size_t i = 0; i < unreadable.size() && i < 10; ++i)
                numbers += (i ? ", " : "") + std::to_string(unreadable[i]);
            if (unreadable.size() > 10) numbers += ", ...";
            qWarning(
                "Tarvox settings: line(s) %s of %s cannot be read; they are kept as they "
                "are and their values are not used",
                numbers.c_str(), path_.c_str());
        }
    }

    std::uint32_t ReadNumber(const std::string& name) const override {
        const std::optional<IniValue> v = Find(name, IniValue::Kind::Number);
        return v ? v->number : 0;
    }

    void WriteNumber(const std::string& name, std::uint32_t value) override {
        IniValue v;
        v.kind = IniValue::Kind::Number;
        v.number = value;
        Store(name, v);
    }

    std::string ReadText(const std::string& name) const override {
        const std::optional<IniValue> v = Find(name, IniValue::Kind::Text);
        if (!v) return {};
        // The stored data are the text plus one zero byte; a read fetches at
        // most kMaxTextFetch bytes of it and drops the last one.
        const std::string& text = v->text;
        const std::size_t stored = text.size() + 1;
        const std::size_t fetched = std::min(stored, kMaxTextFetch);
        return text.substr(0, fetched - 1);
    }

    void WriteText(const std::string& name, const std::string& text) override {
        IniValue v;
        v.kind = IniValue::Kind::Text;
        v.text = text;
        Store(name, v);
    }

    bool IsUsable() const override { return usable_; }
    std::string FilePath() const override { return path_; }

private:
    // The file is read once and kept with its stamp; it is read again only
    // when the stamp changed, so that other processes' writes are seen and a
    // large file costs one read, not one per value. Call with the cache's
    // mutex held; false when the file cannot be read.
    bool LoadLocked() const {
        const Stamp stamp = StampOf(path_);
        if (cache_->valid && stamp == cache_->stamp) return true;
        std::string text;
        if (ReadRegularFile(path_, text) == ReadResult::Failed) return false;
        cache_->text = std::move(text);
        cache_->entries = ParseIni(cache_->text);
        cache_->stamp = stamp;
        cache_->valid = true;
        return true;
    }

    // Says once that changes are not saved, and why.
    void WarnNotSaved(const std::string& why) {
        if (saveWarned_) return;
        saveWarned_ = true;
        qWarning("Tarvox settings: %s %s; changed settings are not saved", path_.c_str(),
                 why.c_str());
    }

    // The value of `name` when it is of `kind`.
    std::optional<IniValue> Find(const std::string& name, IniValue::Kind kind) const {
        if (!usable_) return std::nullopt;
        std::lock_guard lock(cache_->mutex);
        if (!LoadLocked()) return std::nullopt;
        auto it = cache_->entries.find(name);
        if (it == cache_->entries.end() || it->second.kind != kind) return std::nullopt;
        return it->second;
    }

    // Changes one line of the file and keeps all others as they are; a file
    // that exists but cannot be read is left alone.
    void Store(const std::string& name, const IniValue& value) {
        if (!usable_ || !IsValidIniName(name)) return;
        std::lock_guard lock(cache_->mutex);
        if (!LoadLocked()) {
            WarnNotSaved("cannot be read");
            return;
        }
        std::string text = SetIniValue(cache_->text, name, value);
        QSaveFile file(QString::fromStdString(path_));
        bool saved = file.open(QIODevice::WriteOnly);
        if (saved) {
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            saved = file.write(text.data(), static_cast<qint64>(text.size())) ==
                    static_cast<qint64>(text.size());
            if (saved) {
                saved = file.commit();
            } else {
                file.cancelWriting();
            }
        }
        if (!saved) {
            WarnNotSaved(("cannot be written (" + file.errorString() + ")").toStdString());
            return;
        }
        cache_->text = std::move(text);
        cache_->entries = ParseIni(cache_->text);
        cache_->stamp = StampOf(path_);
    }

    std::string path_;
    bool usable_ = false;
    bool saveWarned_ = false;
    std::shared_ptr<FileCache> cache_;
};

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::OpenSettingsKey(const std::string& path) {
    return std::make_unique<IniSettingsStore>(path.empty() ? DefaultSettingsPath() : path);
}

}  // namespace tvx
