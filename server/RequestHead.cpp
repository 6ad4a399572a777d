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

}  // namespace

RequestHead ExamineRequestHead(std::string_view data, std::size_t scanFrom) {
    RequestHead head;
    std::size_t from = scanFrom > 3 ? scanFrom - 3 : 0;
    auto end = data.find("\r\n\r\n", std::min(from, data.size()));
    if (end == std::string_view::npos) return head;
    head.headSize = end + 4;

    bool haveLength = false;
    std::size_t lines = 0;
    std::size_t pos = data.find("\r\n");  // past the request line
    if (pos == 0) {
        head.verdict = RequestHead::Verdict::Malformed;
        return head;
    }
    pos += 2;
    while (pos < end + 2) {
        std::size_t lineEnd = data.find("\r\n", pos);
        std::string_view line = data.substr(pos, lineEnd - pos);
        if (++lines > kMaxHeaderLines) {
            head.verdict = RequestHead::Verdict::TooLarge;
            return head;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            head.verdict = RequestHead::Verdict::Malformed;
            return head;
        }
        std::string_view name = line.substr(0, colon);
        std::string_view value = Trim(line.substr(colon + 1));
        if (EqualsNoCase(name, "Content-Length")) {
            if (value.empty() || value.size() > 15 ||
                !std::all_of(value.begin(), value.end(),
                             [](char c) { return c >= '0' && c <= '9'; })) {
                head.verdict = RequestHead::Verdict::Malformed;
                return head;
            }
            std::uint64_t length = std::stoull(std::string(value));
            if (haveLength && length != head.contentLength) {
                head.verdict = RequestHead::Verdict::Malformed;
                return head;
            }
            haveLength = true;
            head.contentLength = length;
        } else if (EqualsNoCase(name, "Transfer-Encoding")) {
            if (!EqualsNoCase(value, "chunked") || head.chunked) {
                head.verdict = RequestHead::Verdict::BadCoding;
                return head;
            }
            head.chunked = true;
        } else if (EqualsNoCase(name, "Expect") && EqualsNoCase(value, "100-continue")) {
            head.expectsContinue = true;
            head.expectAt = pos;
        }
        pos = lineEnd + 2;
    }
    if (haveLength && head.chunked) {
        head.verdict = RequestHead::Verdict::Malformed;
        return head;
    }
    head.verdict = RequestHead::Verdict::Complete;
    return head;
}

}  // namespace tvx::server
