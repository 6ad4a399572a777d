// The frame's stored placement and the rule that replaces unusable values.
// UI thread (it goes through the settings store).
#pragma once

namespace tvx {

class SettingsStore;

struct WindowPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximised = false;    // "fullScreen"
    bool alwaysOnTop = false;  // "AlwaysOnTop" == 1
};

// When left + width + top + height is 0, or when the width is above
// screenWidth - 20 and the height above screenHeight - 20, the placement
// becomes a third-sized margin around two thirds of the screen. Then the
// size is clamped to the screen's (0 .. screen size) and the position to
// -32767 .. 32767.
WindowPlacement ApplyPlacementRule(WindowPlacement placement, int screenWidth, int screenHeight);

// Reads "WLeft", "WTop", "WWidth", "WHeight", "fullScreen", "AlwaysOnTop" and
// applies the rule.
WindowPlacement LoadPlacement(const SettingsStore& store, int screenWidth, int screenHeight);

// Writes "WLeft", "WTop", "WWidth", "WHeight" (the Exit command and the close
// button).
void SavePlacementRect(SettingsStore& store, int left, int top, int width, int height);

}  // namespace tvx
