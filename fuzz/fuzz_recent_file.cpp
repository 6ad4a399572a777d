// The recent-streams file (Base64 of a JSON object with a "Streams" array),
// read as the program reads it at start-up, through to the stream records.
// What was read is written and read back unchanged (apart from records of
// user 0, whose UserId the file does not hold, so they do not come back).
#include <QString>

#include "fuzz/FuzzInput.h"
#include "service/RecentChannels.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::ScratchFile file("-recent.data");
    static const fuzz::ScratchFile again("-recent-again.data");
    if (!file.Write(fuzz::AsText(data, size))) return 0;
    const std::vector<Channel> list = LoadRecentChannels(QString::fromStdString(file.path()));
    if (list.empty()) return 0;
    const QString againPath = QString::fromStdString(again.path());
    std::vector<Channel> expected = list;
    std::erase_if(expected, [](const Channel& c) { return c.UserId == 0; });
    if (SaveRecentChannels(againPath, list) && LoadRecentChannels(againPath) != expected)
        __builtin_trap();
    return 0;
}
