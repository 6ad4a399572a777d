// tarvox-benchlist: the channel list's drawing cost. Fills a list of 200
// streams (with thumbnails), then scrolls it from top to bottom and back in
// 10-pixel steps, drawing the list into a 300 x 600 image at each step as the
// view would, and prints the time per drawing (mean, 95th percentile, worst).
// Over video the view draws the list once per picture, so at 30 pictures per
// second the list's share is the mean time x 30 per second.
//
//   tarvox-benchlist [--rows N] [--rounds N]
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "panels/channels/ChannelLists.h"
#include "panels/channels/ChannelRowPainter.h"
#include "panels/channels/ThumbnailCache.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int rows = 200, rounds = 5;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--rows")
            rows = std::max(1, std::atoi(argv[++i]));
        else if (std::string(argv[i]) == "--rounds")
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    tvx::ChannelLists lists;
    std::vector<tvx::Channel> records;
    tvx::ThumbnailCache thumbnails;
    QImage thumb(400, 225, QImage::Format_ARGB32_Premultiplied);
    thumb.fill(QColor(40, 120, 200));
    for (int i = 0; i < rows; ++i) {
        tvx::Channel c;
        c.Code = QStringLiteral("code%1").arg(i);
        c.Name = QStringLiteral("A stream with a rather long name %1").arg(i);
        c.Language = QStringLiteral("English");
        c.ViewByAll = QString::number(i * 37);
        c.UserName = QStringLiteral("owner%1").arg(i);
        c.AverageRating = QString::number(i % 6);
        c.RateCount = QString::number(i);
        c.UserId = 1;
        records.push_back(c);
        thumbnails.StoreThumbnail(c.Code.toStdString(), thumb);
    }
    lists.SetTab(tvx::ChannelLists::kFavouritesTab);
    lists.SetFavourites(records);
    const QRectF panel(0, 0, 300, 600);
    lists.SetHeight(600);
    tvx::RowLook look;
    look.selection = QColor(0x86, 0xA7, 0xCA, 102);
    for (QImage* image : {&look.placeholder, &look.lock, &look.rateCount, &look.starEmpty,
                          &look.starFilled, &look.eye}) {
        *image = QImage(20, 20, QImage::Format_ARGB32_Premultiplied);
        image->fill(Qt::white);
    }
    QImage target(300, 600, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> times;
    const int end = lists.ContentHeight() - 600;
    QElapsedTimer clock;
    for (int r = 0; r < rounds; ++r) {
        for (int dir : {1, -1}) {
            for (int step = 0; step <= end / 10; ++step) {
                lists.ScrollBy(dir * 10);
                target.fill(Qt::transparent);
                clock.start();
                QPainter p(&target);
                tvx::PaintChannelList(p, panel, lists, thumbnails, look, false);
                p.end();
                times.push_back(clock.nsecsElapsed() / 1e6);
            }
        }
    }
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (double t : times) sum += t;
    std::printf("rows %d drawings %zu mean %.3f ms p95 %.3f ms worst %.3f ms\n", rows, times.size(),
                sum / times.size(), times[times.size() * 95 / 100], times.back());
    return 0;
}
