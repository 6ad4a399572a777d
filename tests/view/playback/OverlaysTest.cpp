// The toast, the recording clock, the audio disc and the sliders, each
// painted on its own image.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "DiscProbe.h"
#include "assets/Assets.h"
#include "view/chrome/Toast.h"
#include "view/playback/AudioDisc.h"
#include "view/playback/PlaybackSlider.h"
#include "view/playback/RecordingClock.h"

namespace tvx {
namespace {

// Draws onto an opaque RGB32 image pre-filled with one colour, so any pixel the painter leaves
// alone still reads as exactly that colour.
QImage Canvas(int w, int h, QColor fill) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

TEST(ToastTest, ShownUntilHidden) {
    Toast toast;
    const QRect rect(40, 50, 190, 50);
    QImage image = Canvas(300, 200, Qt::white);
    {
        QPainter p(&image);
        toast.Paint(p, rect);
    }
    EXPECT_EQ(image.pixel(44, 54), qRgb(255, 255, 255));
    toast.Show(QStringLiteral("Wide Screen"));
    EXPECT_TRUE(toast.IsVisible());
    {
        QPainter p(&image);
        toast.Paint(p, rect);
    }
    // A half-opaque black backing over white gives 255 × 0.5 = 127.5, so the red channel lands on
    // 127 or 128; the tolerance of 2 absorbs the rounding.
    EXPECT_NEAR(image.pixelColor(44, 54).red(), 127, 2);  // #000 at 0.5 over white
    toast.Hide();
    // The paint after Show darkened this pixel, so it must be refilled; otherwise the check after
    // Hide would still see about 127 even if Hide painted nothing.
    image.fill(Qt::white);
    {
        QPainter p(&image);
        toast.Paint(p, rect);
    }
    EXPECT_EQ(image.pixel(44, 54), qRgb(255, 255, 255));
}

TEST(RecordingClockTest, Texts) {
    // Hours are not held to two digits (100 hours gives "100:00:00"), and a negative count shows
    // as zero.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "00:00:00"},           {5, "00:00:05"},         {65, "00:01:05"},
        {9 * 3600, "09:00:00"},    {10 * 3600, "10:00:00"}, {10 * 3600 + 59 * 60 + 59, "10:59:59"},
        {100 * 3600, "100:00:00"}, {-3, "00:00:00"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(RecordingClock::Text(s), text) << s;
}

TEST(RecordingClockTest, TicksBlinkTheDotWhileRecording) {
    RecordingClock clock;
    EXPECT_FALSE(clock.Tick());  // nothing recorded: the timer may stop
    clock.Start();
    // While recording, each Tick switches the mark between 1 and 2; the dot is painted only on
    // mark 1, as the checks below show.
    EXPECT_EQ(clock.Mark(), 1);
    const QRect rect(60, 20, 70, 20);
    const auto dotShown = [&] {
        QImage image = Canvas(200, 60, Qt::black);
        QPainter p(&image);
        clock.Paint(p, rect);
        p.end();
        // The probe sits at (45, 30), 15 px left of the rect's left edge 60 and at its vertical
        // centre 20 + 20/2 = 30, which is where the dot lands.
        return image.pixelColor(45, 30) == QColor(255, 0, 0);
    };
    EXPECT_TRUE(dotShown());
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.Mark(), 2);
    EXPECT_EQ(clock.Seconds(), 1);
    EXPECT_FALSE(dotShown());
    EXPECT_TRUE(clock.Tick());
    EXPECT_EQ(clock.Mark(), 1);
    EXPECT_EQ(clock.Text(), "00:00:02");
    EXPECT_TRUE(dotShown());
    // After Clear, Tick returns false again, so the caller's timer can stop, and nothing is
    // painted.
    clock.Clear();
    EXPECT_FALSE(clock.IsRecording());
    EXPECT_FALSE(clock.Tick());
    EXPECT_FALSE(dotShown());
    // A new recording counts from zero.
    clock.Start();
    EXPECT_EQ(clock.Seconds(), 0);
}

TEST(RecordingClockTest, TimeAndDotHaveADarkBackingOverALightPicture) {
    RecordingClock clock;
    const QRect rect(60, 20, 70, 20);
    QImage image = Canvas(200, 60, Qt::white);
    {
        QPainter p(&image);
        clock.Paint(p, rect);  // not recording: nothing
    }
    EXPECT_EQ(image.pixel(rect.right() - 2, rect.top() + 2), qRgb(255, 255, 255));
    clock.Start();
    {
        QPainter p(&image);
        clock.Paint(p, rect);
    }
    // Inside the backing, clear of the digits and the dot: dark enough for
    // white text; the digits themselves stay light.
    for (const QPoint probe :
         {QPoint(rect.right() - 2, rect.top() + 2), QPoint(rect.left() - 22, rect.bottom() - 2)}) {
        EXPECT_LT(image.pixelColor(probe).lightness(), 110) << probe.x() << "," << probe.y();
    }
    int lightest = 0;
    // The scan covers the first 60 columns of every rect row; at least one pixel with lightness
    // above 200 shows that the light digits were drawn over the dark backing.
    for (int x = rect.left(); x < rect.left() + 60; ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            lightest = std::max(lightest, image.pixelColor(x, y).lightness());
    EXPECT_GT(lightest, 200);
    // Outside the backing the picture is untouched.
    EXPECT_EQ(image.pixel(rect.left() - 30, rect.center().y()), qRgb(255, 255, 255));
}

TEST(AudioDiscTest, FileNameCut) {
    // A 30-character name is shown whole; 31 characters are cut to their first 27 plus "...",
    // which keeps the shown text at 30 characters.
    const QString thirty(30, u'a');
    EXPECT_EQ(AudioDisc::ShownName(thirty), thirty);
    const QString thirtyOne = QStringLiteral("0123456789012345678901234567890");
    ASSERT_EQ(thirtyOne.size(), 31);
    EXPECT_EQ(AudioDisc::ShownName(thirtyOne), QStringLiteral("012345678901234567890123456..."));
    EXPECT_EQ(AudioDisc::ShownName(QString()), QString());
}

TEST(AudioDiscTest, NameBoxSitsTenPixelsAboveTheDisc) {
    AudioDisc disc;
    const QPointF anchor(790, 346);
    // The square is 260 px wide and centred on the anchor: 790 − 130 = 660 and 346 − 130 = 216.
    EXPECT_EQ(AudioDisc::Square(anchor), QRectF(660, 216, 260, 260));
    EXPECT_TRUE(disc.NameRect(anchor).isEmpty());
    disc.SetFileName(QStringLiteral("tone.mp3"));
    const QRectF name = disc.NameRect(anchor);
    // The name box ends 10 px above the square's top: 216 − 10 = 206.
    EXPECT_DOUBLE_EQ(name.bottom(), 206);
    EXPECT_NEAR(name.center().x(), 790, 0.01);
    EXPECT_GT(name.width(), 20);
}

TEST(AudioDiscTest, TwoGrabsNTicksApartDifferByThreeNDegrees) {
    Assets assets(1.0);
    const QImage discImage = assets.Image(QStringLiteral("disc_ico"));
    ASSERT_FALSE(discImage.isNull());
    const QPointF anchor(200, 180);
    AudioDisc disc;
    // Starting at 357, five ticks reach 357 + 15 = 372, which wraps to 12; seventeen more ticks
    // reach 12 + 51 = 63.
    disc.SetAngle(357);  // the angle wraps through 0
    const auto grab = [&] {
        QImage image = Canvas(400, 360, QColor(0x00, 0x13, 0x33));
        QPainter p(&image);
        disc.Paint(p, anchor, discImage);
        return image;
    };
    const QImage first = grab();
    for (int n : {5, 17}) {
        const int before = disc.Angle();
        const QImage a = grab();
        for (int i = 0; i < n; ++i) disc.Tick();
        EXPECT_EQ(disc.Angle(), (before + 3 * n) % 360);
        const QImage b = grab();
        // The rotation is measured from the two images themselves, so it checks what is painted,
        // not just the stored angle; a 1-degree error is allowed.
        const int measured = test::MeasuredRotation(a, b, anchor);
        EXPECT_LE(std::abs(measured - 3 * n), 1) << "after " << n << " ticks";
    }
    // Painting never moves the disc.
    const int angle = disc.Angle();
    grab();
    grab();
    EXPECT_EQ(disc.Angle(), angle);
    EXPECT_NE(first, grab());
}

TEST(PlaybackSliderTest, SeekValueNeedsAWholeSecond) {
    // A duration under one second gives no seek value at all; ShowsSeekBar needs its first
    // argument true and a duration of at least 1.
    EXPECT_FALSE(PlaybackSlider::SeekValue(0.4, 0).has_value());
    EXPECT_FALSE(PlaybackSlider::ShowsSeekBar(true, 0));
    EXPECT_FALSE(PlaybackSlider::ShowsSeekBar(false, 60));
    EXPECT_TRUE(PlaybackSlider::ShowsSeekBar(true, 1));
    EXPECT_EQ(PlaybackSlider::SeekValue(30, 60), 50);
    // The value is position over duration in percent, capped at 100: 30/60 gives 50, and 61/60
    // clamps to 100.
    EXPECT_EQ(PlaybackSlider::SeekValue(61, 60), 100);
    EXPECT_EQ(PlaybackSlider::SeekValue(0, 1), 0);
}

TEST(PlaybackSliderTest, ValuesKnobAndLabels) {
    PlaybackSlider seek(PlaybackSlider::Kind::Seek);
    seek.SetRect(QRect(460, 685, 360, 20));
    EXPECT_EQ(seek.ValueAt(460), 0);
    // 640 − 460 = 180, which is half the 360 px width, so 50; x values outside the rect clamp to 0
    // or 100.
    EXPECT_EQ(seek.ValueAt(640), 50);
    EXPECT_EQ(seek.ValueAt(900), 100);
    EXPECT_EQ(seek.ValueAt(100), 0);
    seek.SetValue(50);
    // At value 50 the knob centre is x = 640, so the 20 × 20 knob starts at 630.
    EXPECT_EQ(seek.KnobRect(), QRect(630, 685, 20, 20));
    EXPECT_TRUE(seek.HitsKnob(QPoint(640, 681)));
    EXPECT_FALSE(seek.HitsKnob(QPoint(640, 679)));
    EXPECT_FALSE(seek.HitsKnob(QPoint(600, 695)));
    // 3725 s is 1 h 2 min 5 s; the hour field here is not zero-padded.
    seek.SetTimes(65, 3725);
    EXPECT_EQ(seek.ElapsedText(), "0:01:05");
    EXPECT_EQ(seek.DurationText(), "1:02:05");
    // An elapsed time past the duration leaves both texts as they were.
    seek.SetTimes(36001, 3725);  // ignored: the texts stay
    EXPECT_EQ(seek.ElapsedText(), "0:01:05");
}

TEST(PlaybackSliderTest, ValuePartEndsAtTheValue) {
    Assets assets(1.0);
    SliderImages images{assets.Image(QStringLiteral("img_video_seek")),
                        assets.Image(QStringLiteral("img_video_seek_value")),
                        assets.Image(QStringLiteral("img_video_knoll"))};
    PlaybackSlider volume(PlaybackSlider::Kind::Volume);
    volume.SetRect(QRect(20, 10, 200, 20));
    // The knob sits at 20 + 200 × 25 / 100 = 70.
    volume.SetValue(25);  // x = 70
    QImage image = Canvas(260, 40, Qt::black);
    {
        QPainter p(&image);
        volume.Paint(p, images);
    }
    // On the line (rows 18..21): blue-ish before the knob, grey after it.
    const QColor before = image.pixelColor(40, 20);
    // x = 150 lies past the knob at 70, so only the grey track image is there, with red and blue
    // nearly equal.
    const QColor after = image.pixelColor(150, 20);
    EXPECT_GT(before.blue(), 150);
    EXPECT_LT(before.red(), before.blue());
    EXPECT_NEAR(after.red(), after.blue(), 4);
    EXPECT_GT(after.red(), 30);
}

}  // namespace
}  // namespace tvx
