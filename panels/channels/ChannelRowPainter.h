// Drawing of the stream lists: one stream row (shared by the channel list
// and My Streams) and the whole channel list with its empty state, the
// "Load More" row and the scroll bar thumb.
//
// Pure drawing from what the caller hands in (the model, its measured row
// faces, the thumbnails, the images and colours of the theme); nothing here
// changes state. UI thread (the view's one painter).
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>

#include "panels/PanelKit.h"  // ListFont()

namespace tvx {

class ChannelLists;
class ThumbnailCache;
struct RowFace;

// The images and colours the rows are drawn with.
struct RowLook {
    QImage placeholder;  // ico_channel: no thumbnail yet
    QImage lock;         // ico_lock
    QImage rateCount;    // ic_count_rate
    QImage starEmpty;    // ico_rate_star
    QImage starFilled;   // ico_rate_start_yellow
    QImage eye;          // ico_eye
    QImage emptyList;    // img_live_list
    QColor selection;    // the theme's selected row
};

namespace rowcolors {
inline const QColor kName{0x47, 0xB6, 0xE7};
inline const QColor kNameRecent{0x00, 0xFF, 0x00};
inline const QColor kText{0xFF, 0xFF, 0xFF};
inline const QColor kSoft{255, 255, 255, 153};  // 60 % white
inline const QColor kEven{0, 0, 0, 51};         // 20 % black
inline const QColor kOdd{0, 0, 0, 77};          // 30 % black
}  // namespace rowcolors

// The part of a thumbnail drawn into the square: its largest top-left square.
QRectF ThumbnailSource(QSize image);

// One stream row: `row` is the row's rectangle (60 high; the thumbnail cell
// at its left, the views and owner at its right), `fill` its background.
void PaintChannelRow(QPainter& p, const QRectF& row, const RowFace& face, const QImage& thumbnail,
                     const RowLook& look, const QColor& fill);

// The text of an empty list: per tab, and for Live whether the current
// search was answered with nothing.
QString EmptyListText(const ChannelLists& lists);

// The channel list in `panel` (window coordinates).
void PaintChannelList(QPainter& p, const QRectF& panel, const ChannelLists& lists,
                      const ThumbnailCache& thumbnails, const RowLook& look, bool loadMoreHover);

}  // namespace tvx
