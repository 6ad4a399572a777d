// The picture path with synthetic pictures pushed from a thread of their own,
// as the video decoding thread does.
#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/Presenter.h"
#include "support/TestSupport.h"
#include "view/playback/PictureSurface.h"

namespace tvx {
namespace {

// A widget that is the engine's Presenter through a PictureSurface and paints
// a grey background where no picture is.
class SurfaceHost : public QWidget, public Presenter {
public:
    SurfaceHost() {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(640, 400);
    }
    PictureSurface surface{this, [this](const QRect& r) {
                               std::lock_guard lock(mutex);
                               repaints.push_back(r);
                               update(r);
                           }};
    std::mutex mutex;
    std::vector<QRect> repaints;

    std::vector<QRect> Repaints() {
        std::lock_guard lock(mutex);
        return repaints;
    }
    PixelRect PictureTarget(int w, int h) override { return surface.TargetFor(w, h); }

protected:
    bool IsOccluded() const override { return surface.IsOccluded(); }
    void DrawPicture(const PresentedPicture& p) override { surface.Draw(p); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0x80, 0x80, 0x80));
        surface.Paint(painter);
    }
};

// One solid BGRA picture of the target size for a coded size, presented from
// a thread of its own.
void PushPicture(SurfaceHost& host, int codedW, int codedH, QRgb colour) {
    std::thread video([&] {
        PresentedPicture p;
        p.codedWidth = codedW;
        p.codedHeight = codedH;
        p.rect = host.PictureTarget(codedW, codedH);
        std::vector<std::uint32_t> pixels;
        if (!p.rect.empty()) {
            pixels.assign(static_cast<std::size_t>(p.rect.width()) * p.rect.height(),
                          0xff000000u | colour);
            p.picture = {reinterpret_cast<const std::uint8_t*>(pixels.data()), p.rect.width(),
                         p.rect.height(), p.rect.width() * 4};
        }
        host.PresentPicture(p);
    });
    video.join();
}

QRgb Probe(SurfaceHost& host, int x, int y) {
    return host.grab().toImage().pixel(x, y) | 0xff000000u;
}

constexpr QRgb kRed = 0xd02020;
constexpr QRgb kBlue = 0x2040d0;
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kGrey = qRgb(0x80, 0x80, 0x80);

struct ModeCase {
    ScreenMode mode;
    QRect expected;  // where a 4:3 picture goes in the 480 x 270 area at (80, 100)
};

void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << "mode " << static_cast<int>(c.mode);
}

class SurfaceModeTest : public testing::TestWithParam<ModeCase> {};

TEST_P(SurfaceModeTest, FourThreePictureInA16By9Area) {
    SurfaceHost host;
    host.surface.SetArea(QRect(80, 100, 480, 270), 1.0);
    host.surface.SetMode(GetParam().mode);
    host.surface.SetOccluded(false);
    PushPicture(host, 320, 240, kRed);
    ASSERT_TRUE(test::WaitFor([&] { return host.surface.HasPicture(); }));
    EXPECT_EQ(host.surface.PictureRect(), GetParam().expected);
    const QImage shot = host.grab().toImage();
    const auto at = [&](int x, int y) { return shot.pixel(x, y) | 0xff000000u; };
    EXPECT_EQ(at(320, 235), 0xff000000u | kRed);  // the middle
    // Left and right edges of the area: bars in fit mode, picture otherwise.
    const QRgb edge = GetParam().mode == ScreenMode::Fit ? kBlack : (0xff000000u | kRed);
    EXPECT_EQ(at(82, 235), edge);
    EXPECT_EQ(at(557, 235), edge);
    // Top and bottom of the area: picture in every mode (no bars there).
    EXPECT_EQ(at(320, 101), 0xff000000u | kRed);
    EXPECT_EQ(at(320, 368), 0xff000000u | kRed);
    // Outside the area: the host's own background, also in cover mode.
    EXPECT_EQ(at(40, 235), kGrey);
    EXPECT_EQ(at(320, 90), kGrey);
    EXPECT_EQ(at(320, 380), kGrey);
}

INSTANTIATE_TEST_SUITE_P(Modes, SurfaceModeTest,
                         testing::Values(ModeCase{ScreenMode::Fit, QRect(140, 100, 360, 270)},
                                         ModeCase{ScreenMode::Cover, QRect(80, 55, 480, 360)},
                                         ModeCase{ScreenMode::Wide, QRect(80, 100, 480, 270)}));

