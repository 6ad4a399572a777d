// Shared pieces of the HTTP endpoints: the answer envelope, reading request
// values with limits, and the guard that turns every failure into an
// envelope with a reason.
//
// Every answer is a compact JSON object with "Result" (1 success, 0 failure)
// and, on failure, "Reason". Handlers throw BadRequest for input they refuse;
// Guard() catches it (and anything else) so no request can end the server.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/json/JsonText.h"

namespace tvx::server {

class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Value limits (bytes of UTF-8).
inline constexpr std::size_t kMaxShortText = 256;     // ids, tokens, codes, languages
inline constexpr std::size_t kMaxLongText = 4096;     // names, links, descriptions
inline constexpr std::size_t kMaxCommentText = 2000;  // comments, report reasons

Json::Value Success();
void SendJson(httplib::Response& res, const Json::Value& answer, int status = 200);
void SendFailure(httplib::Response& res, const std::string& reason, int status = 200);

// Runs `handler`, answering any exception with a failure envelope.
httplib::Server::Handler Guard(
    std::function<void(const httplib::Request&, httplib::Response&)> handler);

// A route's handler: `fn(ctx, req, res)` under Guard(). `ctx` must outlive
// the server (the routes keep a reference).
template <typename Context>
httplib::Server::Handler Route(Context& ctx,
                               void (*fn)(Context&, const httplib::Request&, httplib::Response&)) {
    return Guard(
        [&ctx, fn](const httplib::Request& req, httplib::Response& res) { fn(ctx, req, res); });
}

// POST endpoints whose form body may exceed the library's own small limit
// for form bodies: reads at most `maxBody` bytes itself (larger bodies are
// answered with a failure, status 413), decodes the form values into the
// request's params and then runs `handler` under Guard().
httplib::Server::HandlerWithContentReader GuardForm(
    std::size_t maxBody, std::function<void(const httplib::Request&, httplib::Response&)> handler);

// Decodes an application/x-www-form-urlencoded text ("+" is a space).
void DecodeForm(std::string_view body, httplib::Params& params);
std::string PercentDecode(std::string_view text, bool plusIsSpace);

bool IsValidUtf8(std::string_view text);

// Reads query (or form) values of one request.
class RequestValues {
public:
    explicit RequestValues(const httplib::Request& req) : req_(req) {}
    // The value of `key` ("" when absent); BadRequest when longer than
    // maxBytes, not UTF-8 or holding a NUL. `label` names the value in the reason.
    std::string Text(const char* key, std::size_t maxBytes = kMaxShortText) const;
    // A required non-empty value.
    std::string Required(const char* key, std::size_t maxBytes = kMaxShortText) const;
    // A required decimal id (optionally negative); BadRequest otherwise.
    std::int64_t Id(const char* key) const;
    bool Has(const char* key) const { return req_.has_param(key); }

private:
    const httplib::Request& req_;
};

// Parses a decimal integer (optional leading '-'); nothing when not one or out of range.
std::optional<std::int64_t> ParseInteger(std::string_view text);

}  // namespace tvx::server
