#include "server/Api.h"

#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>

#include "server/LogText.h"
#include "server/SqlConnection.h"

namespace tvx::server {

Json::Value Success() {
    Json::Value v(Json::objectValue);
    v["Result"] = 1;
    return v;
}

void SendJson(httplib::Response& res, const Json::Value& answer, int status) {
    res.status = status;
    res.set_content(ToCompactJson(answer), "application/json; charset=utf-8");
}

void SendFailure(httplib::Response& res, const std::string& reason, int status) {
    Json::Value v(Json::objectValue);
    v["Result"] = 0;
    v["Reason"] = reason;
    SendJson(res, v, status);
}

httplib::Server::Handler Guard(
    std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    return [handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        try {
            handler(req, res);
        } catch (const BadRequest& e) {
            SendFailure(res, e.what());
        } catch (const SqlError& e) {
            std::fprintf(stderr, "tarvox-server: %s %s %s %s: database error: %s\n",
                         LogTime().c_str(), LogText(req.remote_addr, 64).c_str(),
                         LogText(req.method, 16).c_str(), LogText(req.path).c_str(),
                         LogText(e.what()).c_str());
            SendFailure(res, "The service is busy, please try again later.");
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tarvox-server: %s %s %s %s: %s\n", LogTime().c_str(),
                         LogText(req.remote_addr, 64).c_str(), LogText(req.method, 16).c_str(),
                         LogText(req.path).c_str(), LogText(e.what()).c_str());
            SendFailure(res, "The service could not handle the request.");
        }
    };
}

httplib::Server::HandlerWithContentReader GuardForm(
    std::size_t maxBody, std::function<void(const httplib::Request&, httplib::Response&)> handler) {
    auto guarded = Guard(std::move(handler));
    return [maxBody, guarded](const httplib::Request& req, httplib::Response& res,
                              const httplib::ContentReader& reader) {
        std::string body;
        bool tooLarge = false;
        if (req.is_multipart_form_data()) {
            SendFailure(res, "Send the form URL-encoded.", 400);
            return;
        }
        reader([&](const char* data, std::size_t length) {
            if (body.size() + length > maxBody) {
                tooLarge = true;
                return false;
            }
            body.append(data, length);
            return true;
        });
        if (tooLarge) {
            SendFailure(res, "The request is too large.", 413);
            return;
        }
        httplib::Request copy = req;
        DecodeForm(body, copy.params);
        copy.body = std::move(body);
        guarded(copy, res);
    };
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

void DecodeForm(std::string_view body, httplib::Params& params) {
    std::size_t pos = 0;
    while (pos <= body.size()) {
        auto end = body.find('&', pos);
        if (end == std::string_view::npos) end = body.size();
        std::string_view pair = body.substr(pos, end - pos);
        if (!pair.empty()) {
            auto eq = pair.find('=');
            std::string key = PercentDecode(pair.substr(0, eq), true);
            std::string value = eq == std::string_view::npos
                                    ? std::string()
                                    : PercentDecode(pair.substr(eq + 1), true);
            params.emplace(std::move(key), std::move(value));
        }
        pos = end + 1;
    }
}

bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<std::int64_t> ParseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = text[0] == '-';
    std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 18) return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::string RequestValues::Text(const char* key, std::size_t maxBytes) const {
    std::string value = req_.get_param_value(key);
    if (value.size() > maxBytes) throw BadRequest(std::string(key) + " is too long.");
    // A NUL would be cut off by one database and kept by the other.
    if (!IsValidUtf8(value) || value.find('\0') != std::string::npos) {
        throw BadRequest(std::string(key) + " is not valid text.");
    }
    return value;
}

std::string RequestValues::Required(const char* key, std::size_t maxBytes) const {
    std::string value = Text(key, maxBytes);
    if (value.empty()) throw BadRequest(std::string(key) + " is missing.");
    return value;
}

std::int64_t RequestValues::Id(const char* key) const {
    auto value = ParseInteger(req_.get_param_value(key));
    if (!value) throw BadRequest(std::string(key) + " is missing or not a number.");
    return *value;
}

}  // namespace tvx::server
