// jsoncpp in the settings' dialect: lenient reading (comments allowed) and
// compact writing (no spaces, members in name order). Any thread.
#pragma once

#include <json/value.h>

#include <string>
#include <string_view>

namespace tvx {

// False (and `out` unchanged) when `text` is not JSON.
bool ParseJson(std::string_view text, Json::Value& out);
std::string WriteCompactJson(const Json::Value& value);

}  // namespace tvx
