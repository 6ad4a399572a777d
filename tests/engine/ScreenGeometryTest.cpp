#include <gtest/gtest.h>

#include "engine/video/ScreenGeometry.h"

namespace tvx {
namespace {

struct GeometryCase {
    const char* name;
    ScreenMode mode;
    PixelRect area;
    int w, h;
    PixelRect expected;
};

TEST(ScreenGeometryTest, PictureRectangleTable) {
    const PixelRect hd{0, 0, 1600, 900};      // 16:9 area
    const PixelRect tall{10, 20, 810, 1220};  // 800 x 1200 area with an offset
    const GeometryCase cases[] = {
        // Same ratio: every mode fills the area exactly.
        {"16:9 cover", ScreenMode::Cover, hd, 1920, 1080, hd},
        {"16:9 fit", ScreenMode::Fit, hd, 1920, 1080, hd},
        {"16:9 wide", ScreenMode::Wide, hd, 1920, 1080, hd},
        // 4:3 picture: fit keeps 4:3 with bars left and right (1200 wide).
        {"4:3 fit", ScreenMode::Fit, hd, 640, 480, {200, 0, 1400, 900}},
        // Wide mode stretches 4:3 to 16:9: the whole 16:9 area.
        {"4:3 wide stretched", ScreenMode::Wide, hd, 640, 480, hd},
        // Cover: 4:3 fills the width, 1200 high, cut 150 at top and bottom.
        {"4:3 cover", ScreenMode::Cover, hd, 640, 480, {0, -150, 1600, 1050}},
        // Portrait 9:16 in cover mode: fills the width, cut at top and bottom.
        {"portrait cover", ScreenMode::Cover, hd, 1080, 1920, {0, -972, 1600, 1872}},
        // Portrait in fit mode: pillar-boxed, full height.
        {"portrait fit", ScreenMode::Fit, hd, 1080, 1920, {547, 0, 1053, 900}},
        // A very wide picture in cover mode fills the height, cut at the sides.
        {"2.4:1 cover", ScreenMode::Cover, hd, 2400, 1000, {-280, 0, 1880, 900}},
        // Tall area, 16:9 picture: fit letter-boxes (450 high), offset kept.
        {"tall area fit", ScreenMode::Fit, tall, 1920, 1080, {10, 395, 810, 845}},
        {"tall area wide", ScreenMode::Wide, tall, 640, 480, {10, 395, 810, 845}},
        {"tall area cover", ScreenMode::Cover, tall, 1920, 1080, {-656, 20, 1476, 1220}},
        // Degenerate inputs give nothing to draw.
        {"zero area", ScreenMode::Fit, {0, 0, 0, 0}, 640, 480, {}},
        {"zero picture", ScreenMode::Cover, hd, 0, 480, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PixelRect r = ComputePictureRect(c.mode, c.area, c.w, c.h);
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST(ScreenGeometryTest, CoverIsCutEquallyAndContainStaysInside) {
    const PixelRect area{0, 0, 1280, 720};
    for (int w : {320, 480, 640, 1280, 1920, 3840}) {
        for (int h : {240, 360, 720, 1080, 2160}) {
            const PixelRect cover = ComputePictureRect(ScreenMode::Cover, area, w, h);
            EXPECT_LE(cover.left, area.left);
            EXPECT_LE(cover.top, area.top);
            EXPECT_GE(cover.right, area.right);
            EXPECT_GE(cover.bottom, area.bottom);
            EXPECT_EQ(area.left - cover.left, cover.right - area.right);
            EXPECT_EQ(area.top - cover.top, cover.bottom - area.bottom);
            const PixelRect fit = ComputePictureRect(ScreenMode::Fit, area, w, h);
            EXPECT_GE(fit.left, area.left);
            EXPECT_GE(fit.top, area.top);
            EXPECT_LE(fit.right, area.right);
            EXPECT_LE(fit.bottom, area.bottom);
            EXPECT_TRUE(fit.width() == area.width() || fit.height() == area.height());
            EXPECT_NEAR(static_cast<double>(fit.width()) / fit.height(), static_cast<double>(w) / h,
                        0.02 * w / h);
        }
    }
}

TEST(ScreenGeometryTest, ModeCycleAndLabels) {
    EXPECT_EQ(NextScreenMode(ScreenMode::Cover), ScreenMode::Fit);
    EXPECT_EQ(NextScreenMode(ScreenMode::Fit), ScreenMode::Wide);
    EXPECT_EQ(NextScreenMode(ScreenMode::Wide), ScreenMode::Cover);

    EXPECT_EQ(ScreenModeName(ScreenMode::Cover), "Full Screen");
    EXPECT_EQ(ScreenModeName(ScreenMode::Fit), "Fit Screen");
    EXPECT_EQ(ScreenModeName(ScreenMode::Wide), "Wide Screen");

    const QString checked[] = {
        QString::fromUtf8("    Full Screen                        \xE2\x9C\x93"),
        QString::fromUtf8("    Fit Screen                         \xE2\x9C\x93"),
        QString::fromUtf8("    Wide Screen                     \xE2\x9C\x93"),
    };
    const QString plain[] = {"    Full Screen", "    Fit Screen", "    Wide Screen"};
    for (int chosen = 0; chosen < 3; ++chosen) {
        for (int item = 0; item < 3; ++item) {
            const QString text =
                ScreenModeMenuText(static_cast<ScreenMode>(item), static_cast<ScreenMode>(chosen));
            EXPECT_EQ(text, item == chosen ? checked[item] : plain[item]) << item << chosen;
        }
    }
}

}  // namespace
}  // namespace tvx
