// Screen modes and the picture rectangle of each mode. Pure functions: no
// state, callable from any thread.
#pragma once

#include <QString>

namespace tvx {

// An integer rectangle: left/top inclusive, right/bottom exclusive.
struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return width() <= 0 || height() <= 0; }
    bool operator==(const PixelRect&) const = default;
};

// The screen mode kept by the view. Every play request sets Fit.
enum class ScreenMode : int {
    Cover = 0,  // "Full Screen": fills the area, cut equally on both sides
    Fit = 1,    // "Fit Screen": contain, centred with bars
    Wide = 2,   // "Wide Screen": contain at 16:9 whatever the picture's ratio
};

// Where a picture of pictureWidth x pictureHeight goes inside `area` in
// `mode`. Cover may return a rectangle larger than the area (the caller clips
// to the area). A degenerate area or picture gives an empty rectangle.
PixelRect ComputePictureRect(ScreenMode mode, const PixelRect& area, int pictureWidth,
                             int pictureHeight);

// The screen-mode button: (mode + 1) modulo 3.
ScreenMode NextScreenMode(ScreenMode mode);

// Menu text of `item`: with the check mark when it is the chosen mode
// ("    Fit Screen                         ✓"), without otherwise
// ("    Fit Screen").
QString ScreenModeMenuText(ScreenMode item, ScreenMode chosen);

// The notice shown over the picture when the mode changes: "Full Screen",
// "Fit Screen" or "Wide Screen".
QString ScreenModeName(ScreenMode mode);

}  // namespace tvx
