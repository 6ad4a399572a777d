/*
 * Draws stream rows and the channel list from the model's shown records and their measured RowFace
 * values, using the thumbnail cache and the theme's RowLook. PaintChannelList picks the visible
 * rows from the scroll offset and hands each one to PaintChannelRow with its fill. An empty tab
 * gets a centred message and image instead, and the Live tab's "Load More" row is drawn as plain
 * text after the last stream.
 */
#include "panels/channels/ChannelRowPainter.h"

#include <QPainter>
#include <algorithm>

#include "panels/channels/ChannelLists.h"
#include "panels/channels/ThumbnailCache.h"

namespace tvx {

QRectF ThumbnailSource(QSize image) {
    // The square takes the shorter side, so a 120 by 80 image gives the 80 by 80 square at its
    // top-left.
    const int side = std::min(image.width(), image.height());
    return QRectF(0, 0, side, side);
}

namespace {

QRectF Ltrb(double l, double t, double r, double b) {
    return QRectF(QPointF(l, t), QPointF(r, b));
}

void DrawImage(QPainter& p, const QRectF& target, const QImage& image) {
    if (!image.isNull()) p.drawImage(target, image);
}

}  // namespace

void PaintChannelRow(QPainter& p, const QRectF& row, const RowFace& face, const QImage& thumbnail,
                     const RowLook& look, const QColor& fill) {
    p.fillRect(row, fill);
    const double x0 = row.left(), x1 = row.right(), top = row.top();
    // The thumbnail cell is a 42-pixel square inset 9 pixels from the row's top-left corner.
    const QRectF thumb = Ltrb(x0 + 9, top + 9, x0 + 51, top + 51);
    if (!thumbnail.isNull()) {
        p.drawImage(thumb, thumbnail, ThumbnailSource(thumbnail.size()));
    } else {
        // DrawImage skips a null image, so a theme without the placeholder leaves the cell showing
        // only the fill.
        DrawImage(p, thumb, look.placeholder);
    }
    const double tt = thumb.top();
    p.setFont(ListFont(13));
    p.setPen(face.recent ? rowcolors::kNameRecent : rowcolors::kName);
    p.drawText(Ltrb(x0 + 60, tt, x0 + 260, tt + 14), Qt::AlignLeft | Qt::AlignVCenter, face.name);
    p.setFont(ListFont(12));
    p.setPen(rowcolors::kText);
    p.drawText(Ltrb(x0 + 60, tt + 16, x0 + 260, tt + 29), Qt::AlignLeft | Qt::AlignTop,
               face.codeLine);
    DrawImage(p, Ltrb(x1 - 30, tt + 9, x1 - 10, tt + 29), look.eye);
    p.drawText(Ltrb(x1 - 80, tt + 9, x1 - 33, tt + 29), Qt::AlignRight | Qt::AlignVCenter,
               face.views);
    p.setFont(ListFont(11));
    p.drawText(Ltrb(x1 - 110, tt + 31, x1 - 10, tt + 43), Qt::AlignRight | Qt::AlignVCenter,
               face.owner);
    // Five stars: the filled ones first.
    const double sb = row.bottom() - 4, st = row.bottom() - 16;
    // The stars are 12 pixels wide on a 14-pixel step from x0 + 60, so they end at x0 + 128.
    for (int k = 0; k < 5; ++k)
        DrawImage(p, Ltrb(x0 + 60 + 14 * k, st, x0 + 72 + 14 * k, sb),
                  k < face.stars ? look.starFilled : look.starEmpty);
    // x is x0 + 150: the rate count is right-aligned up to x + 2, and the lock or rate-count icon
    // follows it to x + 23.
    const double x = x0 + 60 + 14 * 5 + 20;
    p.drawText(Ltrb(x - 28, st, x + 2, sb), Qt::AlignRight | Qt::AlignVCenter, face.rateCount);
    DrawImage(p, Ltrb(x + 2, st, x + 23, sb), face.locked ? look.lock : look.rateCount);
}

QString EmptyListText(const ChannelLists& lists) {
    // The Favourites tab and a Live tab not yet answered both fall through to the prompt to type
    // in the search box.
    if (lists.Tab() == ChannelLists::kRecentTab)
        return QStringLiteral("No recent stream, click on Live tab\nto search for stream.");
    if (lists.Tab() == ChannelLists::kLiveTab && lists.LiveSearchFoundNothing())
        return QStringLiteral("No stream found.\nTry other words in the search box.");
    return QStringLiteral("Type on the search box\nthe stream you want to search.");
}

void PaintChannelList(QPainter& p, const QRectF& panel, const ChannelLists& lists,
                      const ThumbnailCache& thumbnails, const RowLook& look, bool loadMoreHover) {
    const int count = lists.CountShown();
    // The count includes the "Load More" row, so the Live tab only looks empty when no streams
    // came and no further page is offered.
    if (count == 0) {
        p.setFont(ListFont(12));
        p.setPen(rowcolors::kSoft);
        p.drawText(panel, Qt::AlignCenter, EmptyListText(lists));
        const QPointF c = panel.center();
        DrawImage(p, Ltrb(c.x() - 30, c.y() - 80, c.x() + 30, c.y() - 20), look.emptyList);
        return;
    }
    p.save();
    p.setClipRect(panel);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const int height = static_cast<int>(panel.height());
    double right = panel.right();
    // ThumbRect gives a panel-relative vertical position, hence the shift by the panel's top; rows
    // then stop 13 pixels short of the right edge to leave room for the bar.
    if (lists.NeedsScrollBar()) {
        const QRectF thumb = lists.ThumbRect(panel.right()).translated(0, panel.top());
        p.fillRect(thumb, rowcolors::kSoft);
        right -= 13;
    }
    const int rowHeight = ChannelLists::kRowHeight;
    const int scroll = lists.Scroll();
    const std::vector<Channel>& records = lists.Shown();
    const std::vector<RowFace>& faces = lists.ShownFaces();
    const int selected = lists.Selected();
    // Drawing starts from the first row reaching into view: with an offset of 90 and rows of 60,
    // row 1 is drawn from 30 pixels above the panel's top, where the clip cuts it.
    for (int i = scroll / rowHeight; i < count; ++i) {
        const double top = panel.top() + i * rowHeight - scroll;
        // The loop ends at the first row starting at or below the panel's bottom edge.
        if (top >= panel.top() + height) break;
        const QRectF row = Ltrb(panel.left(), top, right, top + rowHeight);
        if (lists.IsLoadMoreRow(i)) {
            if (i == selected || loadMoreHover) p.fillRect(row, rowcolors::kSoft);
            p.setFont(ListFont(13));
            p.setPen(rowcolors::kText);
            p.drawText(row, Qt::AlignCenter, QStringLiteral("Load More"));
            // The "Load More" row is always the last one, so nothing follows it.
            break;
        }
        // The guard stops the loop when the faces hold fewer rows than the count.
        if (i >= static_cast<int>(faces.size())) break;
        const QColor fill = i == selected ? look.selection
                            : (i % 2)     ? rowcolors::kOdd
                                          : rowcolors::kEven;
        PaintChannelRow(p, row, faces[static_cast<std::size_t>(i)],
                        thumbnails.Lookup(records[static_cast<std::size_t>(i)].Code), look, fill);
    }
    p.restore();
}

}  // namespace tvx
