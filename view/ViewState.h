// ViewState: the flags and counters of the main view, in one place.
//
// Every field says which thread writes it. "UI" fields are written and read
// on the UI thread only (input handlers, commands, frame calls); the painter
// reads them there too and never writes any of them. The few fields that the
// engine's threads write are atomics.
#pragma once

#include <QString>
#include <atomic>

#include "engine/video/ScreenGeometry.h"

namespace tvx {

// Side tabs of the tabs bar, left to right.
enum class SideTab : int { None = -1, Menu = 0, Search = 1, Messenger = 2, Info = 3 };

// Caption buttons of the title bar.
enum class CaptionButton : int { None = -1, Close = 0, Maximize = 1, Minimize = 2 };

// Timers of the view (ids of its TimerTable) and their periods.
inline constexpr int kCaretTimer = 1064;      // 500 ms, text caret
inline constexpr int kIndicatorTimer = 1065;  // 100 ms, status indicator
inline constexpr int kToastTimer = 1066;      // hides the toast after 3000 ms
inline constexpr int kClockTimer = 1067;      // 1000 ms, recording clock
inline constexpr int kSnapshotTimer = 1068;   // 300 000 ms, stream thumbnail
inline constexpr int kToastMs = 3000;
inline constexpr int kCaretPeriodMs = 500;

struct ViewState {
    // ---- Written by the engine's threads (and the UI thread) -----------------

    // No picture is being presented: the window is drawn on request only.
    // Cleared by the picture layer while pictures arrive; set on pause, stop
    // and end of stream. [any thread]
    std::atomic<bool> idle{true};
    // The source has a finite duration: the control bar is 80 px tall and
    // shows the seek bar. [any thread: engine notifications and the frame]
    std::atomic<bool> seekBarShown{false};
    // The playing source has no video (or video is disabled). [any thread]
    std::atomic<bool> audioOnly{false};
    // The recording mark: 0 none, 1 or 2 while recording. [any thread]
    std::atomic<int> recordingMark{0};

    // ---- UI thread only ------------------------------------------------------

    bool sidePanelVisible = true;         // UI
    bool controlBarVisible = false;       // UI
    bool hiddenByIdleness = false;        // UI: bar and panel hidden automatically
    bool sidePanelAutoHidden = false;     // UI: hidden because the bar overlapped it
    bool controlBarNeedsPlacing = false;  // UI: next placement recomputes the bar
    bool controlBarDragged = false;       // UI: the user dragged the control bar
    bool fullScreen = false;              // UI: video covers the frame rectangle
    bool maximized = false;               // UI: the view's own maximise toggle
    bool frameMaximized = false;          // UI: from the frame's last state change; no border
    bool alwaysOnTop = false;             // UI: from the stored value, toggled by the menu
    bool menuOpen = false;                // UI: a drop-down is shown
    int hoveredMenuItem = -1;             // UI: menu bar item under the pointer
    CaptionButton captionHover = CaptionButton::None;  // UI
    bool toastVisible = false;                         // UI
    QString toastText;                                 // UI
    ScreenMode aspectMode = ScreenMode::Fit;           // UI: 0 fill, 1 fit, 2 sixteen by nine
    int pointerIdleCount = 0;                          // UI
    int recordingClockState = 0;                       // UI: 0 off, 1 dot shown, 2 dot hidden
    int recordedSeconds = 0;                           // UI
    bool streamStarted = false;                        // UI: a stream was opened since start-up
    SideTab selectedTab = SideTab::Menu;               // UI
    bool muted = false;                                // UI: the speaker shows its "off" images
    bool favourite = false;                            // UI: the shown stream is a favourite
    bool signedIn = false;                             // UI: the user record holds an account
    bool engineActive = false;  // UI: the engine is not Idle (frame notifications)
    bool ready = false;         // UI: creation finished; input is ignored before
    int listPageSize = 50;      // UI
};

}  // namespace tvx
