/*
 * Places a picture inside a drawing area for each screen mode, and gives the mode cycle and its
 * texts. ComputePictureRect rejects degenerate input, then either grows the area on one axis to
 * the picture's ratio (Cover) or insets it equally to a ratio (Contain): the picture's own ratio
 * for Fit, 16:9 for Wide.
 */
#include "engine/video/ScreenGeometry.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace tvx {

namespace {

// The 64-bit products keep aw * h from overflowing int. Example: area 1920x800 and picture
// 1920x1080 give neededHeight 1080, so half = 140 and the rectangle runs from top -140 to bottom
// 940. Integer division drops a pixel when the difference is odd.
PixelRect Cover(const PixelRect& a, std::int64_t w, std::int64_t h) {
    const std::int64_t aw = a.width();
    const std::int64_t ah = a.height();
    PixelRect r = a;
    const std::int64_t neededHeight = aw * h / w;
    if (ah < neededHeight) {
        const int half = static_cast<int>((neededHeight - ah) / 2);
        r.top = a.top - half;
        r.bottom = a.bottom + half;
    } else {
        const std::int64_t neededWidth = ah * w / h;
        const int half = static_cast<int>((neededWidth - aw) / 2);
        r.left = a.left - half;
        r.right = a.right + half;
    }
    return r;
}

// If the area is taller than the ratio needs, top and bottom are inset; otherwise left and right
// are. Example: area 1920x1200 at 16:9 needs a height of 1080, so the inset is 60 and the picture
// spans rows 60 to 1140.
PixelRect Contain(const PixelRect& a, double ratio) {
    const double aw = a.width();
    const double ah = a.height();
    PixelRect r = a;
    if (ah >= aw / ratio) {
        const int inset = static_cast<int>(std::lround(std::fabs(aw / ratio - ah) / 2.0));
        r.top += inset;
        r.bottom -= inset;
    } else {
        const int inset = static_cast<int>(std::lround(std::fabs(ah * ratio - aw) / 2.0));
        r.left += inset;
        r.right -= inset;
    }
    return r;
}

}  // namespace

PixelRect ComputePictureRect(ScreenMode mode, const PixelRect& area, int pictureWidth,
                             int pictureHeight) {
    // Besides giving an empty rectangle, this guard keeps Cover and Contain from dividing by a
    // zero picture size.
    if (area.empty() || pictureWidth <= 0 || pictureHeight <= 0) return {};
    switch (mode) {
        case ScreenMode::Cover:
            return Cover(area, pictureWidth, pictureHeight);
        case ScreenMode::Wide:
            return Contain(area, 16.0 / 9.0);
        case ScreenMode::Fit:
        // Any value outside the three modes is placed as Fit.
        default:
            return Contain(area, static_cast<double>(pictureWidth) / pictureHeight);
    }
}

ScreenMode NextScreenMode(ScreenMode mode) {
    // The order is Cover (0), Fit (1), Wide (2), then back to Cover.
    return static_cast<ScreenMode>((static_cast<int>(mode) + 1) % 3);
}

QString ScreenModeMenuText(ScreenMode item, ScreenMode chosen) {
    const bool checked = item == chosen;
    switch (item) {
        case ScreenMode::Cover:
            return checked ? QStringLiteral("    Full Screen                        \u2713")
                           : QStringLiteral("    Full Screen");
        case ScreenMode::Wide:
            return checked ? QStringLiteral("    Wide Screen                     \u2713")
                           : QStringLiteral("    Wide Screen");
        case ScreenMode::Fit:
        default:
            return checked ? QStringLiteral("    Fit Screen                         \u2713")
                           : QStringLiteral("    Fit Screen");
    }
}

QString ScreenModeName(ScreenMode mode) {
    switch (mode) {
        case ScreenMode::Cover:
            return QStringLiteral("Full Screen");
        case ScreenMode::Wide:
            return QStringLiteral("Wide Screen");
        case ScreenMode::Fit:
        default:
            return QStringLiteral("Fit Screen");
    }
}

}  // namespace tvx
