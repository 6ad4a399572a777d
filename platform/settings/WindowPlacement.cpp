#include "platform/settings/WindowPlacement.h"

#include <algorithm>
#include <cstdint>

#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"

namespace tvx {

namespace {
// Window positions beyond this are off any real desktop (X11 coordinates are
// 16-bit) and would overflow the window's edge arithmetic.
constexpr int kMaxCoordinate = 32767;
}  // namespace

WindowPlacement ApplyPlacementRule(WindowPlacement p, int w, int h) {
    // Stored numbers are unsigned 32-bit values read back as int: sum in 64
    // bits so that a negative left edge cannot wrap the sum to zero.
    const std::int64_t sum = std::int64_t{p.left} + p.top + p.width + p.height;
    if (sum == 0 || (p.width > w - 20 && p.height > h - 20)) {
        p.left = w / 6;
        p.top = h / 6;
        p.width = 2 * w / 3;
        p.height = 2 * h / 3;
    }
    // A stored size larger than the screen (or a wrapped negative one) is
    // never usable: the frame applies its minimum size to what is left.
    p.width = std::clamp(p.width, 0, std::max(w, 0));
    p.height = std::clamp(p.height, 0, std::max(h, 0));
    p.left = std::clamp(p.left, -kMaxCoordinate, kMaxCoordinate);
    p.top = std::clamp(p.top, -kMaxCoordinate, kMaxCoordinate);
    return p;
}

WindowPlacement LoadPlacement(const SettingsStore& store, int screenWidth, int screenHeight) {
    WindowPlacement p;
    p.alwaysOnTop = store.ReadNumber(settings::kAlwaysOnTop) == 1;
    p.left = static_cast<int>(store.ReadNumber(settings::kWindowLeft));
    p.width = static_cast<int>(store.ReadNumber(settings::kWindowWidth));
    p.top = static_cast<int>(store.ReadNumber(settings::kWindowTop));
    p.height = static_cast<int>(store.ReadNumber(settings::kWindowHeight));
    p.maximised = store.ReadNumber(settings::kFullScreen) == 1;
    return ApplyPlacementRule(p, screenWidth, screenHeight);
}

void SavePlacementRect(SettingsStore& store, int left, int top, int width, int height) {
    store.WriteNumber(settings::kWindowLeft, static_cast<std::uint32_t>(left));
    store.WriteNumber(settings::kWindowTop, static_cast<std::uint32_t>(top));
    store.WriteNumber(settings::kWindowWidth, static_cast<std::uint32_t>(width));
    store.WriteNumber(settings::kWindowHeight, static_cast<std::uint32_t>(height));
}

}  // namespace tvx
