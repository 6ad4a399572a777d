// Reading and writing JSON texts the way the whole program does: reading
// allows comments and is otherwise standard (and never throws); writing is
// compact (no spaces, members in name order, UTF-8 kept as is). Any thread.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tvx {

// The parsed document, or nothing when the text is not JSON.
std::optional<Json::Value> ParseJsonText(std::string_view text);
// One-line compact text.
std::string ToCompactJson(const Json::Value& value);

// A member of `object` as text. Three rules, named by what they coerce; each
// gives `fallback` when `object` is not an object or has no such member:
//  - JsonText: texts only; every other type gives `fallback`.
//  - JsonScalarText: texts, and numbers in decimal form (integers exactly,
//    fractions with six significant digits); booleans, null, arrays and
//    objects give `fallback`. The messaging protocol's rule.
//  - JsonAnyText: texts; numbers and booleans as jsoncpp writes them as text
//    ("true", "7", fractions with 17 significant digits); null as ""; arrays
//    and objects as compact JSON. The service configuration's rule.
std::string JsonText(const Json::Value& object, const char* key, const std::string& fallback = {});
std::string JsonScalarText(const Json::Value& object, const char* key,
                           const std::string& fallback = {});
std::string JsonAnyText(const Json::Value& object, const char* key,
                        const std::string& fallback = {});
// The integer value of a number, boolean or null (0); nothing for texts,
// arrays and objects. Doubles are truncated (and clamped to 64 bits).
std::optional<std::int64_t> JsonInteger(const Json::Value& value);
// True for values written as JSON integers (not texts, not fractions).
bool IsJsonInteger(const Json::Value& value);

}  // namespace tvx
