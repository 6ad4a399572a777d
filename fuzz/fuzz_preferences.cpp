// The preference record and the block lists, both stored as JSON texts in
// the settings file (which a person may edit). A loaded value saves and
// loads back to the same value.
#include "fuzz/FuzzInput.h"
#include "platform/settings/BlockLists.h"
#include "platform/settings/Preferences.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::AsText(data, size));

    PreferenceRecord record = DefaultPreferences();
    if (LoadPreferences(text, record)) {
        const std::string saved = SavePreferences(record);
        PreferenceRecord again = DefaultPreferences();
        if (!LoadPreferences(saved, again) || SavePreferences(again) != saved) __builtin_trap();
    }

    BlockLists blocks;
    blocks.Load(text);
    const std::string saved = blocks.Save();
    BlockLists again;
    again.Load(saved);
    // Entries without pairs are left out of the text; when there are only
    // such entries, the text is an empty list, which reads back as no entries.
    const std::string savedAgain = again.Save();
    if (savedAgain != saved && !(savedAgain.empty() && saved == R"({"list_block":[]})"))
        __builtin_trap();
    blocks.SelectAccount(7);
    (void)blocks.Block(1, "name");
    (void)blocks.Save();
    return 0;
}
