/*
 * Exercises the M3U reader, classifier and writer through their results: ReadM3u turns text plus
 * the list's own address into entries with duplicate and unsupported counts or an error,
 * ClassifyPlaylist sorts text into HLS, channel list or neither by content alone, and WriteM3u
 * output is read back and turned into channels again with ChannelFromEntry. Relative addresses and
 * logos resolve against the base URL passed in, so kBase or a local file URL decides the results.
 */
#include <gtest/gtest.h>

#include <string>

#include "service/playlist/M3uPlaylist.h"

namespace tvx {
namespace {

// Relative addresses and logos in the tests resolve against this list's folder, /tv/.
const QUrl kBase("http://lists.example.net/tv/all.m3u");

// A list as the public IPTV lists are written: groups, logos, relative and
// absolute addresses, names outside ASCII, attributes in any order and
// quoting, CRLF line ends and a byte-order mark.
const std::string kPublicList =
    "\xEF\xBB\xBF#EXTM3U x-tvg-url=\"http://epg.example.net/guide.xml\"\r\n"
    "#EXTINF:-1 tvg-id=\"news1.fr\" tvg-name=\"Actualités 24\" tvg-logo=\"logos/news1.png\" "
    "group-title=\"Info, Monde\",Actualités 24\r\n"
    "http://cdn.example.net/news1/index.m3u8\r\n"
    "#EXTINF:-1 group-title='Спорт' TVG-ID=sport2 tvg-logo=\"http://img.example.net/s.png\",Спорт "
    "2\r\n"
    "streams/sport2.m3u8\r\n"
    "\r\n"
    "#EXTVLCOPT:http-user-agent=Something\r\n"
    "#EXTGRP:Musique\r\n"
    "#EXTINF:0,Radio 東京, live\r\n"
    "rtmp://live.example.net/app/radio\r\n"
    "#EXTINF:-1 tvg-name=\"No title\",\r\n"
    "rtsp://cam.example.net:8554/door\r\n"
    "http://cdn.example.net/news1/index.m3u8\r\n"  // a duplicate
    "#EXTINF:-1,Danger\r\n"
    "javascript:alert(1)\r\n"
    "#EXTINF:-1,Share\r\n"
    "smb://server/share/film.mkv\r\n";

// The list holds 7 addresses: 4 become entries, the repeated news1 address counts as 1 duplicate,
// and the javascript: and smb: ones count as 2 unsupported.
TEST(M3uPlaylist, ReadsAPublicStyleList) {
    const PlaylistReadResult r = ReadM3u(kPublicList, kBase);
    // On failure the reader's error message is printed with the assertion.
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 4u);

    EXPECT_EQ(r.entries[0].name, QString::fromUtf8("Actualités 24"));
    EXPECT_EQ(r.entries[0].url, "http://cdn.example.net/news1/index.m3u8");
    EXPECT_EQ(r.entries[0].tvgId, "news1.fr");
    EXPECT_EQ(r.entries[0].group, "Info, Monde");
    EXPECT_EQ(r.entries[0].logo, "http://lists.example.net/tv/logos/news1.png");

    // This entry's attributes use single quotes, an upper-case name (TVG-ID) and an unquoted
    // value, and all are read; the title's line break is only in the C++ source, not the list.
    EXPECT_EQ(r.entries[1].name, QString::fromUtf8("Спорт 2"));
    EXPECT_EQ(r.entries[1].url, "http://lists.example.net/tv/streams/sport2.m3u8");
    EXPECT_EQ(r.entries[1].tvgId, "sport2");
    EXPECT_EQ(r.entries[1].group, QString::fromUtf8("Спорт"));
    EXPECT_EQ(r.entries[1].logo, "http://img.example.net/s.png");

    // The title is everything after the first comma outside the attributes, so its own comma is
    // kept; the group comes from #EXTGRP, and the #EXTVLCOPT line in between does not stop it
    // applying.
    EXPECT_EQ(r.entries[2].name, QString::fromUtf8("Radio 東京, live"));
    EXPECT_EQ(r.entries[2].group, "Musique");
    EXPECT_EQ(r.entries[2].url, "rtmp://live.example.net/app/radio");

    EXPECT_EQ(r.entries[3].name, "No title");  // from tvg-name
    EXPECT_EQ(r.entries[3].group, "");         // #EXTGRP applies to one entry

