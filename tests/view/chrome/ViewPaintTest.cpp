// The idle window as drawn: theme colours probed inside solid fills (never
// on text or edges), in both themes, at the default and the minimum size.
#include <gtest/gtest.h>

#include "view/ViewFixture.h"

namespace tvx {
namespace {

using test::Near;
using test::ViewFixture;

struct ThemeRow {
    const char* name;
    int background, color;
    QColor titleBar, menuBar, border;
};

const ThemeRow kThemes[] = {
    // Blue border: #09485E at 0.8 over black.
    {"blue", 0, 0, QColor(0x00, 0x0C, 0x1F), QColor(0x00, 0x13, 0x33), QColor(7, 58, 75)},
    {"dark", 1, 1, QColor(0x24, 0x24, 0x25), QColor(0x16, 0x16, 0x18), QColor(0x4F, 0x4F, 0x4F)},
    // The dark picture always comes with the dark colours.
    {"dark picture, stored blue", 1, 0, QColor(0x24, 0x24, 0x25), QColor(0x16, 0x16, 0x18),
     QColor(0x4F, 0x4F, 0x4F)},
};

TEST(ViewPaint, IdleWindowInBothThemes) {
    for (const ThemeRow& theme : kThemes) {
        for (const QSize size : {QSize(1280, 720), QSize(460, 384)}) {
            SCOPED_TRACE(testing::Message()
                         << theme.name << " " << size.width() << "x" << size.height());
            ViewFixture f(theme.background, theme.color, size);
            const QImage image = f.Grab();
            ASSERT_EQ(image.size(), size);
            const ViewLayout& l = f.view->Layout();
            // Title bar between the title text and the caption buttons.
            const int titleX = static_cast<int>(l.titleDragArea.left() + 20);
            EXPECT_TRUE(Near(image.pixel(titleX, 10), theme.titleBar));
            EXPECT_TRUE(Near(image.pixel(l.minimizeButton.left() - 10, 25), theme.titleBar));
            // Menu bar right of the six items.
            EXPECT_TRUE(Near(image.pixel(static_cast<int>(l.menuItemsUnion.right()) + 10, 48),
                             theme.menuBar));
            EXPECT_TRUE(Near(image.pixel(size.width() - 20, 55), theme.menuBar));
            // The border ring on the outermost pixels.
            EXPECT_TRUE(Near(image.pixel(0, size.height() / 2), theme.border));
            EXPECT_TRUE(Near(image.pixel(size.width() - 1, size.height() / 2), theme.border));
            EXPECT_TRUE(Near(image.pixel(size.width() / 2, size.height() - 1), theme.border));
        }
    }
}

TEST(ViewPaint, NoBorderWhileTheFrameIsMaximised) {
    ViewFixture f;
    f.view->SetMaximized(true);
    EXPECT_TRUE(Near(f.Grab().pixel(0, 360), Qt::black));
}

TEST(ViewPaint, HoveredCaptionButtonIsHighlighted) {
    ViewFixture f;
    const ViewLayout& l = f.view->Layout();
    // A corner of the close button, outside its cross.
    const QPoint corner = l.closeButton.topLeft().toPoint() + QPoint(2, 2);
    EXPECT_TRUE(Near(f.Grab().pixel(corner), QColor(0x00, 0x0C, 0x1F)));
    f.Mouse(QEvent::MouseMove, l.closeButton.center());
    EXPECT_EQ(f.view->State().captionHover, CaptionButton::Close);
    EXPECT_TRUE(Near(f.Grab().pixel(corner), QColor(0x0A, 0x7B, 0xFF)));
    f.Mouse(QEvent::MouseMove, QPointF(640, 400));
    EXPECT_TRUE(Near(f.Grab().pixel(corner), QColor(0x00, 0x0C, 0x1F)));
}

}  // namespace
}  // namespace tvx
