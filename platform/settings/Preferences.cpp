/*
 * Reads and writes the preference record as JSON. Loading overwrites only fields whose members
 * have a usable type, so callers start from DefaultPreferences() and keep defaults for anything
 * missing. Saving writes flags as 1 or 0.
 */
#include "platform/settings/Preferences.h"

#include <json/json.h>

#include <memory>

#include "platform/Folders.h"
#include "platform/json/JsonText.h"

namespace tvx {
namespace {

// A boolean is taken as is, and an integer is true unless it is 0; one too big for int64 counts as
// true. Any other type leaves field unchanged.
void ReadFlag(const Json::Value& object, const char* key, bool& field) {
    const Json::Value& v = object[key];
    if (v.isBool())
        field = v.asBool();
    else if (v.isIntegral())  // any integral number, of any size
        field = !(v.isInt64() && v.asInt64() == 0);
}

}  // namespace

std::string DefaultRecordFolder() {
    return DataFolder().toStdString();
}

PreferenceRecord DefaultPreferences() {
    PreferenceRecord record;
    record.outputDir = DefaultRecordFolder();
    return record;
}

bool LoadPreferences(const std::string& text, PreferenceRecord& record) {
    const std::optional<Json::Value> parsed = ParseJsonText(text);
    // On unparsable or non-object text the record is left untouched.
    if (!parsed || !parsed->isObject()) return false;
    const Json::Value& root = *parsed;
    ReadFlag(root, "auto_login", record.autoLogin);
    ReadFlag(root, "disable_video", record.disableVideo);
    ReadFlag(root, "use_hardware", record.useHardware);
    const Json::Value& timeout = root["timeout"];
    // Only values that fit an int are taken.
    if (timeout.isInt()) record.timeout = timeout.asInt();
    if (root["output_dir"].isString()) record.outputDir = root["output_dir"].asString();
    if (root["record_format"].isString()) record.recordFormat = root["record_format"].asString();
    return true;
}

std::string SavePreferences(const PreferenceRecord& record) {
    Json::Value root(Json::objectValue);
    root["auto_login"] = record.autoLogin ? 1 : 0;
    root["disable_video"] = record.disableVideo ? 1 : 0;
    root["timeout"] = record.timeout;
    root["use_hardware"] = record.useHardware ? 1 : 0;
    root["output_dir"] = record.outputDir;
    root["record_format"] = record.recordFormat;
    return ToCompactJson(root) + "\n";
}

}  // namespace tvx