    EXPECT_EQ(r.duplicates, 1u);
    EXPECT_EQ(r.unsupported, 2u);
}

TEST(M3uPlaylist, LocalListsResolveAgainstTheirFolder) {
    const std::string text = "song.mp3\n../other/film.mkv\n/abs/clip.mp4\nfile:///x/y.ts\n";
    const PlaylistReadResult r = ReadM3u(text, QUrl::fromLocalFile("/home/u/Music/list.m3u"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0].url, "/home/u/Music/song.mp3");
    EXPECT_EQ(r.entries[1].url, "/home/u/other/film.mkv");
    EXPECT_EQ(r.entries[2].url, "/abs/clip.mp4");
    EXPECT_EQ(r.entries[3].url, "/x/y.ts");
    EXPECT_EQ(r.entries[0].name, "song.mp3");  // no title: the address as written

    // Without an address of its own, a list keeps only absolute entries.
    const PlaylistReadResult noBase = ReadM3u("#EXTM3U\nrelative.ts\nhttp://h.example/a\n", QUrl());
    ASSERT_TRUE(noBase.ok());
    ASSERT_EQ(noBase.entries.size(), 1u);
    // relative.ts cannot resolve without a base, so it is counted unsupported; the list still
    // reads because one address is left.
    EXPECT_EQ(noBase.unsupported, 1u);
}

// #EXT-X- tags mark HLS; bare address lines or a lone #EXTM3U make a channel list; empty text and
// prose are not a playlist, while "My Song.mp3" still counts as an address.
TEST(M3uPlaylist, ToldApartFromHlsByContent) {
    struct Case {
        const char* text;
        PlaylistKind kind;
    } cases[] = {
        {"#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg0.ts\n", PlaylistKind::Hls},
        {"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\nlow/index.m3u8\n", PlaylistKind::Hls},
        {"#EXTM3U\n#EXTINF:-1,One\nhttp://a.example/1\n", PlaylistKind::ChannelList},
        {"http://a.example/1\nhttp://a.example/2\n", PlaylistKind::ChannelList},
        {"#EXTM3U\n", PlaylistKind::ChannelList},
        {"", PlaylistKind::NotAPlaylist},
        {"hello world\nthis is a letter\n", PlaylistKind::NotAPlaylist},
        {"My Song.mp3\n# a comment\n", PlaylistKind::ChannelList},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyPlaylist(c.text), c.kind) << c.text;
}

TEST(M3uPlaylist, MalformedListsGiveAClearErrorAndNoEntries) {
    // One byte over kMaxPlaylistBytes.
    std::string huge(kMaxPlaylistBytes + 1, '#');
    std::string tooMany = "#EXTM3U\n";
    // The loop runs from 0 to kMaxPlaylistEntries inclusive, so the list has one address more than
    // allowed.
    for (std::size_t i = 0; i <= kMaxPlaylistEntries; ++i)
        tooMany += "http://h.example/" + std::to_string(i) + "\n";
    struct Case {
        std::string text;
        const char* error;  // a part of the message
    } cases[] = {
        {"", "holds no address"},
        {"\xEF\xBB\xBF", "holds no address"},
        {"#EXTM3U\n#EXTINF:-1,Nothing follows\n", "no address the player can open"},
        {"#EXTM3U\n#EXTINF:-1,x\nftp://h.example/a\n", "no address the player can open"},
        {"#EXTM3U\nmailto:someone@example.net\n", "no address the player can open"},
        {"#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:4\nseg.ts\n", "HLS"},
        {std::string("#EXTM3U\nhttp://h.example/a\0b\n", 27), "not UTF-8 text"},
        {"#EXTM3U\n#EXTINF:-1,\xC3\x28\nhttp://h.example/a\n", "not UTF-8 text"},
        {"\x89PNG\r\n\x1a\n\x00\x00", "not UTF-8 text"},
        {huge, "too large"},
        {tooMany, "more than 100000 entries"},
    };
    // Every failure must leave no entries, and the error must contain the expected fragment.
    for (const Case& c : cases) {
        const PlaylistReadResult r = ReadM3u(c.text, kBase);
        EXPECT_FALSE(r.ok()) << c.text.substr(0, 60);
        EXPECT_TRUE(r.entries.empty()) << c.text.substr(0, 60);
        EXPECT_NE(r.error.toStdString().find(c.error), std::string::npos)
            << c.text.substr(0, 60) << " -> " << r.error.toStdString();
    }
}

// Each line precedes one address: lower-case tags work, an unclosed quote ends at the comma, a
// repeated attribute keeps the last value, bare words are ignored, quoted commas do not end the
// attributes, titles are trimmed, and an empty #EXTINF names the entry after its address.
TEST(M3uPlaylist, OddButReadableLines) {
    struct Case {
        const char* line;  // an #EXTINF line before http://h.example/s
        const char* name;
        const char* id;
        const char* group;
    } cases[] = {
        {"#EXTINF:-1 tvg-id=\"a\",Plain", "Plain", "a", ""},
        {"#extinf:-1 tvg-id=a group-title=g,Lower case tag", "Lower case tag", "a", "g"},
        {"#EXTINF:-1 group-title=\"unclosed,Title after", "Title after", "", "unclosed"},
        {"#EXTINF:-1 tvg-id=\"\" tvg-id=\"second\",Twice", "Twice", "second", ""},
        {"#EXTINF:-1 bare words here,Bare", "Bare", "", ""},
        {"#EXTINF:", "http://h.example/s", "", ""},
        {"#EXTINF:-1 tvg-id=\"q,comma\",  Spaced  ", "Spaced", "q,comma", ""},
        {"   #EXTINF:-1,Indented   ", "Indented", "", ""},
    };
    for (const Case& c : cases) {
        const std::string text = std::string(c.line) + "\nhttp://h.example/s\n";
        const PlaylistReadResult r = ReadM3u(text, kBase);
        ASSERT_TRUE(r.ok()) << c.line;
        ASSERT_EQ(r.entries.size(), 1u) << c.line;
        EXPECT_EQ(r.entries[0].name, QString::fromUtf8(c.name)) << c.line;
        EXPECT_EQ(r.entries[0].tvgId, c.id) << c.line;
        EXPECT_EQ(r.entries[0].group, c.group) << c.line;
    }
}

// The channel with EncryptedPassword set is left out, and its sealed URL never appears in the
// output; the other three read back with the same Name, URL, Code and Language, even with quotes
// or a comma in the name.
TEST(M3uPlaylist, AnExportReadsBackAsTheSameList) {
    std::vector<Channel> favourites(4);
    favourites[0].Name = QString::fromUtf8("Chaîne \"une\"");
    favourites[0].URL = "http://tv.example.net/1/index.m3u8";
    favourites[0].Code = "abc12";
    favourites[0].Language = QString::fromUtf8("Français");
    favourites[1].Name = "Two, with a comma";
    favourites[1].URL = "rtmp://tv.example.net/live/two";
    favourites[1].Code = "def34";
    favourites[2].Name = "Sealed";
    favourites[2].URL = "U2FsdGVkX19zZWFsZWQ=";
    favourites[2].EncryptedPassword = 1;
    favourites[3].Name = QString::fromUtf8("日本");
    favourites[3].URL = "/home/u/Videos/clip.mp4";
    favourites[3].Language = "Japanese";

    // The callback supplies a logo only for channel abc12; an empty QString means no logo.
    const PlaylistWriteResult w = WriteM3u(favourites, [](const Channel& c) {
        return c.Code == "abc12" ? QString("http://tv.example.net/thumbs/abc12.jpg") : QString();
    });
    EXPECT_EQ(w.written, 3u);
    EXPECT_EQ(w.leftOut, 1u);
    EXPECT_EQ(w.text.find("U2FsdGVk"), std::string::npos);

    const PlaylistReadResult r = ReadM3u(w.text, QUrl::fromLocalFile("/tmp/favourites.m3u"));
    ASSERT_TRUE(r.ok()) << r.error.toStdString();
    ASSERT_EQ(r.entries.size(), 3u);
    // Index 2 is the channel left out, so entries map to originals 0, 1 and 3.
    const std::size_t kept[] = {0, 1, 3};
    for (std::size_t i = 0; i < 3; ++i) {
        const Channel& original = favourites[kept[i]];
        const Channel back = ChannelFromEntry(r.entries[i]);
        EXPECT_EQ(back.Name, original.Name);
        EXPECT_EQ(back.URL, original.URL);
        EXPECT_EQ(back.Code, original.Code);
        EXPECT_EQ(back.Language, original.Language);
    }
    EXPECT_EQ(r.entries[0].logo, "http://tv.example.net/thumbs/abc12.jpg");
    EXPECT_TRUE(r.entries[1].logo.isEmpty());
}

// 50,000 entries make 100,001 lines with the header; the last is number 49999, and 49999 % 40 = 39
// gives group G39.
TEST(M3uPlaylist, AHundredThousandLinesReadWhole) {
    std::string text = "#EXTM3U\n";
    for (int i = 0; i < 50000; ++i) {
        text += "#EXTINF:-1 tvg-id=\"c" + std::to_string(i) + "\" group-title=\"G" +
                std::to_string(i % 40) + "\",Channel " + std::to_string(i) + "\n";
        text += "http://h.example/live/" + std::to_string(i) + ".m3u8\n";
    }
    const PlaylistReadResult r = ReadM3u(text, kBase);
    ASSERT_TRUE(r.ok());
    ASSERT_EQ(r.entries.size(), 50000u);
    EXPECT_EQ(r.entries.back().name, "Channel 49999");
    EXPECT_EQ(r.entries.back().group, "G39");
}

}  // namespace
}  // namespace tvx
