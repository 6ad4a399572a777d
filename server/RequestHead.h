// Reading the head of an HTTP/1.1 request before any worker sees it: where
// the head ends, how long the body is, and whether the head is acceptable
// (header count, one Content-Length, no Content-Length with
// Transfer-Encoding, only the "chunked" coding). Pure functions, reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvx::server {

// Most header lines one request may carry.
inline constexpr std::size_t kMaxHeaderLines = 100;

struct RequestHead {
    enum class Verdict {
        Incomplete,  // no blank line yet
        Complete,    // headSize and the body fields are set
        Malformed,   // 400
        TooLarge,    // 431: too many header lines
        BadCoding,   // 501: a transfer coding other than chunked
    };
    Verdict verdict = Verdict::Incomplete;
    std::size_t headSize = 0;         // bytes up to and including the blank line
    std::uint64_t contentLength = 0;  // 0 without a body
    bool chunked = false;             // the body length is not known in advance
    bool expectsContinue = false;     // "Expect: 100-continue"
    std::size_t expectAt = 0;         // offset of the "Expect" header's name
};

// Examines `data`, the bytes received so far on a connection. `scanFrom`
// lets a caller resume the search for the blank line where it last stopped
// (pass the previous data size); the result never depends on it.
RequestHead ExamineRequestHead(std::string_view data, std::size_t scanFrom = 0);

}  // namespace tvx::server
