// Reading an HTTP/1.1 request before any worker sees it: where the head
// ends, how long the body is, and whether the head is acceptable (a request
// line of method, target and HTTP/1.0 or HTTP/1.1; header count; header names
// without white space before the colon; one Content-Length; no
// Content-Length with Transfer-Encoding; only the "chunked" coding; a Host
// header on HTTP/1.1), and where a chunked body ends. Pure functions and
// plain values, reentrant.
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
    // Set when Complete:
    std::string method;
    std::string target;        // as sent (percent-encoded, with any query)
    bool keepAlive = true;     // HTTP/1.1 without "Connection: close"
    std::string range;         // the Range header's value, empty without one
    std::string forwardedFor;  // the last X-Forwarded-For address, else X-Real-IP
};

// Examines `data`, the bytes received so far on a connection. `scanFrom`
// lets a caller resume the search for the blank line where it last stopped
// (pass the previous data size); the result never depends on it.
RequestHead ExamineRequestHead(std::string_view data, std::size_t scanFrom = 0);

// Follows a chunked body as its bytes arrive. Scan() resumes where the last
// call stopped, so the whole body is looked at once in total.
struct ChunkedBody {
    enum class State { SizeLine, Data, DataEnd, Trailer, Done, Malformed, TooLarge };
    State state = State::SizeLine;
    std::size_t pos = 0;          // absolute offset in the connection's data
    std::uint64_t remaining = 0;  // of the current chunk
    std::uint64_t decoded = 0;    // payload bytes so far
    std::size_t trailerBytes = 0;

    // `pos` starts at the end of the head. `data` holds everything received;
    // when Done, `pos` is the end of the body (a pipelined request may
    // follow). More than `maxDecoded` payload bytes, or framing lines longer
    // than `maxLine`, end in TooLarge.
    ChunkedBody(std::size_t bodyStart = 0) : pos(bodyStart) {}
    State Scan(std::string_view data, std::uint64_t maxDecoded, std::size_t maxLine = 8192);
};

}  // namespace tvx::server
