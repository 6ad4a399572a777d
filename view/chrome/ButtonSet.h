// ButtonSet: the 20 image buttons of the main view, their numbers, kinds and
// places, and the rules that pick each button's image for its state (normal,
// hover, pressed) from what the view shows (paused, recording, finite
// duration, muted, screen mode, theme, favourite, selected side tab).
//
// UI thread only.
#pragma once

#include <QString>
#include <array>
#include <vector>

#include "engine/video/ScreenGeometry.h"
#include "view/ViewState.h"
#include "view/chrome/ImageButton.h"

namespace tvx {

class ViewAssets;
class ViewLayout;

// Button numbers (also the click command numbers of the view).
namespace button {
inline constexpr int kPlayPause = 0;
inline constexpr int kStop = 2;
inline constexpr int kRecord = 3;
inline constexpr int kPrevious = 4;
inline constexpr int kNext = 5;
inline constexpr int kFullScreen = 6;
inline constexpr int kFacebook = 9;
inline constexpr int kEmail = 10;
inline constexpr int kOpenLink = 11;
inline constexpr int kSpeaker = 13;
inline constexpr int kMessengerTab = 14;
inline constexpr int kFavourite = 15;
inline constexpr int kOpenFile = 20;
inline constexpr int kMenuTab = 22;
inline constexpr int kInfoTab = 23;
inline constexpr int kForward = 24;
inline constexpr int kRewind = 25;
inline constexpr int kSend = 26;
inline constexpr int kScreenMode = 27;
inline constexpr int kSearchTab = 28;
}  // namespace button

// What the image rules look at.
struct ButtonLook {
    bool playing = false;         // play/pause shows "btn_pause"
    bool recording = false;       // record shows "btn_recording_normal"
    bool finiteDuration = false;  // rewind/forward answer; previous/next do not
    bool muted = false;
    ScreenMode aspect = ScreenMode::Fit;
    bool favourite = false;
    SideTab selectedTab = SideTab::Menu;
    bool conversationOpen = false;  // the send button shows on the messenger tab
};

enum class ButtonImageState { Normal, Hover, Pressed };

class ButtonSet {
public:
    ButtonSet();

    // The 20 buttons in drawing order of the table (play/pause first).
    std::vector<ImageButton>& All() { return buttons_; }
    const std::vector<ImageButton>& All() const { return buttons_; }
    ImageButton* Find(int id);
    const ImageButton* Find(int id) const;

    // The side tab button of `tab` (null for None), and the tab of a button
    // number (None when it is not a side tab).
    static int SideTabButton(SideTab tab);
    static SideTab TabOfButton(int id);

    // The image name of button `id` in `state` (empty: the button keeps its
    // current image, e.g. previous/next hover with a finite duration).
    static QString ImageName(int id, ButtonImageState state, const ButtonLook& look,
                             const ViewAssets& assets);

    // Gives every button its normal image for `look` (the selected side tab
    // shows its "_active" image as current, with the selected look).
    void ApplyLook(const ButtonLook& look, const ViewAssets& assets);
    // Sets button `id`'s current image to its `state` image (no change when
    // the rule gives none).
    void ShowState(int id, ButtonImageState state, const ButtonLook& look,
                   const ViewAssets& assets);

    // Rectangles from the layout.
    void Place(const ViewLayout& layout);

private:
    std::vector<ImageButton> buttons_;
};

}  // namespace tvx
