/*
 * Parses an HTTP/1.x request head from a growing receive buffer and decodes chunked bodies piece
 * by piece. ExamineRequestHead waits for the blank line, checks the request line and each header,
 * and records the framing (Content-Length or chunked), keep-alive, Expect, Range and the forwarded
 * address, rejecting ambiguous heads as Malformed. ChunkedBody::Scan keeps its position and state
 * between calls, so it can be run again as more bytes arrive until it reports Done, Malformed or
 * TooLarge.
 */
#include "server/RequestHead.h"

#include <algorithm>
#include <cctype>

namespace tvx::server {

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// RFC 9110 token characters (method and header names).
bool IsToken(std::string_view text) {
    static constexpr std::string_view kSpecials = "!#$%&'*+-.^_`|~";
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) ||
               kSpecials.find(c) != std::string_view::npos;
    });
}

// Whether `list` (a comma-separated header value) names `option`.
bool ListHas(std::string_view list, std::string_view option) {
    // Items are trimmed and compared without case, so "keep-alive, Upgrade" also names "upgrade".
    while (!list.empty()) {
        auto comma = list.find(',');
        if (EqualsNoCase(Trim(list.substr(0, comma)), option)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

RequestHead ExamineRequestHead(std::string_view data, std::size_t scanFrom) {
    RequestHead head;
    // Starting three bytes before scanFrom finds a terminator whose first bytes an earlier scan
    // already passed, as when the previous data ended in "\r\n\r". With no terminator yet, the
    // head is returned with its verdict untouched.
    std::size_t from = scanFrom > 3 ? scanFrom - 3 : 0;
    auto end = data.find("\r\n\r\n", std::min(from, data.size()));
    if (end == std::string_view::npos) return head;
    head.headSize = end + 4;
    auto malformed = [&head] {
        head.verdict = RequestHead::Verdict::Malformed;
        return head;
    };

    std::size_t pos = data.find("\r\n");  // past the request line
    std::string_view requestLine = data.substr(0, pos);
    auto sp1 = requestLine.find(' ');
    auto sp2 = requestLine.rfind(' ');
    // sp1 is the first space and sp2 the last. Equal positions mean the line has only one space,
    // as in "GET /", so there is no version.
    if (sp1 == std::string_view::npos || sp2 == sp1) return malformed();
    std::string_view method = requestLine.substr(0, sp1);
    std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = requestLine.substr(sp2 + 1);
    if (!IsToken(method) || target.empty() || target.find(' ') != std::string_view::npos ||
        (version != "HTTP/1.1" && version != "HTTP/1.0")) {
        return malformed();
    }
    bool http11 = version == "HTTP/1.1";
    bool haveHost = false;
    bool closeAsked = false;
    bool keepAliveAsked = false;
    std::string_view realIp;
    std::string_view forwarded;

    bool haveLength = false;
    std::size_t lines = 0;
    pos += 2;
    // Bounding the loop by end + 2 stops before the empty line that closes the head. Every header
    // line has its CRLF, since the terminator was found.
    while (pos < end + 2) {
        std::size_t lineEnd = data.find("\r\n", pos);
        std::string_view line = data.substr(pos, lineEnd - pos);
        if (++lines > kMaxHeaderLines) {
            head.verdict = RequestHead::Verdict::TooLarge;
            return head;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos) return malformed();
        std::string_view name = line.substr(0, colon);
        // "Content-Length : 5" would be one header to this reader and none
        // to another: a name must be a token, with nothing before the colon.
        if (!IsToken(name)) return malformed();
        std::string_view value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Length")) {
            // At most 15 digits keeps the value below 10^15, so stoull cannot overflow.
            if (value.empty() || value.size() > 15 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                return malformed();
            }
            std::uint64_t length = std::stoull(std::string(value));
            // Repeated Content-Length headers are accepted only when they agree.
            if (haveLength && length != head.contentLength) return malformed();
            haveLength = true;
            head.contentLength = length;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            // Only a single plain "chunked" is accepted; "gzip, chunked" or a second
            // Transfer-Encoding line gives BadCoding.
            if (!EqualsNoCase(value, "chunked") || head.chunked) {
                head.verdict = RequestHead::Verdict::BadCoding;
                return head;
            }
            head.chunked = true;
        } else if (EqualsNoCase(name, "Expect") && EqualsNoCase(value, "100-continue")) {
            head.expectsContinue = true;
            head.expectAt = pos;
        } else if (EqualsNoCase(name, "Host")) {
            if (haveHost) return malformed();
            haveHost = true;
        } else if (EqualsNoCase(name, "Connection")) {
            closeAsked = closeAsked || ListHas(value, "close");
            keepAliveAsked = keepAliveAsked || ListHas(value, "keep-alive");
        } else if (EqualsNoCase(name, "Range")) {
            head.range = std::string(value);
        } else if (EqualsNoCase(name, "X-Real-IP")) {
            realIp = value;
        } else if (EqualsNoCase(name, "X-Forwarded-For")) {
            // The proxy appends the address it saw: the last entry.
            auto comma = value.rfind(',');
            forwarded = Trim(comma == std::string_view::npos ? value : value.substr(comma + 1));
        }
        pos = lineEnd + 2;
    }
    // A head with both a length and chunked coding is refused rather than framed by either one.
    if (haveLength && head.chunked) return malformed();
    if (http11 && !haveHost) return malformed();
    head.method = std::string(method);
    head.target = std::string(target);
    // HTTP/1.1 stays open unless "close" is listed; HTTP/1.0 stays open only when "keep-alive" is
    // listed without "close".
    head.keepAlive = http11 ? !closeAsked : (keepAliveAsked && !closeAsked);
    // The last X-Forwarded-For entry is preferred; X-Real-IP is used only when that is absent or
    // empty.
    head.forwardedFor = std::string(!forwarded.empty() ? forwarded : realIp);
    head.verdict = RequestHead::Verdict::Complete;
    return head;
}

ChunkedBody::State ChunkedBody::Scan(std::string_view data, std::uint64_t maxDecoded,
                                     std::size_t maxLine) {
    // pos is an offset into data, so each call must pass the same buffer from its start, possibly
    // longer. Done, Malformed and TooLarge end the loop at once, so later calls return them
    // unchanged.
    while (state != State::Done && state != State::Malformed && state != State::TooLarge) {
        if (state == State::Data) {
            std::uint64_t take = std::min<std::uint64_t>(remaining, data.size() - pos);
            pos += static_cast<std::size_t>(take);
            remaining -= take;
            // Chunk bytes that have not arrived yet stay counted in remaining for the next call.
            if (remaining > 0) return state;
            state = State::DataEnd;
            continue;
        }
        if (state == State::DataEnd) {
            if (data.size() - pos < 2) return state;
            if (data.substr(pos, 2) != "\r\n") return state = State::Malformed;
            pos += 2;
            state = State::SizeLine;
            continue;
        }
        auto lineEnd = data.find("\r\n", pos);
        if (lineEnd == std::string_view::npos) {
            // An unterminated line already longer than maxLine can never become valid, so it is
            // refused without waiting for more.
            if (data.size() - pos > maxLine) state = State::TooLarge;
            return state;
        }
        std::string_view line = data.substr(pos, lineEnd - pos);
        if (line.size() > maxLine) return state = State::TooLarge;
        pos = lineEnd + 2;
        if (state == State::Trailer) {
            trailerBytes += line.size() + 2;
            if (line.empty()) {
                state = State::Done;
            } else if (trailerBytes > maxLine) {
                state = State::TooLarge;
            }
            continue;
        }
        // A size line: hex digits, then optional extensions after ';'.
        std::string_view digits = Trim(line.substr(0, line.find(';')));
        // Fifteen hex digits stay below 2^60, so size cannot overflow. Example: "1a;name=x" gives
        // the digits "1a" and a 26-byte chunk.
        if (digits.empty() || digits.size() > 15) return state = State::Malformed;
        std::uint64_t size = 0;
        for (char c : digits) {
            int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                : -1;
            if (v < 0) return state = State::Malformed;
            size = size * 16 + static_cast<std::uint64_t>(v);
        }
        if (size == 0) {
            state = State::Trailer;
            continue;
        }
        decoded += size;
        // The limit applies to the running total of all chunks, not to each chunk alone.
        if (decoded > maxDecoded) return state = State::TooLarge;
        remaining = size;
        state = State::Data;
    }
    return state;
}

}  // namespace tvx::server
