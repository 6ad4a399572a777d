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

class IniSettingsStore final : public SettingsStore {
public:
    explicit IniSettingsStore(std::string path) : path_(std::move(path)) {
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
        if (usable_ && ReadRegularFile(path_, text) == ReadResult::Failed) {
            usable_ = false;
            qWarning(
                "Tarvox settings: %s is not a readable file; settings are neither read "
                "nor saved",
                path_.c_str());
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
        const IniEntries entries = Load();
        auto it = entries.find(name);
        if (it == entries.end() || it->second.kind != IniValue::Kind::Number) return 0;
        return it->second.number;
    }

    void WriteNumber(const std::string& name, std::uint32_t value) override {
        IniValue v;
        v.kind = IniValue::Kind::Number;
        v.number = value;
        Store(name, v);
    }

    std::string ReadText(const std::string& name) const override {
        const IniEntries entries = Load();
        auto it = entries.find(name);
        if (it == entries.end() || it->second.kind != IniValue::Kind::Text) return {};
        // The stored data are the text plus one zero byte; a read fetches at
        // most kMaxTextFetch bytes of it and drops the last one.
        const std::string& text = it->second.text;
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
    // The file is read afresh on every access so that several stores on the
    // same file (and other processes) never overwrite each other's values
    // with a stale copy.
    IniEntries Load() const {
        if (!usable_) return {};
        std::string text;
        if (ReadRegularFile(path_, text) != ReadResult::Read) return {};
        return ParseIni(text);
    }

    // Changes one line of the file and keeps all others as they are; a file
    // that exists but cannot be read is left alone.
    void Store(const std::string& name, const IniValue& value) {
        if (!usable_ || !IsValidIniName(name)) return;
        std::string current;
        if (ReadRegularFile(path_, current) == ReadResult::Failed) return;
        const std::string text = SetIniValue(current, name, value);
        QSaveFile file(QString::fromStdString(path_));
        if (!file.open(QIODevice::WriteOnly)) return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (file.write(text.data(), static_cast<qint64>(text.size())) !=
            static_cast<qint64>(text.size())) {
            file.cancelWriting();
            return;
        }
        file.commit();
    }

    std::string path_;
    bool usable_ = false;
};

}  // namespace

std::unique_ptr<SettingsStore> SettingsStore::OpenSettingsKey(const std::string& path) {
    return std::make_unique<IniSettingsStore>(path.empty() ? DefaultSettingsPath() : path);
}

}  // namespace tvx
