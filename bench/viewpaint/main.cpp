// tarvox-viewpaint: what one presented picture costs the UI thread's paint
// in the main view, with the side panel over the picture.
//
// The view (1280 x 720, offscreen) shows a page that draws 20 list rows of
// text, as the channel list does. Pictures of the content area's size are
// presented from a thread of their own; after each, the picture's rectangle
// is painted (QWidget::render into an image, on the UI thread). Two rounds:
// the side panel kept in its layer (the view as it is), and the layer drawn
// again for every picture (what drawing the panel with each picture costs).
//
//   QT_QPA_PLATFORM=offscreen tarvox-viewpaint [pictures]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <thread>
#include <vector>

#include "panels/SidePanelPage.h"
#include "platform/SettingsStore.h"
#include "view/ChildView.h"

namespace {

// A list of 20 rows of text with a selected row, as the channel list draws.
class ListPage : public tvx::SidePanelPage {
public:
    void SetRect(const QRectF& r) override { rect_ = r; }
    void Paint(QPainter& p, const tvx::ViewAssets&) const override {
        p.setPen(Qt::white);
        for (int i = 0; i < 20; ++i) {
            const QRectF row(rect_.left() + 10, rect_.top() + 40 + i * 28, rect_.width() - 20, 28);
            if (i == 3) p.fillRect(row, QColor(0x86, 0xA7, 0xCA, 102));
            p.drawText(row.adjusted(36, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("Channel number %1 - live news and music").arg(i + 1));
            p.fillRect(QRectF(row.left() + 4, row.top() + 4, 24, 20), QColor(40, 90, 160));
        }
    }
    void Redraw() { Changed(); }

private:
    QRectF rect_;
};

double Round(CChildView& view, ListPage& page, int pictures, bool redrawPanel) {
    const tvx::PixelRect target = view.PictureTarget(1280, 720);
    std::vector<std::uint32_t> pixels(
        static_cast<std::size_t>(std::max(target.width(), 0)) * std::max(target.height(), 0),
        0xff3050a0u);
    const QRect area = view.Layout().contentArea.toAlignedRect();
    QImage canvas(view.size(), QImage::Format_RGB32);
    qint64 paintNs = 0;
    for (int i = 0; i < pictures; ++i) {
        std::thread video([&] {
            tvx::PresentedPicture p;
            p.codedWidth = 1280;
            p.codedHeight = 720;
            p.rect = target;
            p.picture = {reinterpret_cast<const std::uint8_t*>(pixels.data()), target.width(),
                         target.height(), target.width() * 4};
            view.PresentPicture(p);
        });
        video.join();
        if (redrawPanel) page.Redraw();
        QElapsedTimer t;
        t.start();
        view.render(&canvas, area.topLeft(), QRegion(area));
        paintNs += t.nsecsElapsed();
    }
    return static_cast<double>(paintNs) / pictures / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int pictures = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    QTemporaryDir dir;
    auto settings = tvx::SettingsStore::OpenSettingsKey((dir.path() + "/s.ini").toStdString());
    CChildView view(nullptr, nullptr, *settings);
    auto owned = std::make_unique<ListPage>();
    ListPage& page = *owned;
    view.SetPage(tvx::SideTab::Menu, std::move(owned));
    view.resize(1280, 720);
    view.show();
    view.SetPausedOrStopped(false);
    QCoreApplication::processEvents();

    Round(view, page, 20, false);  // warm-up: caches, fonts
    const double layered = Round(view, page, pictures, false);
    const double redrawn = Round(view, page, pictures, true);
    std::printf("pictures %d, paint of the picture's rectangle per picture:\n", pictures);
    std::printf("  side panel from its layer   %.3f ms\n", layered);
    std::printf("  side panel drawn again      %.3f ms\n", redrawn);
    std::printf("  layer builds %d\n", view.PanelLayerBuilds());
    return 0;
}
