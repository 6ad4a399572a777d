// Keys of the main view (Ctrl+O, space), the pop-up menus with their
// exact entries, and the refusals of row commands while signed out.
#include <gtest/gtest.h>

#include <QKeyEvent>

#include "panels/PopupMenus.h"
#include "platform/Messages.h"
#include "platform/PopupMenu.h"
#include "view/ViewFixture.h"

namespace tvx {
namespace {

using test::ViewFixture;

// The press is delivered synchronously with sendEvent and no release follows; text carries the
// printable character when the view needs it.
void Key(CChildView& view, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&view, &press);
}

// A frame stand-in that counts the playback requests.
class RecordingFrame : public MessageTarget {
public:
    // Every message is logged in order. For WM_FRAME_PLAY, lParam points to a QString, which is
    // copied into played.
    LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        messages.push_back(msg);
        if (msg == WM_FRAME_PLAY) played = *reinterpret_cast<const QString*>(lParam);
        return 0;
    }
    std::vector<unsigned> messages;
    QString played;
};

TEST(Keys, CtrlOOpensTheChooserWithAudioTypesAndPlaysTheChoice) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    RecordingFrame frame;
    test::FrameOpsRecorder ops;
    // The view is built directly on the recording frame instead of through ViewFixture, so the
    // frame sees every message the view sends.
    CChildView view(&frame, &ops, *store);
    view.resize(800, 500);
    QString filter;
    // The hook takes the place of the file dialog: it records the filter it was given and returns
    // a fixed path containing a space, which must reach the frame whole.
    view.Commands().SetOpenFileHook([&](const QString& f) {
        filter = f;
        return QStringLiteral("/music/a b.mp3");
    });
    Key(view, Qt::Key_O, Qt::ControlModifier);
    // The Ctrl+O chooser's filter must list all three audio types.
    EXPECT_TRUE(filter.contains("*.mp3") && filter.contains("*.wma") && filter.contains("*.wav"));
    // The chosen file produces exactly one message, a play request, and nothing else.
    EXPECT_EQ(frame.messages, std::vector<unsigned>{WM_FRAME_PLAY});
    EXPECT_EQ(frame.played, "/music/a b.mp3");
    EXPECT_FALSE(view.RecordingBaseName().empty());
    // The menu's Open has no audio types.
    EXPECT_FALSE(CommandTable::OpenFilter().contains("*.mp3"));
}

TEST(Keys, SpacePausesOnlyAfterAStreamStarted) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    RecordingFrame frame;
    test::FrameOpsRecorder ops;
    CChildView view(&frame, &ops, *store);
    view.resize(800, 500);
    // No stream has started yet, so space sends nothing to the frame.
    Key(view, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_TRUE(frame.messages.empty());

    // ShowPauseImage marks a run as started, and the play/pause button shows its pause image.
    view.ShowPauseImage();  // a run started
    EXPECT_EQ(view.Buttons().Find(button::kPlayPause)->NormalName(), "btn_pause");
    // The Search tab is selected first so the test can see that pausing switches to Info.
    view.State().selectedTab = SideTab::Search;
    Key(view, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(frame.messages, std::vector<unsigned>{WM_FRAME_PAUSE});
    EXPECT_EQ(view.Buttons().Find(button::kPlayPause)->NormalName(), "btn_play");
    EXPECT_EQ(view.State().selectedTab, SideTab::Info);  // pausing shows the info tab
    // A second space sends a second message, which is not type-checked, restores the pause image
    // and clears the selected tab.
    Key(view, Qt::Key_Space, Qt::NoModifier, " ");
    EXPECT_EQ(frame.messages.size(), 2u);
    EXPECT_EQ(view.Buttons().Find(button::kPlayPause)->NormalName(), "btn_pause");
    EXPECT_EQ(view.State().selectedTab, SideTab::None);  // resuming clears the info tab
}

TEST(Popups, EveryMenuWithItsExactEntries) {
    // Each row pairs a menu id with its entries in display order, as text and command id. Menu 999
    // is not a known menu and must yield an empty list.
    const struct {
        int menu;
        std::vector<std::pair<const char*, int>> entries;
    } rows[] = {
        {350,
         {{"Play\tEnter", 32860},
          {"Rate", 32861},
          {"Add Favourite", 32865},
          {"Send Message", 32863},
          {"Block", 32864},
          {"Report", 32862},
          {"Properties", 32866}}},
        {353,
         {{"Play\tEnter", 32876},
          {"Rate", 32878},
          {"Delete\tDelete", 32879},
          {"Block", 32877},
          {"Report", 32880},
          {"Properties", 32881}}},
        {351,
         {{"Play\tEnter", 32846},
          {"Edit", 32847},
          {"Rate", 32848},
          {"Delete\tDelete", 32850},
          {"Properties", 32851}}},
        {352, {{"Add Channel", 32893}}},
        {372, {{"View\tEnter", 32871}, {"Delete\tDelete", 32872}}},
        {373, {{"Delete\tDelete", 32873}}},
        {375, {{"Play\tEnter", 32900}, {"Delete\tDelete", 32901}}},
        {119, {{"&Paste\tCtrl+V", 57637}}},
        {999, {}},
    };
    for (const auto& row : rows) {
        const std::vector<PopupEntry> entries = PopupEntries(row.menu);
        // The sizes are asserted first, so the indexed loop below never reads past either vector.
        ASSERT_EQ(entries.size(), row.entries.size()) << row.menu;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].text, row.entries[i].first) << row.menu;
            EXPECT_EQ(entries[i].command, row.entries[i].second) << row.menu;
        }
    }
}

