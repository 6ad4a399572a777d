// Image buttons: the image model (first image also normal, restore), the
// liveness by kind, the image rules of the 20 buttons, and a button without
// an image, which draws nothing and still takes input.
#include <gtest/gtest.h>

#include <QPainter>

#include "assets/ViewAssets.h"
#include "view/ViewFixture.h"
#include "view/chrome/ButtonSet.h"

namespace tvx {
namespace {

using test::Near;

// The first SetImage also becomes the normal image, and later SetImage calls change only the
// current one. RestoreImage brings back the normal image, and SetNormalImage replaces both.
TEST(ImageButton, FirstImageIsTheNormalOneAndRestoreReturnsToIt) {
    ImageButton b(0, ButtonKind::ControlBarLive);
    QImage red(4, 4, QImage::Format_ARGB32_Premultiplied), blue = red;
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    b.SetImage("red", red);
    EXPECT_EQ(b.NormalName(), "red");
    b.SetImage("blue", blue);
    EXPECT_EQ(b.NormalName(), "red");
    EXPECT_EQ(b.CurrentName(), "blue");
    b.RestoreImage();
    EXPECT_EQ(b.CurrentName(), "red");
    b.SetNormalImage("blue", blue);
    EXPECT_EQ(b.NormalName(), "blue");
    EXPECT_EQ(b.CurrentName(), "blue");
}

TEST(ImageButton, LivenessByKind) {
    // Each row gives the kind, the forced flag and the panel and bar flags passed to IsLive and
    // Hit, with the expected liveness. AlwaysLive ignores the flags. SidePanelLive needs the panel
    // flag. ControlBarLive needs the bar flag unless it is forced live.
    const struct {
        ButtonKind kind;
        bool forced, panel, bar, live;
    } rows[] = {
        {ButtonKind::AlwaysLive, false, false, false, true},
        {ButtonKind::SidePanelLive, false, true, false, true},
        {ButtonKind::SidePanelLive, false, false, true, false},
        {ButtonKind::ControlBarLive, false, false, true, true},
        {ButtonKind::ControlBarLive, false, true, false, false},
        {ButtonKind::ControlBarLive, true, false, false, true},
    };
    for (const auto& row : rows) {
        ImageButton b(1, row.kind);
        b.SetForcedLive(row.forced);
        b.SetRect(QRectF(10, 10, 30, 30));
        EXPECT_EQ(b.IsLive(row.panel, row.bar), row.live);
        // An inside point hits exactly when the button is live.
        EXPECT_EQ(b.Hit(QPointF(20, 20), row.panel, row.bar), row.live);
        // The rect runs from x 10 to 40, so x 40 is just outside it.
        EXPECT_FALSE(b.Hit(QPointF(40, 20), true, true));  // right edge excluded
        // Once hidden, the button misses even with both flags set.
        b.SetVisible(false);
        EXPECT_FALSE(b.Hit(QPointF(20, 20), true, true));
    }
}

TEST(ImageButton, WithoutAnImageDrawsNothingButTakesInput) {
    // No image is set on this button. Drawing leaves every pixel of the green canvas unchanged,
    // yet (5,5) inside 2..10 still hits with both flags false.
    ImageButton b(20, ButtonKind::AlwaysLive);
    b.SetRect(QRectF(2, 2, 8, 8));
    QImage canvas(12, 12, QImage::Format_RGB32);
    canvas.fill(Qt::green);
    {
        QPainter p(&canvas);
        b.Draw(p);
    }
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) ASSERT_EQ(canvas.pixel(x, y), QColor(Qt::green).rgb());
    EXPECT_FALSE(b.HasImage());
    EXPECT_TRUE(b.Hit(QPointF(5, 5), false, false));
}

TEST(ImageButton, SideTabWithoutAnImageStillSelectsOnClick) {
    test::ViewFixture f;
    CChildView& view = *f.view;
    ImageButton* tab = view.Buttons().Find(button::kInfoTab);
    ASSERT_NE(tab, nullptr);
    const QRectF r = tab->Rect();
    const QPoint probe = r.center().toPoint();
    const QRgb withImage = f.Grab().pixel(probe);
    // An empty name and image clear the info tab's normal image inside a live view.
    tab->SetNormalImage({}, {});
    const QRgb without = f.Grab().pixel(probe);
    EXPECT_NE(withImage, without);  // the tabs bar shows through
    // Same as the tabs bar just left of the first tab (a plain stretch of it).
    EXPECT_TRUE(Near(without, QColor(f.Grab().pixel(5, probe.y())), 12));
    // Selection works without an image: a click at the tab's centre still makes Info the selected
    // tab.
    f.Click(r.center());
    EXPECT_EQ(view.State().selectedTab, SideTab::Info);
}

TEST(ButtonSet, ImageRules) {
    ViewAssets assets;
    assets.SelectTheme(0, 0);
    ButtonLook look;
    using S = ButtonImageState;
    // A name depends on the id, the image state, the look flags and the selected theme. An empty
    // string means there is no image for that case.
    auto name = [&](int id, S s) { return ButtonSet::ImageName(id, s, look, assets); };
    EXPECT_EQ(name(button::kPlayPause, S::Normal), "btn_play");
    EXPECT_EQ(name(button::kPlayPause, S::Hover), "btn_play_hover");
    look.playing = true;
    // With playing set, play/pause shows the pause images.
    EXPECT_EQ(name(button::kPlayPause, S::Pressed), "btn_pause_active");
    EXPECT_EQ(name(button::kRecord, S::Normal), "btn_record_normal");
    look.recording = true;
    EXPECT_EQ(name(button::kRecord, S::Hover), "btn_recording_normal_hover");
    // Previous/next hover only without a finite duration; rewind/forward
    // only with one.
    EXPECT_EQ(name(button::kNext, S::Hover), "btn_next_hover");
    EXPECT_EQ(name(button::kForward, S::Hover), "");
    look.finiteDuration = true;
    EXPECT_EQ(name(button::kNext, S::Hover), "");
    EXPECT_EQ(name(button::kPrevious, S::Normal), "btn_back");
    EXPECT_EQ(name(button::kRewind, S::Pressed), "btn_reward_active");
    look.muted = true;
    EXPECT_EQ(name(button::kSpeaker, S::Hover), "btn_speaker_off_hover");
    const std::pair<ScreenMode, const char*> modes[] = {
        {ScreenMode::Cover, "btn_stretchscreen_normal"},
        {ScreenMode::Fit, "btn_fitscreen_normal"},
        {ScreenMode::Wide, "btn_widescreen_normal"}};
    for (const auto& [mode, image] : modes) {
        look.aspect = mode;
        EXPECT_EQ(name(button::kScreenMode, S::Normal), image);
    }
    EXPECT_EQ(name(button::kFavourite, S::Hover), "ic_favourites_off_over");
    look.favourite = true;
    EXPECT_EQ(name(button::kFavourite, S::Pressed), "ic_favourites_on_active");
    EXPECT_EQ(name(button::kMessengerTab, S::Hover), "btn_tabs_messenger_blue_hover");
    // Theme 1,1 switches the tab suffix from blue to black.
    assets.SelectTheme(1, 1);
    EXPECT_EQ(name(button::kInfoTab, S::Normal), "btn_tabs_info_black");
    EXPECT_EQ(name(button::kOpenLink, S::Pressed), "btn_open_link_active");
    // Every name a rule gives exists.
    for (int id : {0, 2, 3, 4, 5, 6, 9, 10, 11, 13, 14, 15, 20, 22, 23, 24, 25, 26, 27, 28})
        for (S s : {S::Normal, S::Hover, S::Pressed}) {
            const QString n = name(id, s);
            EXPECT_TRUE(n.isEmpty() || Assets::Has(n)) << n.toStdString();
        }
}

TEST(ButtonSet, TwentyButtonsAndTheSelectedTabShowsItsActiveImage) {
    ViewAssets assets;
    // No theme is selected here, yet the tab names still carry the blue suffix.
    ButtonSet set;
    EXPECT_EQ(set.All().size(), 20u);
    ButtonLook look;
    look.selectedTab = SideTab::Search;
    // The selected tab's current image is its active one while its normal name stays plain. The
    // other tabs keep their normal images.
    set.ApplyLook(look, assets);
    EXPECT_EQ(set.Find(button::kSearchTab)->CurrentName(), "btn_tabs_search_blue_active");
    EXPECT_EQ(set.Find(button::kSearchTab)->NormalName(), "btn_tabs_search_blue");
    EXPECT_EQ(set.Find(button::kSearchTab)->State(), 2);
    EXPECT_EQ(set.Find(button::kMenuTab)->CurrentName(), "btn_tabs_menu_blue");
    // With finiteDuration false, next is visible and forward is hidden.
    EXPECT_TRUE(set.Find(button::kNext)->Visible());
    EXPECT_FALSE(set.Find(button::kForward)->Visible());
    // Hover and back.
    set.ShowState(button::kStop, ButtonImageState::Hover, look, assets);
    EXPECT_EQ(set.Find(button::kStop)->CurrentName(), "btn_stop_hover");
    set.ShowState(button::kStop, ButtonImageState::Normal, look, assets);
    EXPECT_EQ(set.Find(button::kStop)->CurrentName(), "btn_stop");
    // No hover image for next with a finite duration: the image stays.
    look.finiteDuration = true;
    // ShowState with a state that has no image name leaves the current image as it was.
    set.ShowState(button::kNext, ButtonImageState::Hover, look, assets);
    EXPECT_EQ(set.Find(button::kNext)->CurrentName(), "btn_next");
}

}  // namespace
}  // namespace tvx
