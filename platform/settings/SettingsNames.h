// Names of the values kept in the settings store, with their kinds. Every
// value reads as its default (number 0, empty text) when absent.
#pragma once

namespace tvx::settings {

// Numbers.
inline constexpr char kAlwaysOnTop[] = "AlwaysOnTop";  // 1: frame stays on top
inline constexpr char kWindowLeft[] = "WLeft";
inline constexpr char kWindowTop[] = "WTop";
inline constexpr char kWindowWidth[] = "WWidth";
inline constexpr char kWindowHeight[] = "WHeight";
inline constexpr char kFullScreen[] = "fullScreen";                // 1: maximised at exit
inline constexpr char kThemeColorId[] = "ThemeColorID";            // 0 blue, 1 dark
inline constexpr char kThemeBackgroundId[] = "ThemeBackgroundID";  // 0, 1, 2 custom

// Texts.
inline constexpr char kConfig[] = "config";          // cached service configuration
inline constexpr char kPreference[] = "preference";  // preference record, JSON
inline constexpr char kBlocks[] = "blocks";          // block lists, JSON
inline constexpr char kFacebookId[] = "facebook_id";
inline constexpr char kUserName[] = "user_name";
inline constexpr char kEmail[] = "email";
inline constexpr char kPass[] = "pass";          // secret: see SecretStore
inline constexpr char kVolume[] = "Volume";      // the player's level 0-100, "<n> muted"
inline constexpr char kOpenLink[] = "OpenLink";  // last link of the open-link dialog

}  // namespace tvx::settings
