// A small cpp-httplib client for the catalogue endpoints in tests: builds
// percent-encoded queries and parses the JSON answers.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace tvx::test {

// Percent-encodes every byte outside letters, digits, "-", ".", "_" and "~", one byte at a time,
// so each UTF-8 byte of a non-ASCII character gets its own escape: "é" (bytes 0xC3 0xA9) becomes
// "%C3%A9", and a space becomes "%20".
inline std::string UrlEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            // The high nibble comes first: byte 0x2F (47) gives hex[2] then hex[15], so "/"
            // becomes "%2F".
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

using QueryList = std::initializer_list<std::pair<std::string, std::string>>;

// Only values are encoded; keys go out as they stand. An empty list gives "", so Get then sends
// the bare path.
inline std::string Query(QueryList items) {
    std::string q;
    for (const auto& [key, value] : items) {
        q += (q.empty() ? "?" : "&") + key + "=" + UrlEncode(value);
    }
    return q;
}

inline Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    Json::Value value;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
        // A body that is not JSON comes back as a string value holding at most its first 200
        // characters, so a failing expectation shows what the server sent.
        return Json::Value("<not json: " + text.substr(0, 200) + ">");
    }
    return value;
}

class ServiceTestClient {
public:
    explicit ServiceTestClient(int port) : http_("127.0.0.1", port) {
        http_.set_read_timeout(60, 0);
        http_.set_connection_timeout(30, 0);
    }

    // GET path + query; the parsed answer (a text value describing the
    // failure when there is no answer or it is not JSON).
    Json::Value Get(const std::string& path, QueryList query = {}) {
        return GetRaw(path + Query(query));
    }
    Json::Value GetRaw(const std::string& target) {
        auto res = http_.Get(target.c_str());
        // -1 stands for no response at all (refused connection or timeout), which no HTTP status
        // can be.
        lastStatus_ = res ? res->status : -1;
        return res ? ParseJson(res->body) : Json::Value("<no answer>");
    }
    Json::Value PostForm(const std::string& path, const std::string& body) {
        auto res = http_.Post(path.c_str(), body, "application/x-www-form-urlencoded");
        lastStatus_ = res ? res->status : -1;
        // Only PostForm records the body, so LastBody reflects the most recent post even after
        // later Get calls.
        lastBody_ = res ? res->body : std::string();
        return res ? ParseJson(res->body) : Json::Value("<no answer>");
    }
    httplib::Client& Http() { return http_; }
    int LastStatus() const { return lastStatus_; }
    const std::string& LastBody() const { return lastBody_; }

private:
    httplib::Client http_;
    int lastStatus_ = 0;
    std::string lastBody_;
};

inline bool Succeeded(const Json::Value& answer) {
    // A missing "Result" or a string "1" counts as not succeeded; only the integer 1 does.
    return answer.isObject() && answer["Result"].isInt() && answer["Result"].asInt() == 1;
}
inline bool FailedWithReason(const Json::Value& answer) {
    // Needs the integer 0 together with a non-empty "Reason" string; a bare 0 without a reason is
    // neither success nor this kind of failure.
    return answer.isObject() && answer["Result"].isInt() && answer["Result"].asInt() == 0 &&
           answer["Reason"].isString() && !answer["Reason"].asString().empty();
}

}  // namespace tvx::test
