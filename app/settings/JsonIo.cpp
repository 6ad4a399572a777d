/*
 * Reads and writes JSON through jsoncpp builders: lenient parsing into a scratch value, and
 * compact writing without indentation, with UTF-8 kept unescaped.
 */
#include "app/settings/JsonIo.h"

#include <json/json.h>

#include <memory>

namespace tvx {

bool ParseJson(std::string_view text, Json::Value& out) {
    Json::CharReaderBuilder builder;
    builder["allowComments"] = true;
    builder["collectComments"] = false;
    builder["stackLimit"] = 200;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    // Parsing into a local first keeps `out` unchanged on failure; the error text is discarded.
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
    out = std::move(parsed);
    return true;
}

std::string WriteCompactJson(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

}  // namespace tvx
