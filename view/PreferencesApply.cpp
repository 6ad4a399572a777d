/*
 * Parses a preference text over a default record, stores the text and hands the record to the
 * view. SetPreferences then passes each value to the playback side and the engine, reloads the
 * recordings list and repaints.
 */
#include "view/PreferencesApply.h"

#include "engine/VideoEngine.h"
#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "view/ChildView.h"

namespace tvx {

bool PreferencesApply::Apply(const std::string& json) {
    // Seeding the record with the current folder and format keeps them when the text lacks those
    // keys.
    PreferenceRecord record = DefaultPreferences();
    record.outputDir = view_.Preferences().outputDir;
    record.recordFormat = view_.Preferences().recordFormat;
    if (!LoadPreferences(json, record)) return false;
    // The text is written only after it parsed, so a text that fails never reaches the settings.
    view_.Settings().WriteText(settings::kPreference, json);
    view_.SetPreferences(record);
    return true;
}

LRESULT PreferencesApply::HandleMessage(unsigned msg, WPARAM, LPARAM lParam) {
    if (msg != WM_PREFERENCES_RESULT || !lParam) return 0;
    return Apply(ParamPointer<char>(lParam)) ? 1 : 0;
}

}  // namespace tvx

// The view's record, its playback side and the engine take the preferences.
void CChildView::SetPreferences(const tvx::PreferenceRecord& record) {
    prefs_ = record;
    playback_.SetRecordDirectory(prefs_.outputDir);
    playback_.SetRecordFormat(prefs_.recordFormat);
    playback_.SetVideoDisabled(prefs_.disableVideo);
    playback_.SetHardwareRequested(prefs_.useHardware);
    if (tvx::VideoEngine* engine = opens_.Engine()) engine->SetConnectTimeout(prefs_.timeout);
    RefreshRecordingsList();  // takes a changed folder, reloads in any case
    RequestRedraw();
}
