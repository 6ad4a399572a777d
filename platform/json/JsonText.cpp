/*
 * Wraps JsonCpp for parsing text into an optional Json::Value, for writing a value as one-line
 * JSON, and for reading object members or scalars with fallbacks instead of exceptions.
 */
#include "platform/json/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>

namespace tvx {

std::optional<Json::Value> ParseJsonText(std::string_view text) {
    Json::CharReaderBuilder builder;
    // Comments in the input are accepted but discarded; nesting deeper than 200 levels fails the
    // parse.
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["stackLimit"] = 200;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors))
            return std::nullopt;
    } catch (const std::exception&) {  // e.g. nesting deeper than the reader's stack limit
        return std::nullopt;
    }
    return root;
}

std::string ToCompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

std::string JsonText(const Json::Value& object, const char* key, const std::string& fallback) {
    if (!object.isObject()) return fallback;
    // find takes begin and end pointers, so `key` must be NUL-terminated. A missing member gives
    // nullptr and leaves the object unchanged.
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    // Only strings are read; a number or boolean at the key gives the fallback.
    if (member == nullptr || !member->isString()) return fallback;
    return member->asString();
}

std::string JsonScalarText(const Json::Value& object, const char* key,
                           const std::string& fallback) {
    if (!object.isObject()) return fallback;
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (member == nullptr) return fallback;
    if (member->isString()) return member->asString();
    // Booleans give the fallback, just as arrays, objects and null do.
    if (member->isBool()) return fallback;
    // Signed is tried before unsigned, so any value that fits int64 prints with its sign, and only
    // larger unsigned values reach the next branch.
    if (member->isInt64()) return std::to_string(member->asInt64());
    if (member->isUInt64()) return std::to_string(member->asUInt64());
    if (member->isDouble()) {
        std::ostringstream out;
        // Default stream formatting keeps six significant digits: 3.14159265 gives "3.14159" and
        // 1e20 gives "1e+20".
        out << member->asDouble();
        return out.str();
    }
    return fallback;
}

std::string JsonAnyText(const Json::Value& object, const char* key, const std::string& fallback) {
    if (!object.isObject()) return fallback;
    const Json::Value* member = object.find(key, key + std::char_traits<char>::length(key));
    if (member == nullptr) return fallback;
    if (member->isString()) return member->asString();
    // Null gives empty text, not the fallback; the fallback covers only a non-object or a missing
    // key.
    if (member->isNull()) return {};
    if (member->isObject() || member->isArray()) return ToCompactJson(*member);
    return member->asString();  // numbers and booleans as text
}

std::optional<std::int64_t> JsonInteger(const Json::Value& value) {
    switch (value.type()) {
        case Json::nullValue:
            return 0;
        case Json::intValue:
            return value.asInt64();
        case Json::uintValue:
            // Unsigned values above INT64_MAX are clamped to INT64_MAX.
            return value.asUInt64() >
                           static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                       ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(value.asUInt64());
        case Json::realValue: {
            double d = value.asDouble();
            if (std::isnan(d)) return 0;
            // 9.2e18 lies just below 2^63 (about 9.223e18), so every double that reaches the cast
            // fits int64. The cast truncates toward zero: -2.7 gives -2.
            if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
            if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
            return static_cast<std::int64_t>(d);
        }
        case Json::booleanValue:
            return value.asBool() ? 1 : 0;
        // Strings, arrays and objects are not numbers and give nullopt.
        default:
            return std::nullopt;
    }
}

bool IsJsonInteger(const Json::Value& value) {
    // Only the two integer types count, so 3.0 parsed as a real is not an integer here, although
    // JsonInteger converts it.
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

}  // namespace tvx
