// The player's keys beside the view's own (full screen, mute, volume), the
// wheel over the picture, the menus' key hints, the volume slider as the
// player's own level, and a click right after a modal window that a menu
// command opened.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QWheelEvent>

#include "engine/audio/PlayerVolume.h"
#include "platform/Modal.h"
#include "view/ViewFixture.h"
#include "view/chrome/ButtonSet.h"
#include "view/input/PlayerKeys.h"

namespace tvx {
namespace {

using test::ViewFixture;

// Leaves the process-wide level and mute as a fresh process has them.
struct VolumeGuard {
    ~VolumeGuard() { PlayerVolume::SetLevel(PlayerVolume::kMaxLevel); }
};

void Key(CChildView& v, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&v, &press);
}

void Wheel(CChildView& v, QPointF p, int delta) {
    QWheelEvent e(p, v.mapToGlobal(p), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&v, &e);
}

TEST(PlayerKeys, FreeKeysOnlyAndNeverWhileTyping) {
    using A = PlayerAction;
    const auto before = KeyStage::BeforePage;
    const auto after = KeyStage::AfterPage;
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        KeyStage stage;
        KeyContext context;
        PlayerAction expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Case cases[] = {
        {"F", Qt::Key_F, none, before, {}, A::ToggleFullScreen},
        {"F11", Qt::Key_F11, none, before, {}, A::ToggleFullScreen},
        {"F in full screen", Qt::Key_F, none, before, {false, true}, A::ToggleFullScreen},
        {"Escape in full screen", Qt::Key_Escape, none, before, {false, true}, A::LeaveFullScreen},
        {"M", Qt::Key_M, none, before, {}, A::ToggleMute},
        {"Up the list left", Qt::Key_Up, none, after, {}, A::VolumeUp},
        {"Down the list left", Qt::Key_Down, none, after, {}, A::VolumeDown},
        {"keypad Up", Qt::Key_Up, Qt::KeypadModifier, after, {}, A::VolumeUp},
        // The view's own keys keep their meaning.
        {"Escape windowed (search box text)", Qt::Key_Escape, none, before, {}, A::None},
        {"Up before the list", Qt::Key_Up, none, before, {}, A::None},
        {"Down before the list", Qt::Key_Down, none, before, {}, A::None},
        {"Left", Qt::Key_Left, none, after, {}, A::None},
        {"Right", Qt::Key_Right, none, before, {}, A::None},
        {"Delete", Qt::Key_Delete, none, before, {}, A::None},
        {"Space", Qt::Key_Space, none, before, {}, A::None},
        {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, before, {}, A::None},
        {"Ctrl+A", Qt::Key_A, Qt::ControlModifier, before, {}, A::None},
        {"Return", Qt::Key_Return, none, before, {}, A::None},
        {"Backspace", Qt::Key_Backspace, none, after, {}, A::None},
        // Typing goes to the box; other modifiers are not these keys.
        {"F while typing", Qt::Key_F, none, before, {true, false}, A::None},
        {"M while typing", Qt::Key_M, none, before, {true, false}, A::None},
        {"Escape while typing in full screen", Qt::Key_Escape, none, before, {true, true}, A::None},
        {"Up while typing", Qt::Key_Up, none, after, {true, false}, A::None},
        {"Ctrl+F", Qt::Key_F, Qt::ControlModifier, before, {}, A::None},
        {"Shift+M", Qt::Key_M, Qt::ShiftModifier, before, {}, A::None},
        {"Alt+F11", Qt::Key_F11, Qt::AltModifier, before, {}, A::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PlayerKeyAction(c.key, c.modifiers, c.stage, c.context), c.expected) << c.name;
}

TEST(PlayerKeys, FullScreenMuteAndVolumeFromTheKeyboardAndTheWheel) {
    VolumeGuard restore;
    ViewFixture f;
    CChildView& v = *f.view;
    // No video: F does nothing.
    Key(v, Qt::Key_F);
    EXPECT_FALSE(v.State().fullScreen);
    // A video is presented.
    v.State().idle.store(false);
    Key(v, Qt::Key_F);
    EXPECT_TRUE(v.State().fullScreen);
    Key(v, Qt::Key_Escape);
    EXPECT_FALSE(v.State().fullScreen);
    Key(v, Qt::Key_F11);
    EXPECT_TRUE(v.State().fullScreen);
    Key(v, Qt::Key_F11);
    EXPECT_FALSE(v.State().fullScreen);

    // M mutes the player and shows the speaker's off look; again unmutes.
    Key(v, Qt::Key_M);
    EXPECT_TRUE(PlayerVolume::Muted());
    EXPECT_TRUE(v.State().muted);
    Key(v, Qt::Key_M);
    EXPECT_FALSE(PlayerVolume::Muted());
    EXPECT_FALSE(v.State().muted);

    // Up and Down with no list shown step the volume; the slider follows.
    v.State().selectedTab = SideTab::None;
    const int start = v.Playback().Volume().Value();
    ASSERT_EQ(start, 100);
    Key(v, Qt::Key_Down);
    Key(v, Qt::Key_Down);
    EXPECT_EQ(v.Playback().Volume().Value(), 90);
    EXPECT_EQ(PlayerVolume::Level(), 90);
    Key(v, Qt::Key_Up);
    EXPECT_EQ(PlayerVolume::Level(), 95);

    // The wheel over the picture: a notch is one step; over the side panel
    // it is the list's.
    v.State().selectedTab = SideTab::Menu;
    v.Relayout();
    const ViewLayout& l = v.Layout();
    ASSERT_TRUE(v.State().sidePanelVisible);
    QPointF picture(l.sidePanel.right() + 40, l.contentArea.center().y());
    if (!l.contentArea.contains(picture) || l.sidePanel.contains(picture))
        picture = QPointF(l.contentArea.left() + 10, l.contentArea.bottom() - 10);
    ASSERT_TRUE(l.contentArea.contains(picture) && !l.sidePanel.contains(picture));
    Wheel(v, picture, -240);
    EXPECT_EQ(PlayerVolume::Level(), 85);
    Wheel(v, picture, 120);
    EXPECT_EQ(PlayerVolume::Level(), 90);
    Wheel(v, l.sidePanel.center(), 120);
    EXPECT_EQ(PlayerVolume::Level(), 90);
}

TEST(PlayerKeys, MenusShowTheKeysOfTheirCommands) {
    ViewFixture f;
    const MenuModel& menus = f.view->Menus();
    const std::pair<int, const char*> rows[] = {{cmd::kOpen, "Ctrl+O"},
                                                {cmd::kPlayPause, "Space"},
                                                {cmd::kEnterFullScreen, "F"},
                                                {cmd::kStop, ""}};
    for (const auto& [command, hint] : rows) {
        const MenuItem* e = menus.FindCommand(command);
        ASSERT_NE(e, nullptr) << command;
        EXPECT_EQ(e->hint, QString::fromLatin1(hint)) << command;
    }
}

TEST(PlayerVolumeView, TheSliderShowsTheStoredLevelAndAClickSetsThePlayersOwnLevel) {
    VolumeGuard restore;
    PlayerVolume::SetLevel(100);
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    store->WriteText(settings::kVolume, "30");
    test::FrameOpsRecorder ops;
    auto view = std::make_unique<CChildView>(nullptr, &ops, *store);
    view->resize(1280, 720);
    view->show();
    EXPECT_EQ(PlayerVolume::Level(), 30);
    EXPECT_EQ(view->SliderSet().volume.Value(), 30);
    EXPECT_FALSE(view->State().muted);

    // A click on the track at 80 % sets the player's level (no sound server).
    view->State().controlBarVisible = true;
    view->Relayout();
    const QRectF track = view->SliderSet().volume.Rect();
    ASSERT_FALSE(track.isEmpty());
    const QPointF at80(track.left() + track.width() * 0.8, track.center().y());
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at80, view->mapToGlobal(at80), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    EXPECT_EQ(view->SliderSet().volume.Value(), 80);
    EXPECT_EQ(PlayerVolume::Level(), 80);
    // Muted at exit: kept with the level.
    view->Opens().ToggleMute();
    EXPECT_TRUE(PlayerVolume::Muted());
    view->OnFrameClosing();
    EXPECT_EQ(store->ReadText(settings::kVolume), "80 muted");

    // The next start begins there.
    PlayerVolume::SetLevel(100);
    CChildView next(nullptr, &ops, *store);
    EXPECT_EQ(next.SliderSet().volume.Value(), 80);
    EXPECT_TRUE(next.State().muted);
    EXPECT_TRUE(PlayerVolume::Muted());
}

// A menu command runs on the press; when it opens a modal window, that
// window takes the release. The next click still lands.
TEST(ModalClick, TheFirstClickAfterAModalOpenedFromAMenuLands) {
    ViewFixture f;
    CChildView& v = *f.view;
    const ModalHook previous = SetModalHook([](QDialog&) { return int(QDialog::Rejected); });
    std::vector<int> dialogs;
    v.Commands().SetDialogHook([&](int command) {
        dialogs.push_back(command);
        QDialog dialog(&v);
        RunModal(dialog);
    });
    const QPointF window = v.Menus().Items()[MenuModel::Window].rect.center();
    f.Click(window);
    ASSERT_EQ(v.Router().OpenMenu(), MenuModel::Window);
    const MenuItem* prefs = v.Menus().FindCommand(cmd::kPreferences);
    ASSERT_NE(prefs, nullptr);
    f.MoveTo(prefs->rect.center(), false);
    f.Mouse(QEvent::MouseButtonPress, prefs->rect.center());  // the release went to the modal
    ASSERT_EQ(dialogs, std::vector<int>{cmd::kPreferences});

    const ImageButton* openLink = v.Buttons().Find(button::kOpenLink);
    ASSERT_NE(openLink, nullptr);
    f.MoveTo(openLink->Rect().center(), false);
    f.Click(openLink->Rect().center());
    EXPECT_EQ(dialogs, (std::vector<int>{cmd::kPreferences, cmd::kOpenStream}));
    SetModalHook(previous);
}

}  // namespace
}  // namespace tvx
