// The settings store: one INI file, $XDG_CONFIG_HOME/Tarvox/Tarvox.ini
// (default ~/.config), holding named number and text values.
//
// Numbers are 32-bit; a missing or unreadable number reads 0. Texts are byte
// strings (UTF-8 for service texts) stored with one trailing zero byte; a read
// fetches at most 5,024 bytes and drops the last one, and a missing text reads
// empty. Every write replaces the file atomically and changes only the line
// of the value written: lines the store cannot read stay as they are (and a
// warning names them once, when the store opens), so a damaged line never
// costs the person the values in it. Only a regular file is ever opened: a
// FIFO, a device or a folder at the path makes the store unusable. UI thread
// only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tvx {

class SettingsStore {
public:
    // Opens (creating when missing) the store at `path`; an empty path means
    // the default location. A store that cannot be opened (the folder cannot
    // be made, or something other than a regular file is at the path) reads
    // defaults and ignores writes.
    static std::unique_ptr<SettingsStore> OpenSettingsKey(const std::string& path = {});
    virtual ~SettingsStore() = default;

    virtual std::uint32_t ReadNumber(const std::string& name) const = 0;
    virtual void WriteNumber(const std::string& name, std::uint32_t value) = 0;
    virtual std::string ReadText(const std::string& name) const = 0;
    virtual void WriteText(const std::string& name, const std::string& text) = 0;
    virtual bool IsUsable() const = 0;
    virtual std::string FilePath() const = 0;
};

}  // namespace tvx
