// The decrypter's search: finds a playable stream address in the content of
// a web page the client fetched (stage 1) and posted back (stage 2).
//
// Absolute addresses are tried first, in page order: any address with a
// streaming scheme (rtmp, rtmps, rtmpe, rtmpt, rtsp, rtsps, mms, mmsh, srt,
// udp, rtp) and http(s) addresses whose path ends in a media extension
// (.m3u8, .mpd, .flv, .mp4, .ts, .mkv, ...). JavaScript escapes ("\/",
// "\u0026") and "&amp;" are undone first. When there is none, quoted
// relative paths with a media extension are resolved against the page
// address. Pure functions, reentrant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tvx::server {

std::optional<std::string> FindStreamAddress(std::string_view content, std::string_view pageUrl);

// The page address of a decrypter link: its "decryptUrl=" value when it has
// one, else the text before the first space.
std::string DecrypterPageUrl(std::string_view link);

// Resolves `ref` (absolute, "//host/...", "/path" or "relative") against `base`.
std::string ResolveAddress(std::string_view base, std::string_view ref);

}  // namespace tvx::server
