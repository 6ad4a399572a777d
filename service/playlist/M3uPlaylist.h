// Extended M3U channel lists: reading them into entries, telling them apart
// from HLS playlists, and writing stream lists back out.
//
// Pure functions over values; reentrant, any thread.
//
// The reader takes the list as the IPTV players write it:
//
//   #EXTM3U
//   #EXTINF:-1 tvg-id="news1" tvg-logo="logo.png" group-title="News",News One
//   http://example.net/news1.m3u8
//
// Attributes come in any order, quoted with " or ' or not at all, with names
// in any case. A `#EXTGRP:` line sets the group of the next entry. Other `#`
// lines are comments. The header line is optional. Text is UTF-8, with or
// without a byte-order mark, with LF or CRLF line ends.
#pragma once

#include <QString>
#include <QUrl>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

#include "service/Records.h"

namespace tvx {

// What a `.m3u`/`.m3u8` text holds, told by its content.
enum class PlaylistKind {
    ChannelList,  // an extended or plain M3U list of addresses
    Hls,          // an HLS media or master playlist: played as one stream
    NotAPlaylist,
};

PlaylistKind ClassifyPlaylist(std::string_view bytes);

// One playable entry of a channel list.
struct PlaylistEntry {
    QString name;   // the title after the attributes; else tvg-name; else the address
    QString url;    // absolute address, or an absolute local path for file entries
    QString tvgId;  // tvg-id
    QString tvgName;
    QString logo;      // tvg-logo, resolved like the address
    QString group;     // group-title, or the last #EXTGRP
    QString language;  // tvg-language

    bool operator==(const PlaylistEntry&) const = default;
};

struct PlaylistReadResult {
    std::vector<PlaylistEntry> entries;
    // Empty when the list was read; otherwise a sentence for the user, and
    // `entries` is empty: a list is taken whole or not at all.
    QString error;
    // Lines left out of an otherwise good list.
    std::size_t duplicates = 0;   // an address seen before (the first is kept)
    std::size_t unsupported = 0;  // a scheme the player does not open, or unresolvable

    bool ok() const { return error.isEmpty(); }
};

// Largest text the reader accepts.
inline constexpr std::size_t kMaxPlaylistBytes = 32u << 20;
// Most entries one list may hold.
inline constexpr std::size_t kMaxPlaylistEntries = 100000;

// Reads a channel list. `base` is the list's own address (a file URL for a
// local file); relative entries are resolved against it and dropped when
// there is none. Entries whose scheme the player does not open are dropped
// and counted. An HLS playlist, bytes that are not UTF-8 text, a list over
// the limits and a list without a single playable entry give an error.
PlaylistReadResult ReadM3u(std::string_view bytes, const QUrl& base);

// The stream record an entry stands for in the lists (name, address, code
// from tvg-id, language), each field cut to its capacity.
Channel ChannelFromEntry(const PlaylistEntry& entry);

struct PlaylistWriteResult {
    std::string text;  // UTF-8, LF line ends, starting with #EXTM3U
    std::size_t written = 0;
    // Streams left out: encrypted ones (their address is never written, in
    // clear or sealed) and records without an address.
    std::size_t leftOut = 0;
};

// Writes streams as an extended M3U list: the name, the code as tvg-id, the
// language as tvg-language and group-title, and a logo when `logoFor` gives
// one (it returns an empty text for streams whose picture is not public).
PlaylistWriteResult WriteM3u(const std::vector<Channel>& streams,
                             const std::function<QString(const Channel&)>& logoFor = {});

}  // namespace tvx
