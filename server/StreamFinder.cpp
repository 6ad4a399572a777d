#include "server/StreamFinder.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace tvx::server {

namespace {

constexpr std::array<std::string_view, 11> kStreamSchemes = {
    "rtmp", "rtmps", "rtmpe", "rtmpt", "rtsp", "rtsps", "mms", "mmsh", "srt", "udp", "rtp"};
constexpr std::array<std::string_view, 17> kMediaExtensions = {
    ".m3u8", ".m3u", ".mpd", ".f4m", ".flv", ".mp4", ".m4v", ".ts", ".mkv",
    ".webm", ".mov", ".avi", ".wmv", ".asf", ".mp3", ".aac", ".ogg"};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (auto pos = text.find(from); pos != std::string::npos;
         pos = text.find(from, pos + to.size())) {
        text.replace(pos, from.size(), to);
    }
}

bool IsAddressChar(char c) {
    auto u = static_cast<unsigned char>(c);
    return u > ' ' && u != 0x7F && c != '"' && c != '\'' && c != '<' && c != '>' && c != '`' &&
           c != '\\' && c != '(' && c != ')' && c != '{' && c != '}' && c != '|' && c != '^';
}

bool IsSchemeChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

bool HasMediaExtension(std::string_view address) {
    auto end = address.find_first_of("?#");
    std::string path = Lower(address.substr(0, end));
    return std::any_of(kMediaExtensions.begin(), kMediaExtensions.end(), [&](std::string_view ext) {
        return path.size() > ext.size() &&
               path.compare(path.size() - ext.size(), ext.size(), ext) == 0;
    });
}

bool IsStreamAddress(std::string_view scheme, std::string_view address) {
    std::string s = Lower(scheme);
    if (std::find(kStreamSchemes.begin(), kStreamSchemes.end(), s) != kStreamSchemes.end()) {
        return true;
    }
    return (s == "http" || s == "https") && HasMediaExtension(address);
}

std::string TrimTrailing(std::string address) {
    while (!address.empty() &&
           std::string_view(".,;:!?").find(address.back()) != std::string_view::npos) {
        address.pop_back();
    }
    return address;
}

std::string Normalise(std::string_view content) {
    std::string text(content);
    ReplaceAll(text, "\\/", "/");
    ReplaceAll(text, "\\u0026", "&");
    ReplaceAll(text, "\\u002F", "/");
    ReplaceAll(text, "\\u002f", "/");
    ReplaceAll(text, "&amp;", "&");
    return text;
}

std::optional<std::string> FindAbsolute(const std::string& text) {
    for (auto pos = text.find("://"); pos != std::string::npos; pos = text.find("://", pos + 3)) {
        std::size_t start = pos;
        while (start > 0 && IsSchemeChar(text[start - 1])) --start;
        if (start == pos || !std::isalpha(static_cast<unsigned char>(text[start]))) continue;
        std::size_t end = pos + 3;
        while (end < text.size() && IsAddressChar(text[end])) ++end;
        if (end == pos + 3) continue;
        std::string address = TrimTrailing(text.substr(start, end - start));
        if (IsStreamAddress(std::string_view(text).substr(start, pos - start), address)) {
            return address;
        }
    }
    return std::nullopt;
}

std::optional<std::string> FindRelative(const std::string& text, std::string_view pageUrl) {
    if (pageUrl.find("://") == std::string_view::npos) return std::nullopt;
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        char quote = text[pos];
        if (quote != '"' && quote != '\'') continue;
        auto close = text.find(quote, pos + 1);
        if (close == std::string::npos) break;
        std::string_view inside = std::string_view(text).substr(pos + 1, close - pos - 1);
        bool plain = !inside.empty() && inside.size() < 2048 &&
                     std::all_of(inside.begin(), inside.end(), IsAddressChar) &&
                     inside.find("://") == std::string_view::npos;
        if (plain && HasMediaExtension(inside)) return ResolveAddress(pageUrl, inside);
        pos = close;
    }
    return std::nullopt;
}

}  // namespace

std::string ResolveAddress(std::string_view base, std::string_view ref) {
    if (ref.find("://") != std::string_view::npos) return std::string(ref);
    auto schemeEnd = base.find("://");
    if (schemeEnd == std::string_view::npos) return std::string(ref);
    std::string_view scheme = base.substr(0, schemeEnd);
    if (ref.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(ref);
    auto authorityEnd = base.find_first_of("/?#", schemeEnd + 3);
    std::string_view origin = base.substr(0, authorityEnd);
    if (!ref.empty() && ref.front() == '/') return std::string(origin) + std::string(ref);
    std::string_view path =
        authorityEnd == std::string_view::npos ? std::string_view("/") : base.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#"));
    auto slash = path.rfind('/');
    std::string dir =
        slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    return std::string(origin) + dir + std::string(ref);
}

std::string DecrypterPageUrl(std::string_view link) {
    constexpr std::string_view marker = "decryptUrl=";
    auto at = link.find(marker);
    if (at != std::string_view::npos) {
        auto start = at + marker.size();
        auto end = link.find(' ', start);
        return std::string(link.substr(start, end == std::string_view::npos ? end : end - start));
    }
    auto space = link.find(' ');
    if (space == std::string_view::npos || space == 0) return std::string(link);
    return std::string(link.substr(0, space));
}

std::optional<std::string> FindStreamAddress(std::string_view content, std::string_view pageUrl) {
    std::string text = Normalise(content);
    if (auto absolute = FindAbsolute(text)) return absolute;
    return FindRelative(text, pageUrl);
}

}  // namespace tvx::server
