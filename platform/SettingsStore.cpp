#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include "platform/IniFormat.h"

namespace tvx {
namespace {

constexpr std::size_t kMaxTextFetch = 5024;  // bytes fetched per text read, zero byte included

std::string DefaultSettingsPath() {
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) base = QDir::homePath() + "/.config";
    return (base + "/Tarvox/Tarvox.ini").toStdString();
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
        if (usable_ && info.exists()) usable_ = QFile(file).open(QIODevice::ReadOnly);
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
        QFile file(QString::fromStdString(path_));
        if (!file.open(QIODevice::ReadOnly)) return {};
        const QByteArray data = file.readAll();
        return ParseIni(std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
    }

    void Store(const std::string& name, const IniValue& value) {
        if (!usable_ || !IsValidIniName(name)) return;
        IniEntries entries = Load();
        entries[name] = value;
        const std::string text = FormatIni(entries);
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