TEST(Popups, HookReceivesTheMenuAndRateWhileSignedOutIsRefused) {
    ViewFixture f;
    int seenMenu = 0;
    QStringList seenTexts;
    // The hook chooses Rate without showing a menu. SetPopupMenuHook returns the hook it replaced,
    // which is put back after the popup so later tests see the original.
    const PopupMenuHook previous =
        SetPopupMenuHook([&](QWidget*, int menu, const std::vector<PopupEntry>& entries, QPoint) {
            seenMenu = menu;
            for (const PopupEntry& e : entries) seenTexts << e.text;
            return 32861;  // Rate
        });
    std::vector<int> rowCommands;
    f.view->Commands().SetRowHook([&](int c) { rowCommands.push_back(c); });
    // Recorded message boxes are cleared so the count below covers only this popup.
    test::ClearMessageBoxes();
    // Popup returns the chosen command even though the command is then refused while signed out.
    EXPECT_EQ(f.view->Commands().Popup(popup::kLiveRow, QPoint(10, 10)), 32861);
    SetPopupMenuHook(previous);
    // The live row popup is menu 350, with the same seven entries listed in the table test.
    EXPECT_EQ(seenMenu, 350);
    EXPECT_EQ(seenTexts.size(), 7);
    EXPECT_EQ(seenTexts.front(), "Play\tEnter");
    const auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Please login before add this stream!");
    EXPECT_EQ(boxes[0].title, "Rate Stream Error");
    EXPECT_EQ(boxes[0].icon, MbIcon::Information);
    // The refused command never reaches the row hook.
    EXPECT_TRUE(rowCommands.empty());

    // Signed in, the row command goes on to the row's handler.
    f.view->State().signedIn = true;
    // With signedIn set, the command is run directly, without the menu, and goes on to the row
    // hook.
    f.view->Commands().RunRowCommand(32861);
    EXPECT_EQ(rowCommands, std::vector<int>{32861});
}

TEST(Popups, SignedOutRefusals) {
    const struct {
        int command;
        const char* text;
        const char* title;
    } rows[] = {
        {32861, "Please login before add this stream!", "Rate Stream Error"},
        {32878, "Please login before rate this stream!", "Rate Stream Error"},
        {32848, "Please login before rate stream!", "Rate Stream Error"},
        {32865, "Please login before add to Favourites!", "Add Favourite Fail"},
        {32863, "Please sign in to send message!", "Send Message"},
        {32864, "Please sign in to block all streams from this person!", "Block"},
        {32877, "Please sign in to block all streams from this person!", "Block"},
        {32862, "Please sign in to report this stream!", "Report"},
        {32880, "Please sign in to report this stream!", "Report"},
        {32850, "Please, Login before delete stream!", "Delete Stream Error"},
    };
    for (const auto& row : rows) {
        // Each of these commands must return a refusal, and every refusal uses the Information
        // icon.
        const auto refusal = SignedOutRefusal(row.command);
        ASSERT_TRUE(refusal) << row.command;
        EXPECT_EQ(refusal->text, row.text);
        EXPECT_EQ(refusal->title, row.title);
        EXPECT_EQ(refusal->icon, MbIcon::Information);
    }
    // These commands return no refusal while signed out.
    for (int command : {32860, 32866, 32879, 32847, 32893, 32871, 32900, 57637})
        EXPECT_FALSE(SignedOutRefusal(command)) << command;
    // With the second argument true, Send Message is no longer refused.
    EXPECT_FALSE(SignedOutRefusal(32863, true));  // messaging logged in
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A frame stand-in keeping the seek fractions and stops.
class SeekFrame : public MessageTarget {
public:
    LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        // For a seek, lParam points to the float fraction of the track.
        if (msg == WM_FRAME_SEEK) seeks.push_back(*reinterpret_cast<const float*>(lParam));
        if (msg == WM_FRAME_STOP) ++stops;
        return 0;
    }
    std::vector<float> seeks;
    int stops = 0;
};