TEST(PictureSurfaceTest, RepaintsThePictureRectangleOnlyOnceItStands) {
    SurfaceHost host;
    host.surface.SetArea(QRect(0, 40, 640, 360), 1.0);
    host.surface.SetOccluded(false);
    PushPicture(host, 320, 240, kRed);
    ASSERT_TRUE(test::WaitFor([&] { return !host.Repaints().empty(); }));
    // A new rectangle: the whole area (bars included).
    EXPECT_EQ(host.Repaints().back(), QRect(0, 40, 640, 360));
    PushPicture(host, 320, 240, kBlue);
    ASSERT_TRUE(test::WaitFor([&] { return host.Repaints().size() >= 2; }));
    EXPECT_EQ(host.Repaints().back(), QRect(80, 40, 480, 360));
    EXPECT_EQ(Probe(host, 320, 200), 0xff000000u | kBlue);
}

TEST(PictureSurfaceTest, PausedKeepsTheLastPictureAndRescalesItOnChange) {
    SurfaceHost host;
    host.surface.SetArea(QRect(0, 0, 640, 360), 1.0);
    host.surface.SetOccluded(false);
    PushPicture(host, 320, 240, kRed);
    ASSERT_TRUE(test::WaitFor([&] { return host.surface.HasPicture(); }));
    host.SetPausedOrStopped(true);
    PushPicture(host, 320, 240, kBlue);  // not drawn while paused
    EXPECT_EQ(host.surface.PicturesDrawn(), 1);
    EXPECT_EQ(Probe(host, 320, 180), 0xff000000u | kRed);
    EXPECT_EQ(Probe(host, 20, 180), kBlack);
    // Wide screen while paused: the kept picture now fills the 16:9 area.
    host.surface.SetMode(ScreenMode::Wide);
    EXPECT_EQ(host.surface.PictureRect(), QRect(0, 0, 640, 360));
    EXPECT_EQ(Probe(host, 20, 180), 0xff000000u | kRed);
    // A resize while paused: the picture follows the new area.
    host.surface.SetMode(ScreenMode::Fit);
    host.surface.SetArea(QRect(0, 0, 320, 360), 1.0);
    EXPECT_EQ(host.surface.PictureRect(), QRect(0, 60, 320, 240));
    EXPECT_EQ(Probe(host, 160, 30), kBlack);
    EXPECT_EQ(Probe(host, 160, 180), 0xff000000u | kRed);
    EXPECT_EQ(Probe(host, 480, 180), kGrey);
    // Playing again: the next picture replaces the scaled copy.
    host.SetPausedOrStopped(false);
    PushPicture(host, 320, 240, kBlue);
    EXPECT_EQ(host.surface.PicturesDrawn(), 2);
    EXPECT_EQ(Probe(host, 160, 180), 0xff000000u | kBlue);
    // Released: nothing is drawn until the next picture.
    host.surface.Release();
    EXPECT_FALSE(host.surface.HasPicture());
    EXPECT_EQ(Probe(host, 160, 180), kGrey);
}

TEST(PictureSurfaceTest, OccludedPicturesArePacedNotDrawn) {
    SurfaceHost host;
    host.surface.SetArea(QRect(0, 0, 640, 360), 1.0);
    // A new surface counts as occluded until its window shows.
    EXPECT_TRUE(host.surface.IsOccluded());
    EXPECT_TRUE(host.surface.TargetFor(320, 240).empty());
    PushPicture(host, 320, 240, kRed);
    EXPECT_EQ(host.PictureCount(), 1);
    EXPECT_EQ(host.surface.PicturesDrawn(), 0);
    host.surface.SetOccluded(false);
    EXPECT_EQ(host.surface.TargetFor(320, 240), (PixelRect{80, 0, 560, 360}));
}

TEST(PictureSurfaceTest, DevicePixelsFollowTheRatio) {
    SurfaceHost host;
    host.surface.SetArea(QRect(10, 20, 640, 360), 2.0);
    host.surface.SetOccluded(false);
    EXPECT_EQ(host.surface.TargetFor(1920, 1080), (PixelRect{20, 40, 1300, 760}));
    host.surface.SetMode(ScreenMode::Cover);
    EXPECT_EQ(host.surface.TargetFor(1000, 1000), (PixelRect{20, -240, 1300, 1040}));
}

}  // namespace
}  // namespace tvx
