// PreferencesApply: the view's side of the Preferences dialog.
//
// 1057 WM_PREFERENCES_RESULT (lParam: const char* to the JSON text of the
// preference record, UTF-8): a text that parses is stored as "preference"
// and read into the view's record (each missing key takes its default; the
// folder and the container default to their current values); the record
// folder list takes the folder and reloads; the engine takes video on/off
// and the connection time-out; the window repaints. A text that does not
// parse changes nothing.
//
// UI thread only. The view owns it.
#pragma once

#include <string>

#include "platform/Messages.h"
#include "platform/settings/Preferences.h"

class CChildView;

namespace tvx {

class PreferencesApply : public MessageTarget {
public:
    explicit PreferencesApply(CChildView& view) : view_(view) {}

    // Returns false when `json` did not parse (nothing changed).
    bool Apply(const std::string& json);

    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

private:
    CChildView& view_;
};

}  // namespace tvx
