/*
 * Tests StatusIndicator as a plain object, with no widget or real timer. Start(activity[, text])
 * marks an activity active, sets the text and returns true only when the animation timer has to
 * start. Stop clears activities and falls back to the text of the first one still active. Tick
 * moves the dot's step and returns false once nothing is busy, which tells the caller to kill the
 * timer. Paint draws the box around the centre set by SetCentre, and only while busy. A
 * parameterised table covers the Start/Stop combinations.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "engine/EngineView.h"
#include "view/playback/StatusIndicator.h"

namespace tvx {
namespace {

TEST(StatusIndicatorTest, StartTextsAndTheTimer) {
    StatusIndicator s;
    EXPECT_FALSE(s.IsBusy());
    EXPECT_EQ(s.Text(), "Loading...");
    // The first activity starts the animation timer, later ones do not.
    EXPECT_TRUE(s.Start(kStatusConnecting));
    EXPECT_EQ(s.Text(), "Connecting...");
    // A second activity while one is already active returns false, because the timer is already
    // running.
    EXPECT_FALSE(s.Start(kStatusGettingInfo));
    EXPECT_EQ(s.Text(), "Getting stream information...");
    // Busy without text keeps the current text; with a text shows it.
    EXPECT_FALSE(s.Start(kStatusBusy));
    EXPECT_EQ(s.Text(), "Getting stream information...");
    s.Start(kStatusBusy, QStringLiteral("Buffering 40%..."));
    EXPECT_EQ(s.Text(), "Buffering 40%...");
    s.Start(kStatusStopping);
    EXPECT_EQ(s.Text(), "Stopping...");
    s.Start(kStatusReconnecting, QStringLiteral("Reconnecting(2)..."));
    EXPECT_EQ(s.Text(), "Reconnecting(2)...");
}

struct StopCase {
    std::vector<int> started;
    std::vector<int> stopped;
    bool busy;
    const char* text;  // expected text while busy
};

// Lets gtest print a case by its expected text in failure output, instead of dumping the vectors'
// bytes.
void PrintTo(const StopCase& c, std::ostream* os) {
    *os << "expects \"" << c.text << "\"";
}

class StatusStopTest : public testing::TestWithParam<StopCase> {};

TEST_P(StatusStopTest, FallsBackToTheFirstActiveActivity) {
    const StopCase& c = GetParam();
    StatusIndicator s;
    // Every activity is started first, then the listed ones are stopped. Text is only checked
    // while something is still busy.
    for (int a : c.started) s.Start(a);
    for (int a : c.stopped) s.Stop(a);
    EXPECT_EQ(s.IsBusy(), c.busy);
    if (c.busy) {
        EXPECT_EQ(s.Text(), QString::fromLatin1(c.text));
    }
}

// The fifth row shows that "first active" follows the activities' own order, not the order they
// were started in. Searching, LoadingData and Connecting are started and Searching is stopped; the
// text becomes "Connecting...", although Connecting was started last.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusStopTest,
    testing::Values(
        StopCase{{kStatusConnecting, kStatusSearching}, {kStatusConnecting}, true, "Searching..."},
        StopCase{{kStatusConnecting, kStatusSearching},
                 {kStatusConnecting, kStatusSearching},
                 false,
                 ""},
        StopCase{{kStatusSearchingForStream, kStatusStopping},
                 {kStatusStopping},
                 true,
                 "Searching for stream..."},
        StopCase{{kStatusConnecting, kStatusSearching, kStatusStopping},
                 {kStatusConnecting, kStatusSearching},
                 true,
                 "Stoping..."},
        StopCase{{kStatusSearching, kStatusLoadingData, kStatusConnecting},
                 {kStatusSearching},
                 true,
                 "Connecting..."},
        StopCase{
            {kStatusSearching, kStatusLoadingData}, {kStatusSearching}, true, "Loading data..."},
        // Buffering text removed: nothing left, the indicator goes.
        StopCase{{kStatusBusy}, {kStatusBusy}, false, ""},
        StopCase{{kStatusConnecting, kStatusGettingInfo}, {kStatusAll}, false, ""}));

TEST(StatusIndicatorTest, ReconnectingIsClearedOnlyByStopAll) {
    StatusIndicator s;
    s.Start(kStatusReconnecting);
    // A single Stop leaves Reconnecting active; only kStatusAll removes it.
    s.Stop(kStatusReconnecting);
    EXPECT_TRUE(s.IsActive(kStatusReconnecting));
    s.Stop(kStatusAll);
    EXPECT_FALSE(s.IsActive(kStatusReconnecting));
}

TEST(StatusIndicatorTest, TicksAnimateWhileBusyThenStop) {
    StatusIndicator s;
    ASSERT_TRUE(s.Start(kStatusConnecting));
    // The step runs 1..8 and wraps to 0 on the ninth tick (9 % 9).
    for (int i = 1; i <= 9; ++i) {
        EXPECT_TRUE(s.Tick());
        EXPECT_EQ(s.Step(), i % 9);
    }
    s.Tick();
    // One extra tick puts the step at 1. Stop plus the next Tick then reset it to 0 and report
    // that the timer should stop.
    s.Stop(kStatusConnecting);
    EXPECT_FALSE(s.Tick());  // stop the timer
    EXPECT_EQ(s.Step(), 0);
    // A new activity after that starts the timer again.
    EXPECT_TRUE(s.Start(kStatusSearching));
}

TEST(StatusIndicatorTest, PaintsItsBoxOnlyWhileBusy) {
    StatusIndicator s;
    s.SetCentre(QPoint(200, 100));
    // A 200 x 60 box centred on (200, 100): the left edge is 200 - 100 and the top is 100 - 30.
    EXPECT_EQ(s.Rect(), QRect(100, 70, 200, 60));
    QImage image(400, 200, QImage::Format_RGB32);
    const auto paint = [&] {
        image.fill(Qt::white);
        QPainter p(&image);
        s.Paint(p);
    };
    paint();
    EXPECT_EQ(image.pixel(104, 74), qRgb(255, 255, 255));
    s.Start(kStatusConnecting);
    paint();
    // Inside the box, away from the text and the dots: white under 70 % black.
    const QColor c = image.pixelColor(104, 74);
    // White (255) under 70 % black leaves about 0.3 * 255 ≈ 77 in each channel.
    EXPECT_NEAR(c.red(), 77, 3);
    EXPECT_NEAR(c.blue(), 77, 3);
    EXPECT_EQ(image.pixel(95, 100), qRgb(255, 255, 255));  // outside the box
    // The moving dot sits at (step - 4) spacings from the centre.
    EXPECT_EQ(image.pixelColor(160, 110), QColor(0x0A, 0x7B, 0xFF));
    s.Tick();
    paint();
    // After one tick the step is 1, so the dot moves to 200 + (1 - 4) * 10 = 170 and the old spot
    // no longer has the dot colour.
    EXPECT_EQ(image.pixelColor(170, 110), QColor(0x0A, 0x7B, 0xFF));
    EXPECT_NE(image.pixelColor(160, 110), QColor(0x0A, 0x7B, 0xFF));
}

}  // namespace
}  // namespace tvx
