// The settings file's text form: reading, the unreadable-line finder, a
// one-value change that must keep every other line, and the text escapes.
#include "fuzz/FuzzInput.h"
#include "platform/IniFormat.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const IniEntries entries = ParseIni(text);
    (void)UnreadableIniLines(text);

    // What was read formats and reads back the same.
    const IniEntries again = ParseIni(FormatIni(entries));
    if (again.size() != entries.size()) __builtin_trap();

    // Setting a value makes it readable and changes no other readable value.
    IniValue value;
    value.kind = IniValue::Kind::Text;
    value.text.assign(text.substr(0, 64));
    const IniEntries changed = ParseIni(SetIniValue(text, "fuzz_value", value));
    auto it = changed.find("fuzz_value");
    if (it == changed.end() || it->second.text != value.text) __builtin_trap();
    for (const auto& [name, v] : entries) {
        if (name == "fuzz_value") continue;
        auto c = changed.find(name);
        if (c == changed.end() || c->second.kind != v.kind || c->second.text != v.text ||
            c->second.number != v.number)
            __builtin_trap();
    }

    // Any bytes survive escaping.
    std::string bytes;
    if (!UnescapeIniText(EscapeIniText(text), bytes) || bytes != text) __builtin_trap();
    (void)UnescapeIniText(text, bytes);
    (void)IsValidIniName(text);
    return 0;
}