// Members are destroyed in reverse order, so the view is destroyed before the store, frame and ops
// it was built on.
struct SliderFixture {
    SliderFixture() {
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        view = std::make_unique<CChildView>(&frame, &ops, *store);
        // Each volume write is recorded in order as a level from 0 to 1.
        view->SetVolumeWriter([this](double level) { levels.push_back(level); });
        view->resize(1280, 720);
        view->show();
        view->State().controlBarVisible = true;
        view->SetDurationInfo(100, true);  // a finite source of 100 s
        view->ShowSeekBar(true);           // relayout queued
        // ShowSeekBar only queues a relayout, so the test waits until the seek slider has a
        // non-empty rect.
        EXPECT_TRUE(test::WaitFor([&] { return !view->SliderSet().seek.Rect().isEmpty(); },
                                  std::chrono::seconds(5)));
    }
    void Send(QEvent::Type type, QPointF p, bool held) {
        // Press and release carry the left button; moves carry no button. held sets the buttons
        // state, so a drag has the left button down during its moves.
        QMouseEvent e(type, p, view->mapToGlobal(p),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &e);
    }
    test::TempDir dir;
    std::unique_ptr<SettingsStore> store;
    SeekFrame frame;
    test::FrameOpsRecorder ops;
    std::unique_ptr<CChildView> view;
    std::vector<double> levels;
};

TEST(Sliders, SeekTrackClickSeeksAtOnceKnobDragOnReleaseAndTheEndStops) {
    SliderFixture f;
    const QRectF track = f.view->SliderSet().seek.Rect();
    ASSERT_TRUE(track == f.view->Layout().bar.seekBar);
    // 75 % of the track, away from the knob at 0.
    const QPointF at75(track.left() + track.width() * 0.75, track.center().y());
    // A click on the track away from the knob seeks at once: 75 % of the track gives 0.75.
    f.Send(QEvent::MouseButtonPress, at75, true);
    f.Send(QEvent::MouseButtonRelease, at75, false);
    ASSERT_EQ(f.frame.seeks.size(), 1u);
    EXPECT_FLOAT_EQ(f.frame.seeks[0], 0.75f);
    // The knob (now at 75 %) is held: moves seek nothing, the release seeks.
    const QPointF knob = f.view->SliderSet().seek.KnobRect().center();
    f.Send(QEvent::MouseButtonPress, knob, true);
    f.Send(QEvent::MouseMove, QPointF(track.left() + track.width() * 0.5, knob.y()), true);
    f.Send(QEvent::MouseMove, QPointF(track.left() + track.width() * 0.25, knob.y()), true);
    // While the knob is held, moves only change the value, 0.25 of a 100 s source giving 25, and
    // add no seek.
    EXPECT_EQ(f.frame.seeks.size(), 1u);
    EXPECT_EQ(f.view->SliderSet().seek.Value(), 25);
    f.Send(QEvent::MouseButtonRelease, QPointF(track.left() + track.width() * 0.25, knob.y()),
           false);
    // The release sends the dragged position as the second seek, 0.25.
    ASSERT_EQ(f.frame.seeks.size(), 2u);
    EXPECT_FLOAT_EQ(f.frame.seeks[1], 0.25f);
    // The knob dragged past the right end: value 100 stops instead of seeking.
    const QPointF knob2 = f.view->SliderSet().seek.KnobRect().center();
    f.Send(QEvent::MouseButtonPress, knob2, true);
    f.Send(QEvent::MouseMove, QPointF(track.right() + 40, knob2.y()), true);
    f.Send(QEvent::MouseButtonRelease, QPointF(track.right() + 40, knob2.y()), false);
    // Dragging past the right end gives value 100, which sends a stop and no third seek.
    EXPECT_EQ(f.frame.stops, 1);
    EXPECT_EQ(f.frame.seeks.size(), 2u);
}

TEST(Sliders, VolumeWritesOnPressAndReleaseWithTheLastValue) {
    SliderFixture f;
    const QRectF track = f.view->SliderSet().volume.Rect();
    // Muted is set first to show that a press on the volume slider unmutes.
    f.view->State().muted = true;
    const QPointF start(track.left() + track.width() * 0.2, track.center().y());
    f.Send(QEvent::MouseButtonPress, start, true);
    ASSERT_EQ(f.levels.size(), 1u);
    EXPECT_DOUBLE_EQ(f.levels[0], 0.2);
    EXPECT_FALSE(f.view->State().muted);
    // Twenty moves step by 0.03, from 0.23 up to 0.2 + 20 × 0.03 = 0.8.
    for (int i = 1; i <= 20; ++i)
        f.Send(QEvent::MouseMove,
               QPointF(track.left() + track.width() * (0.2 + i * 0.03), start.y()), true);
    const std::size_t duringMoves = f.levels.size();
    // At most one write per move after the press is allowed, so moves may write fewer times than
    // they occur.
    EXPECT_LE(duringMoves, 21u);
    f.Send(QEvent::MouseButtonRelease, QPointF(track.left() + track.width() * 0.8, start.y()),
           false);
    // The release adds exactly one write, with the final value 0.8.
    ASSERT_EQ(f.levels.size(), duringMoves + 1);
    EXPECT_DOUBLE_EQ(f.levels.back(), 0.8);
}

}  // namespace
}  // namespace tvx
