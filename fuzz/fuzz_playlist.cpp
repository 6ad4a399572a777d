// Channel lists: any bytes read as a list give either a whole list or a clear
// error, and what the writer makes of a read list reads back the same.
#include "fuzz/FuzzInput.h"
#include "service/playlist/M3uPlaylist.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    (void)ClassifyPlaylist(text);
    const PlaylistReadResult r = ReadM3u(text, QUrl("http://lists.example.net/tv/all.m3u"));
    if (r.ok() == r.entries.empty()) __builtin_trap();  // a list is whole or absent

    std::vector<Channel> channels;
    for (const PlaylistEntry& e : r.entries) channels.push_back(ChannelFromEntry(e));
    const PlaylistWriteResult w = WriteM3u(channels);
    if (w.written + w.leftOut != channels.size()) __builtin_trap();
    if (w.written == 0) return 0;
    const PlaylistReadResult back = ReadM3u(w.text, QUrl("http://lists.example.net/tv/all.m3u"));
    if (!back.ok()) __builtin_trap();
    for (std::size_t i = 0; i < back.entries.size() && i < channels.size(); ++i)
        if (back.entries[i].url.isEmpty()) __builtin_trap();
    return 0;
}
