#include "server/FacebookVerifier.h"

#include <httplib.h>

#include <algorithm>

#include "platform/json/JsonText.h"

namespace tvx::server {

namespace {

std::string PercentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

}  // namespace

FacebookVerifier::FacebookVerifier(std::string graphUrl) {
    auto scheme = graphUrl.find("://");
    auto slash = graphUrl.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    origin_ = graphUrl.substr(0, slash);
    path_ = slash == std::string::npos ? std::string() : graphUrl.substr(slash);
    while (!path_.empty() && path_.back() == '/') path_.pop_back();
}

std::optional<std::string> FacebookVerifier::IdOf(const std::string& accessToken) const {
    if (accessToken.empty() || origin_.empty()) return std::nullopt;
    httplib::Client client(origin_);
    if (!client.is_valid()) return std::nullopt;
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    client.set_write_timeout(5, 0);
    client.set_follow_location(false);
    auto res =
        client.Get((path_ + "/me?fields=id&access_token=" + PercentEncode(accessToken)).c_str());
    if (!res || res->status != 200 || res->body.size() > 64 * 1024) return std::nullopt;
    auto answer = ParseJsonText(res->body);
    if (!answer || !answer->isObject() || !(*answer)["id"].isString()) return std::nullopt;
    std::string id = (*answer)["id"].asString();
    bool digits = !id.empty() && id.size() <= 64 &&
                  std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits) return std::nullopt;
    return id;
}

}  // namespace tvx::server
