/*
 * Builds the view's image buttons from a fixed table and picks their images. ImageName derives an
 * image name from the button number, a state suffix and the ButtonLook. ApplyLook gives every
 * button its normal image and visibility and marks the selected side tab. ShowState swaps a single
 * button to its hover or pressed image, and Place copies rectangles from the layout without regard
 * to the look.
 */
#include "view/chrome/ButtonSet.h"

#include "assets/ViewAssets.h"
#include "view/chrome/ViewLayout.h"

namespace tvx {

using namespace button;

namespace {

struct ButtonRow {
    int id;
    ButtonKind kind;
};

// Table order becomes the order of All(), and so the drawing order; each row pairs a button number
// with its kind.
constexpr ButtonRow kRows[] = {
    {kPlayPause, ButtonKind::ControlBarLive},
    {kStop, ButtonKind::ControlBarLive},
    {kRecord, ButtonKind::ControlBarLive},
    {kPrevious, ButtonKind::ControlBarLive},
    {kNext, ButtonKind::ControlBarLive},
    {kRewind, ButtonKind::ControlBarLive},
    {kForward, ButtonKind::ControlBarLive},
    {kFullScreen, ButtonKind::ControlBarLive},
    {kScreenMode, ButtonKind::ControlBarLive},
    {kSpeaker, ButtonKind::ControlBarLive},
    {kMenuTab, ButtonKind::SidePanelLive},
    {kSearchTab, ButtonKind::SidePanelLive},
    {kMessengerTab, ButtonKind::SidePanelLive},
    {kInfoTab, ButtonKind::SidePanelLive},
    {kOpenFile, ButtonKind::AlwaysLive},
    {kOpenLink, ButtonKind::AlwaysLive},
    {kSend, ButtonKind::AlwaysLive},
    {kFavourite, ButtonKind::AlwaysLive},
    {kFacebook, ButtonKind::AlwaysLive},
    {kEmail, ButtonKind::AlwaysLive},
};

// Normal gives an empty suffix, so the base name stands alone. Hover uses the caller's text, which
// the favourite button changes to "_over".
QString Suffix(ButtonImageState state, const char* hover = "_hover") {
    switch (state) {
        case ButtonImageState::Hover:
            return QString::fromLatin1(hover);
        case ButtonImageState::Pressed:
            return QStringLiteral("_active");
        case ButtonImageState::Normal:
            break;
    }
    return {};
}

}  // namespace

ButtonSet::ButtonSet() {
    // Reserving the full count means the vector never reallocates while it fills.
    buttons_.reserve(std::size(kRows));
    for (const ButtonRow& row : kRows) buttons_.emplace_back(row.id, row.kind);
}

// Linear search over the buttons; an unknown number gives null.
ImageButton* ButtonSet::Find(int id) {
    for (ImageButton& b : buttons_)
        if (b.Id() == id) return &b;
    return nullptr;
}

const ImageButton* ButtonSet::Find(int id) const {
    for (const ImageButton& b : buttons_)
        if (b.Id() == id) return &b;
    return nullptr;
}

int ButtonSet::SideTabButton(SideTab tab) {
    switch (tab) {
        case SideTab::Menu:
            return kMenuTab;
        case SideTab::Search:
            return kSearchTab;
        case SideTab::Messenger:
            return kMessengerTab;
        case SideTab::Info:
            return kInfoTab;
        case SideTab::None:
            break;
    }
    return -1;
}

SideTab ButtonSet::TabOfButton(int id) {
    switch (id) {
        case kMenuTab:
            return SideTab::Menu;
        case kSearchTab:
            return SideTab::Search;
        case kMessengerTab:
            return SideTab::Messenger;
        case kInfoTab:
            return SideTab::Info;
        default:
            return SideTab::None;
    }
}

QString ButtonSet::ImageName(int id, ButtonImageState state, const ButtonLook& look,
                             const ViewAssets& assets) {
    // For example, the stop button gives "btn_stop_hover" when hovered and "btn_stop_active" when
    // pressed.
    const QString s = Suffix(state);
    switch (id) {
        case kPlayPause:
            return (look.playing ? QStringLiteral("btn_pause") : QStringLiteral("btn_play")) + s;
        case kStop:
            return QStringLiteral("btn_stop") + s;
        case kRecord:
            return (look.recording ? QStringLiteral("btn_recording_normal")
                                   : QStringLiteral("btn_record_normal")) +
                   s;
        case kPrevious:
        case kNext: {
            // Previous and next are hidden for a finite duration, so only their normal image is
            // named then. Hover or press returns empty, and the current image stays.
            if (state != ButtonImageState::Normal && look.finiteDuration) return {};
            return (id == kPrevious ? QStringLiteral("btn_back") : QStringLiteral("btn_next")) + s;
        }
        case kRewind:
        case kForward: {
            // Rewind and forward likewise name only their normal image when the duration is not
            // finite.
            if (state != ButtonImageState::Normal && !look.finiteDuration) return {};
            return (id == kRewind ? QStringLiteral("btn_reward") : QStringLiteral("btn_forward")) +
                   s;
        }
        case kFullScreen:
            return QStringLiteral("btn_fullscreen") + s;
        case kSpeaker:
            return (look.muted ? QStringLiteral("btn_speaker_off")
                               : QStringLiteral("btn_speaker")) +
                   s;
        case kScreenMode: {
            QString base;
            switch (look.aspect) {
                case ScreenMode::Cover:
                    base = QStringLiteral("btn_stretchscreen_normal");
                    break;
                case ScreenMode::Wide:
                    base = QStringLiteral("btn_widescreen_normal");
                    break;
                case ScreenMode::Fit:
                    base = QStringLiteral("btn_fitscreen_normal");
                    break;
            }
            return base + s;
        }
        case kMenuTab:
        case kSearchTab:
        case kMessengerTab:
        case kInfoTab:
            // Side tab images come from the assets by tab index (0..3), with the same suffix.
            return assets.SideTabImage(static_cast<int>(TabOfButton(id)), s);
        case kFavourite:
            // The favourite button's hover suffix differs: when it is off and hovered, the name is
            // "ic_favourites_off_over".
            return (look.favourite ? QStringLiteral("ic_favourites_on")
                                   : QStringLiteral("ic_favourites_off")) +
                   Suffix(state, "_over");
        case kSend:
            return QStringLiteral("btn_send") + s;
        case kFacebook:
            return QStringLiteral("btn_facebook") + s;
        case kEmail:
            return QStringLiteral("btn_email") + s;
        case kOpenLink:
            return QStringLiteral("btn_open_link") + s;
        case kOpenFile:
            return QStringLiteral("btn_open_file") + s;
        default:
            return {};
    }
}

void ButtonSet::ApplyLook(const ButtonLook& look, const ViewAssets& assets) {
    for (ImageButton& b : buttons_) {
        const QString normal = ImageName(b.Id(), ButtonImageState::Normal, look, assets);
        b.SetNormalImage(normal, assets.Image(normal));
        // Every button first returns to state 0 and the plain look, so a press or selection from
        // the previous look does not linger.
        b.SetState(0);
        b.SetSelectedLook(false);
        // Rewind/forward and previous/next share their places: the first pair
        // for a finite duration, the second otherwise.
        if (b.Id() == kRewind || b.Id() == kForward) b.SetVisible(look.finiteDuration);
        if (b.Id() == kPrevious || b.Id() == kNext) b.SetVisible(!look.finiteDuration);
        // Send shows only while a conversation is open and the messenger tab is selected.
        if (b.Id() == kSend)
            b.SetVisible(look.conversationOpen && look.selectedTab == SideTab::Messenger);
        const SideTab tab = TabOfButton(b.Id());
        // Only the selected side tab gets its "_active" image as current, with state 2; its normal
        // image remains the one set above.
        if (tab != SideTab::None && tab == look.selectedTab) {
            const QString active = ImageName(b.Id(), ButtonImageState::Pressed, look, assets);
            b.SetImage(active, assets.Image(active));
            b.SetState(2);
            b.SetSelectedLook(true);
        }
    }
}

void ButtonSet::ShowState(int id, ButtonImageState state, const ButtonLook& look,
                          const ViewAssets& assets) {
    ImageButton* b = Find(id);
    if (!b) return;
    // Normal builds no name; the button goes back through RestoreImage instead.
    if (state == ButtonImageState::Normal) {
        b->RestoreImage();
        return;
    }
    const QString name = ImageName(id, state, look, assets);
    // An empty name, as for a hidden previous/next, leaves the image as it is.
    if (!name.isEmpty()) b->SetImage(name, assets.Image(name));
}

void ButtonSet::Place(const ViewLayout& l) {
    // The layout gives next and forward one rectangle and previous and rewind another; the
    // visibility set in ApplyLook decides which of each pair is seen.
    auto set = [&](int id, const QRectF& r) {
        if (ImageButton* b = Find(id)) b->SetRect(r);
    };
    set(kPlayPause, l.bar.play);
    set(kNext, l.bar.next);
    set(kForward, l.bar.next);
    set(kPrevious, l.bar.previous);
    set(kRewind, l.bar.previous);
    set(kRecord, l.bar.record);
    set(kSpeaker, l.bar.speaker);
    set(kStop, l.bar.stop);
    set(kScreenMode, l.bar.screenMode);
    set(kFullScreen, l.bar.fullScreen);
    set(kMenuTab, l.sideTabs[0]);
    set(kSearchTab, l.sideTabs[1]);
    set(kMessengerTab, l.sideTabs[2]);
    set(kInfoTab, l.sideTabs[3]);
    set(kOpenLink, l.openLinkButton);
    set(kOpenFile, l.openFileButton);
    set(kSend, l.sendButton);
    set(kFavourite, l.favouriteButton);
    set(kFacebook, l.facebookButton);
    set(kEmail, l.emailButton);
}

}  // namespace tvx
