// Dialogs, message boxes and pop-up menus wear the window's colour theme:
// pixels probed inside solid fills of the windows as they are shown.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>
#include <functional>

#include "platform/MessageBox.h"
#include "platform/Modal.h"
#include "platform/PopupMenu.h"
#include "platform/WindowLook.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Close enough to `want` (Fusion lightens a menu's base a little).
bool Near(QColor got, QColor want, int tolerance = 12) {
    return std::abs(got.red() - want.red()) <= tolerance &&
           std::abs(got.green() - want.green()) <= tolerance &&
           std::abs(got.blue() - want.blue()) <= tolerance;
}

::testing::AssertionResult PixelIs(const QImage& image, QPoint at, QColor want, int tolerance = 4) {
    if (!image.rect().contains(at))
        return ::testing::AssertionFailure()
               << "probe outside the grab at " << at.x() << "," << at.y();
    const QColor got = image.pixelColor(at);
    if (Near(got, want, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "pixel " << at.x() << "," << at.y() << " is " << got.name().toStdString()
           << ", wanted " << want.name().toStdString();
}

// Parameterised over the looks: every TEST_P below runs once for each value listed in
// INSTANTIATE_TEST_SUITE_P. SetUp switches to the test's look and TearDown puts the earlier one
// back, so one test's look does not carry into the next.
class WindowLookTest : public ::testing::TestWithParam<WindowLook> {
protected:
    void SetUp() override {
        // Read before SetWindowLook so TearDown restores whatever look was active, not a fixed
        // default.
        previousLook = CurrentWindowLook();
        SetWindowLook(GetParam());
        // The expected colours come from the same parameter the look was set from, so each
        // assertion follows the theme that is running.
        colors = ColorsOf(GetParam());
    }
    void TearDown() override { SetWindowLook(previousLook); }

    // Only an initial value; SetUp always overwrites it with the real current look.
    WindowLook previousLook = WindowLook::Blue;
    LookColors colors;
};

TEST_P(WindowLookTest, ADialogRunModallyFillsItsBackgroundAndEditsWithTheTheme) {
    QDialog dialog;
    auto* box = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(&dialog);
    box->addWidget(edit);
    // The 60 pixels of spacing below the edit leave a strip of bare dialog background for the
    // bottom-margin probe.
    box->addSpacing(60);
    dialog.resize(240, 140);
    QImage shot;
    QPoint editInside;
    // The hook processes pending events, grabs the dialog and returns Rejected at once. The
    // previous hook is kept so it can be reinstalled right after RunModal.
    const ModalHook previous = SetModalHook([&](QDialog& d) {
        // Pending events are handled first so the themed palette and layout are applied before the
        // grab.
        QApplication::processEvents();
        shot = d.grab().toImage();
        // The centre is taken in dialog coordinates, the same frame as the grab. For example, an
        // edit at (9,9) sized 222x22 is probed at (120,20).
        editInside = edit->geometry().topLeft() + QPoint(edit->width() / 2, edit->height() / 2);
        return int(QDialog::Rejected);
    });
    RunModal(dialog);
    SetModalHook(previous);
    ASSERT_FALSE(shot.isNull());
    // Three pixels in from the left and four up from the bottom lands in the spacing strip, clear
    // of the edit and the window edge.
    EXPECT_TRUE(PixelIs(shot, QPoint(3, shot.height() - 4), colors.window));  // bottom margin
    EXPECT_TRUE(PixelIs(shot, editInside, colors.base));                      // the empty edit
}

TEST_P(WindowLookTest, TheMessageBoxFunctionShowsItsBoxInTheTheme) {
    // The hook is cleared for this test, and the previous one is kept for restoring afterwards.
    const MessageBoxHook previousHook = SetMessageBoxHook({});
    QImage shot;
    // The grab is deferred with a zero-delay timer so it runs in the box's own event loop once the
    // box is shown. done(0) then ends that loop. Because the box is the timer's context object,
    // the call is dropped if the box is gone.
    SetMessageBoxObserver([&](QMessageBox& box, bool open) {
        if (!open) return;
        QTimer::singleShot(0, &box, [&shot, &box] {
            shot = box.grab().toImage();
            box.done(0);
        });
    });
    ShowMessageBox(nullptr, QStringLiteral("Some text"), QStringLiteral("Title"), MbIcon::None);
    // The observer is cleared before the hook is restored, so later tests do not write into this
    // test's local image.
    SetMessageBoxObserver({});
    SetMessageBoxHook(previousHook);
    ASSERT_FALSE(shot.isNull());
    // Two opposite corners, each inset from the frame, must both show the window colour.
    EXPECT_TRUE(PixelIs(shot, QPoint(3, 3), colors.window));
    EXPECT_TRUE(PixelIs(shot, QPoint(shot.width() - 4, shot.height() - 4), colors.window));
}

TEST_P(WindowLookTest, APopUpMenuShowsInTheTheme) {
    const PopupMenuHook previousHook = SetPopupMenuHook({});
    QImage shot;
    // The owner is shown so that mapToGlobal gives a real screen position for the menu.
    QWidget owner;
    owner.resize(300, 300);
    owner.show();
    // The menu runs its own loop: poll for it there, grab it and close it.
    std::function<void()> grab;
    QElapsedTimer waited;
    waited.start();
    grab = [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            shot = menu->grab().toImage();
            menu->close();
        } else if (waited.elapsed() < 20000) {
            QTimer::singleShot(10, &owner, grab);
        }
    };
    // This is queued before ShowPopupMenu because that call blocks in the menu's loop, and the
    // timer fires inside that loop.
    QTimer::singleShot(0, &owner, grab);
    // The entries carry ids 7 and 8, so the 0 checked below means the menu closed with nothing
    // chosen.
    const int chosen =
        ShowPopupMenu(&owner, 1, {{QStringLiteral("Play"), 7}, {QStringLiteral("Delete"), 8}},
                      owner.mapToGlobal(QPoint(10, 10)));
    SetPopupMenuHook(previousHook);
    EXPECT_EQ(chosen, 0);
    ASSERT_FALSE(shot.isNull());
    // Right of the entries' texts, below the first entry's middle: plain fill.
    const QPoint probe(shot.width() - 6, shot.height() - 5);
    // The tolerance of 12 allows for Fusion lightening a menu's base. The lightness check below
    // also rules out a light stock fill.
    EXPECT_TRUE(PixelIs(shot, probe, colors.base, 12));
    EXPECT_LT(shot.pixelColor(probe).lightness(), 90) << "stock light grey";
}

// The name generator gives the test instances readable suffixes, Blue and Dark, instead of index
// numbers.
INSTANTIATE_TEST_SUITE_P(Themes, WindowLookTest,
                         ::testing::Values(WindowLook::Blue, WindowLook::Dark),
                         [](const ::testing::TestParamInfo<WindowLook>& p) {
                             // Any value other than Dark is labelled Blue.
                             return std::string(p.param == WindowLook::Dark ? "Dark" : "Blue");
                         });

// For both looks, the window colour must be darker than lightness 90 and the text lighter than
// 180. This keeps a contrast gap of at least 90 between them.
TEST(WindowLook, TheTwoThemesDifferAndNeitherIsStockGrey) {
    const LookColors blue = ColorsOf(WindowLook::Blue);
    const LookColors dark = ColorsOf(WindowLook::Dark);
    EXPECT_NE(blue.window, dark.window);
    for (const LookColors& c : {blue, dark}) {
        EXPECT_LT(c.window.lightness(), 90);
        EXPECT_GT(c.text.lightness(), 180);  // readable on it
    }
}

}  // namespace
}  // namespace tvx
