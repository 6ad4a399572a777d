// tarvox-contact-sheet: draws every named image twice, once over the blue
// window background and once over the dark one, with its name below, into
// one PNG, so the whole set can be looked over at once; below the cells, a
// small window assembled from the images shows how the pieces fit together.
//
//   tarvox-contact-sheet <output.png> [--scale N] [--only REGEX] [--columns N] [--mock]
//                        [--theme blue|dark]
//
// --scale renders the sheet (and every image) at N device pixels per pixel,
// for a close look at small icons; --only keeps the names REGEX matches;
// --columns sets the cells per row and theme (default 9); --mock adds the
// assembled window to a filtered sheet; --theme draws one half only. Exit status 1 when an image
// fails to render or the PNG cannot be written.
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <cstdio>

#include "assets/Assets.h"

namespace {

// The sheet's layout constants, in logical pixels. A cell is 170 x 100. Its image area of 160 x 72
// sits 5 px in from each side and 6 px from the top, and the name goes below it. Each half is 2 x
// kMargin + columns x kCellWidth wide, so the default 9 columns give 32 + 1530 = 1562. kHeader is
// the band at the top that holds the theme title.
constexpr int kCellWidth = 170;
constexpr int kCellHeight = 100;
constexpr int kImageAreaWidth = 160;
constexpr int kImageAreaHeight = 72;
constexpr int kMargin = 16;
constexpr int kHeader = 44;

// What differs between the two halves: the background image name, the variant word put into the
// "%1" image names, and two colours. The mock and the cells use these colours to stand in for the
// painted side panel and the selected row.
struct Theme {
    const char* title;
    const char* background;  // window background image
    const char* variant;     // "blue" or "black" image variants
    QColor panel;            // behind every cell, like the side panel
    QColor selection;        // selected list row
};

// Draws `name` stretched into `rect`, the way the window draws its images.
void Put(QPainter& p, const tvx::Assets& assets, const QString& name, const QRectF& rect,
         bool& ok) {
    const QImage image = assets.Image(name);
    // A missing image becomes a translucent red box in its place and clears `ok`. Drawing goes on,
    // so one sheet shows every failure and the exit status still reports it.
    if (image.isNull()) {
        p.fillRect(rect, QColor(255, 0, 0, 160));
        ok = false;
        return;
    }
    p.drawImage(rect, image);
}

// Asks for "Arial" by family name at a pixel size rather than a point size. Text then keeps the
// same size in logical pixels at any --scale.
QFont Arial(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

void Text(QPainter& p, const QRectF& rect, const QString& text, int pixels, QColor colour,
          Qt::Alignment align = Qt::AlignCenter) {
    p.setFont(Arial(pixels));
    p.setPen(colour);
    p.drawText(rect, align, text);
}

// Draws `bg` covering `target`, cropped from its top-left corner.
void Cover(QPainter& p, const QImage& bg, const QRectF& target) {
    const QSizeF src = bg.deviceIndependentSize();
    // Takes the larger of the two ratios, so the image covers the whole target. The part that
    // sticks out is cut off on the right or at the bottom, not centred. Example: a 1920 x 1080
    // image into 800 x 600 gives max(0.417, 0.556) = 0.556, and the used part is 1440 x 1080 from
    // the top-left.
    const qreal scale = qMax(target.width() / src.width(), target.height() / src.height());
    const QSizeF used(target.width() / scale, target.height() / scale);
    // The source rectangle is given in the image's device pixels. The logical size is therefore
    // multiplied by its devicePixelRatio, so a 2x image still crops the same region.
    p.drawImage(target, bg, QRectF(QPointF(0, 0), used * bg.devicePixelRatio()));
}

// One slider the way the control bar draws it: the track stretched a quarter
// of its height beyond both ends, the filled part up to the value, the knob.
void Slider(QPainter& p, const tvx::Assets& assets, const QRectF& track, double value,
            const char* knob, bool& ok) {
    // Example: for a 20 px high track the groove sticks out 5 px past each end. The filled part
    // starts at the groove's left end, not the track's. The knob is a square as high as the track,
    // centred on the value.
    const qreal ext = track.height() / 4;
    const QRectF full = track.adjusted(-ext, 0, ext, 0);
    Put(p, assets, QStringLiteral("img_video_seek"), full, ok);
    // The value is read as a fraction of the track, not of the longer groove. 0.35 on a 240 px
    // track puts the knob centre 84 px from the track's left edge.
    const qreal x = track.left() + track.width() * value;
    Put(p, assets, QStringLiteral("img_video_seek_value"),
        QRectF(full.left(), track.top(), x - full.left(), track.height()), ok);
    const qreal k = track.height();
    Put(p, assets, QString::fromLatin1(knob), QRectF(x - k / 2, track.top(), k, k), ok);
}

// A small window built from the theme's images: tabs bar with side tabs,
// channel list, video area with the control bar, and a conversation. It shows
// how the pieces (bubble caps, input field caps, tabs) join up.
void DrawWindowMock(QPainter& p, const tvx::Assets& assets, const Theme& theme, const QRectF& r,
                    bool& ok) {
    const QString v = QString::fromLatin1(theme.variant);
    // Puts the theme variant into the single "%1" of a base name. "bg_toolbar_%1" becomes
    // "bg_toolbar_blue" or "bg_toolbar_black".
    auto name = [&](const char* base) { return QString::fromLatin1(base).arg(v); };
    p.save();
    // The clip keeps the cover-cropped background and any overhanging pieces inside the mock's
    // rectangle. The clip is undone by the restore at the end.
    p.setClipRect(r);
    Cover(p, assets.Image(QString::fromLatin1(theme.background)), r);
    const qreal L = r.left(), T = r.top(), R = r.right(), B = r.bottom();

    // Tabs bar: menu tab selected, search tab hovered.
    const QRectF bar(L, T, r.width(), 37);
    Put(p, assets, name("bg_toolbar_%1"), bar, ok);
    const char* tabs[] = {"btn_tabs_menu_%1_active", "btn_tabs_search_%1_hover",
                          "btn_tabs_messenger_%1", "btn_tabs_info_%1"};
    qreal x = L + 10;
    for (const char* tab : tabs) {
        // The first tab, recognised by x still being L + 10, is 35 wide and the others 34, with a
        // 2 px gap. Their left edges fall at L+10, L+47, L+83 and L+119.
        Put(p, assets, name(tab), QRectF(x, bar.bottom() - 35, x == L + 10 ? 35 : 34, 35), ok);
        x += (x == L + 10 ? 35 : 34) + 2;
    }
    const qreal m = bar.center().y();
    Put(p, assets, QStringLiteral("btn_open_link"), QRectF(R - 120, m - 15, 100, 30), ok);
    Put(p, assets, QStringLiteral("btn_open_file_hover"), QRectF(R - 230, m - 15, 100, 30), ok);

    // Channel list.
    const QRectF side(L, bar.bottom(), 300, B - bar.bottom());
    Put(p, assets, name("bg_channellist_%1"), side, ok);
    Put(p, assets, name("bg_tab_%1"), QRectF(side.left(), side.top(), 300, 36), ok);
    const char* captions[] = {"Recent", "Favourites", "Live"};
    for (int i = 0; i < 3; ++i) {
        const QRectF tab(side.left() + i * 100, side.top(), 100, 36);
        Text(p, tab, QString::fromLatin1(captions[i]), 12, Qt::white);
        if (i < 2)
            Put(p, assets, QStringLiteral("separator"),
                QRectF(tab.right(), tab.center().y() - 8, 1, 16), ok);
    }
    // A 70 px white line centred at x = 250, the middle of the third 100 px caption ("Live"). It
    // sits 30 px down, inside the 36 px tab strip.
    p.fillRect(QRectF(side.left() + 250 - 35, side.top() + 30, 70, 1), Qt::white);
    const QRectF row(side.left(), side.top() + 36, 300, 38);
    Put(p, assets, name("bg_search_channel_%1"), row.adjusted(10, 5, -10, -5), ok);
    Put(p, assets, QStringLiteral("ico_search"),
        QRectF(row.left() + 15, row.center().y() - 10, 20, 20), ok);
    Text(p, row.adjusted(40, 5, -30, -5), QStringLiteral("Search Live Streams"), 12,
         QColor(255, 255, 255, 150), Qt::AlignLeft | Qt::AlignVCenter);
    const char* streams[] = {"Harbour Radio", "City Lights Live", "Morning Jazz"};
    for (int i = 0; i < 3; ++i) {
        // The rows are 292 wide, 8 less than the panel, and 60 high, stacked under the search row.
        const QRectF item(side.left(), row.bottom() + i * 60, 292, 60);
        // Row 1 shows the selection colour. Rows 0 and 2 get black at alpha 51; an odd row that
        // was not selected would get 77.
        p.fillRect(item, i == 1 ? theme.selection : QColor(0, 0, 0, i % 2 ? 77 : 51));
        Put(p, assets, QStringLiteral("ico_channel"),
            QRectF(item.left() + 9, item.top() + 9, 42, 42), ok);
        Text(p, QRectF(item.left() + 60, item.top() + 8, 160, 18), QString::fromLatin1(streams[i]),
             13, QColor(0x47, 0xB6, 0xE7), Qt::AlignLeft | Qt::AlignVCenter);
        Put(p, assets, QStringLiteral("ico_eye"),
            QRectF(item.right() - 30, item.top() + 18, 20, 20), ok);
        Text(p, QRectF(item.right() - 80, item.top() + 18, 47, 20), QStringLiteral("1,204"), 12,
             Qt::white, Qt::AlignRight | Qt::AlignVCenter);
        // Rows alternate between 3 and 4 yellow stars out of 5, so both star images appear.
        const int filled = 3 + i % 2;
        for (int k = 0; k < 5; ++k) {
            Put(p, assets, QLatin1String(k < filled ? "ico_rate_start_yellow" : "ico_rate_star"),
                QRectF(item.left() + 60 + 14 * k, item.bottom() - 16, 12, 12), ok);
        }
        // X is 20 px past the fifth star. The count text ends at X + 2 and the icon starts there,
        // so the two meet with no gap.
        const qreal X = item.left() + 60 + 14 * 5 + 20;
        Text(p, QRectF(X - 28, item.bottom() - 16, 30, 12), QStringLiteral("12"), 11, Qt::white,
             Qt::AlignRight | Qt::AlignVCenter);
        Put(p, assets, QLatin1String(i == 2 ? "ico_lock" : "ic_count_rate"),
            QRectF(X + 2, item.bottom() - 16, 21, 12), ok);
    }

    // Conversation on the right.
    const QRectF chat(R - 300, bar.bottom(), 300, B - bar.bottom());
    // The conversation panel reuses the channel list background, stretched to its own height.
    Put(p, assets, name("bg_channellist_%1"), chat, ok);
    Put(p, assets, name("bg_inbox_title_%1"), QRectF(chat.left() + 2, chat.top() + 3, 296, 37), ok);
    Put(p, assets, QStringLiteral("btn_back_message_hover"),
        QRectF(chat.left() + 11, chat.top() + 7, 30, 30), ok);
    Text(p, QRectF(chat.left() + 51, chat.top() + 3, 200, 37), QStringLiteral("Alex"), 13,
         Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
    struct Bubble {
        bool own;
        bool selected;
        qreal height;
        const char* text;
    } bubbles[] = {{false, false, 32, "Are you watching the\nharbour stream?"},
                   {true, true, 16, "Yes, it is great!"},
                   {true, false, 32, "The record button keeps\nthe whole show."}};
    qreal y = chat.top() + 60;
    for (const Bubble& b : bubbles) {
        const QString kind = QLatin1String(b.own ? "blue" : "black");
        const QString mid = QLatin1String(b.selected ? "_active_" : "_");
        const qreal x0 = b.own ? chat.right() - 203 : chat.left() + 8;
        const qreal x1 = b.own ? chat.right() - 10 : chat.left() + 205;
        // Each bubble has three slices. The 9 px top cap covers y-5 to y+4, the middle covers y+4
        // to y+height-4, and the 9 px bottom cap covers y+height-4 to y+height+5. The caps stick
        // out past the text band at both ends.
        Put(p, assets, QStringLiteral("ico_bubble_") + kind + mid + QStringLiteral("top"),
            QRectF(x0, y - 5, x1 - x0, 9), ok);
        Put(p, assets, QStringLiteral("ico_bubble_") + kind + mid + QStringLiteral("middle"),
            QRectF(x0, y + 4, x1 - x0, b.height - 8), ok);
        Put(p, assets, QStringLiteral("ico_bubble_") + kind + mid + QStringLiteral("bottom"),
            QRectF(x0, y + b.height - 4, x1 - x0, 9), ok);
        Text(p, QRectF(x0 + 12, y, x1 - x0 - 20, b.height), QString::fromLatin1(b.text), 12,
             Qt::white, Qt::AlignLeft | Qt::AlignVCenter);
        Text(p, QRectF(x0 + 12, y + b.height + 8, x1 - x0 - 20, 11),
             QLatin1String(b.own ? "Delivered, 09:41" : "09:40"), 10, QColor(255, 255, 255, 150),
             b.own ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
        // The next bubble starts 35 px below this one's text band. That leaves room for the bottom
        // cap and the 11 px status line, which starts 8 px below the band.
        y += b.height + 35;
    }
    // The input area is a 2 px border strip over a background. Inside it, the field runs from 10
    // px in on the left to 70 px from the right. It is built from 5 px top and bottom caps around
    // a middle of height - 30 = 30 px.
    const QRectF input(chat.left(), chat.bottom() - 60, 300, 60);
    Put(p, assets, QStringLiteral("img_message_box_bg_border"),
        QRectF(input.left(), input.top(), 300, 2), ok);
    Put(p, assets, QStringLiteral("img_message_box_bg"), input.adjusted(0, 2, 0, 0), ok);
    const qreal fl = input.left() + 10, fr = input.right() - 70;
    Put(p, assets, name("bg_search_box_%1_top"), QRectF(fl, input.top() + 10, fr - fl, 5), ok);
    Put(p, assets, name("bg_search_box_%1"),
        QRectF(fl, input.top() + 15, fr - fl, input.height() - 30), ok);
    Put(p, assets, name("bg_search_box_%1_bottom"), QRectF(fl, input.bottom() - 15, fr - fl, 5),
        ok);
    Text(p, QRectF(input.left() + 20, input.top() + 10, 178, 40), QStringLiteral("Write here..."),
         12, QColor(255, 255, 255, 150), Qt::AlignLeft | Qt::AlignVCenter);
    const qreal mid = input.top() + 30;
    Put(p, assets, QStringLiteral("search_clear"), QRectF(input.right() - 92, mid - 6, 12, 12), ok);
    Put(p, assets, QStringLiteral("btn_send"), QRectF(input.right() - 60, mid - 15, 50, 30), ok);

    // Video area: audio disc and the control bar with the seek bar shown.
    const QRectF video(side.right(), bar.bottom(), chat.left() - side.right(), B - bar.bottom());
    // The centre is rounded to a whole pixel, so the 30 px buttons placed at integer offsets from
    // it land on the pixel grid.
    const qreal cx = qRound(video.center().x());
    Put(p, assets, QStringLiteral("disc_ico"), QRectF(cx - 80, video.top() + 20, 160, 160), ok);
    // The control bar is 400 x 80, centred on the video area, with its bottom 5 px above the
    // mock's bottom.
    const QRectF control(cx - 200, B - 85, 400, 80);
    Put(p, assets, name("bg_control_%1"), control, ok);
    const qreal y0 = control.top() + 10;
    Put(p, assets, QStringLiteral("btn_pause_hover"), QRectF(cx - 20, y0 - 5, 40, 40), ok);
    Put(p, assets, QStringLiteral("btn_forward"), QRectF(cx + 30, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_reward"), QRectF(cx - 60, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_recording_normal"), QRectF(cx - 100, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_speaker"), QRectF(cx - 180, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_stop"), QRectF(cx + 70, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_fitscreen_normal_active"), QRectF(cx + 110, y0, 30, 30), ok);
    Put(p, assets, QStringLiteral("btn_fullscreen"), QRectF(cx + 150, y0, 30, 30), ok);
    // The volume slider sits between the speaker button and the recording button: 40 px wide after
    // a 5 px inset at each side.
    Slider(p, assets, QRectF(cx - 150 + 5, y0 + 5, 50 - 10, 20), 0.7, "img_volume_knoll", ok);
    const QRectF seek(cx - 180, control.bottom() - 30, 360, 20);
    // The seek slider is inset 60 px at both ends of the 360 px row. The two 50 px time labels sit
    // in those margins.
    Slider(p, assets, seek.adjusted(60, 0, -60, 0), 0.35, "img_video_knoll", ok);
    Text(p, QRectF(seek.left(), seek.top(), 50, 20), QStringLiteral("00:12:40"), 10, Qt::white,
         Qt::AlignLeft | Qt::AlignVCenter);
    Text(p, QRectF(seek.right() - 50, seek.top(), 50, 20), QStringLiteral("00:36:05"), 10,
         Qt::white, Qt::AlignRight | Qt::AlignVCenter);
    p.restore();
}

// Draws one half of the sheet at (x0, 0); returns false when an image failed.
bool DrawHalf(QPainter& p, const tvx::Assets& assets, const QStringList& names, const Theme& theme,
              int columns, int x0, int width, int height, int mockHeight) {
    bool ok = true;
    // Without the background image the half falls back to the plain panel colour and is reported
    // as failed, like any other missing image.
    const QImage bg = assets.Image(QString::fromLatin1(theme.background));
    const QRectF target(x0, 0, width, height);
    if (!bg.isNull()) {
        Cover(p, bg, target);
    } else {
        p.fillRect(target, theme.panel);
        ok = false;
    }
    p.setFont(Arial(20, true));
    p.setPen(Qt::white);
    p.drawText(QRectF(x0 + kMargin, 0, width, kHeader), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromLatin1(theme.title));

    const QFont label = Arial(10);
    const QFontMetrics metrics(label);
    // Ceiling division, so a partly filled last row still counts. 100 names in 9 columns give 12
    // rows; no names give 0.
    const int rows = (static_cast<int>(names.size()) + columns - 1) / columns;
    for (int i = 0; i < names.size(); ++i) {
        const int cx = x0 + kMargin + (i % columns) * kCellWidth;
        const int cy = kHeader + (i / columns) * kCellHeight;
        const QRectF cell(cx + 2, cy + 2, kCellWidth - 4, kCellHeight - 4);
        QColor panel = theme.panel;
        // The cell backing is the panel colour made translucent, so the theme background shows
        // through it.
        panel.setAlphaF(0.55);
        p.fillRect(cell, panel);

        const QImage image = assets.Image(names[i]);
        const QRectF area(cx + (kCellWidth - kImageAreaWidth) / 2.0, cy + 6, kImageAreaWidth,
                          kImageAreaHeight);
        if (image.isNull()) {
            p.fillRect(area, QColor(255, 0, 0, 160));
            ok = false;
        } else {
            const QSizeF size = image.deviceIndependentSize();
            // The scale is capped at 1, so small images are drawn at their natural size and large
            // ones shrink to fit. Example: 320 x 72 in the 160 x 72 area gives min(0.5, 1.0) =
            // 0.5, drawn 160 x 36 and centred.
            const qreal scale =
                qMin(1.0, qMin(area.width() / size.width(), area.height() / size.height()));
            const QSizeF drawn = size * scale;
            const QRectF where(area.center().x() - drawn.width() / 2,
                               area.center().y() - drawn.height() / 2, drawn.width(),
                               drawn.height());
            p.drawImage(where, image);
            // A faint hairline around the drawn size shows the image's extent.
            p.setPen(QColor(255, 255, 255, 28));
            p.drawRect(where.adjusted(-0.5, -0.5, 0.5, 0.5));
        }
        p.setFont(label);
        p.setPen(QColor(255, 255, 255, 220));
        // Long names are cut in the middle, so both the prefix and the state suffix stay readable
        // within the cell width less 8.
        const QString text = metrics.elidedText(names[i], Qt::ElideMiddle, kCellWidth - 8);
        p.drawText(QRectF(cx, cy + kImageAreaHeight + 8, kCellWidth, 16), Qt::AlignCenter, text);
    }
    if (mockHeight > 0) {
        // The mock starts below the last row of cells plus a margin. The "Assembled" caption takes
        // 24 px of it, and the window itself starts 28 px lower.
        const qreal top = kHeader + rows * kCellHeight + kMargin;
        p.setFont(Arial(14, true));
        p.setPen(Qt::white);
        p.drawText(QRectF(x0 + kMargin, top, width, 24), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Assembled"));
        DrawWindowMock(p, assets, theme,
                       QRectF(x0 + kMargin + 2, top + 28, width - 2 * kMargin - 4, mockHeight - 28),
                       ok);
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Uses the offscreen platform unless one is already set, so the tool runs with no display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    QString output;
    qreal scale = 1.0;
    QRegularExpression only;
    int columns = 9;
    bool mock = false;
    QString only_theme;  // "blue" or "dark" draws that half alone
    // The first word that is not an option becomes the output; later such words are ignored. An
    // option that has no value after it is handled like any other word.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--scale") && i + 1 < args.size()) {
            // A non-number reads as 0, and the clamp turns it into 1. Values above 4 are capped at
            // 4.
            scale = qBound(1.0, args[++i].toDouble(), 4.0);
        } else if (args[i] == QLatin1String("--only") && i + 1 < args.size()) {
            // An empty pattern means no filter; the checks below rely on this.
            only.setPattern(args[++i]);
        } else if (args[i] == QLatin1String("--columns") && i + 1 < args.size()) {
            columns = qBound(1, args[++i].toInt(), 40);
        } else if (args[i] == QLatin1String("--theme") && i + 1 < args.size()) {
            only_theme = args[++i];
        } else if (args[i] == QLatin1String("--mock")) {
            mock = true;
        } else if (output.isEmpty()) {
            output = args[i];
        }
    }
    if (output.isEmpty()) {
        std::fprintf(stderr,
                     "usage: tarvox-contact-sheet <output.png> [--scale N] [--only REGEX] "
                     "[--columns N] [--mock] [--theme blue|dark]\n");
        // Usage errors return 2, kept apart from the 1 for render or write failures.
        return 2;
    }

    // The assets are built at the sheet's scale, so every image is rendered at the same device
    // pixel ratio as the sheet.
    const tvx::Assets assets(scale);
    QStringList names = tvx::Assets::Names();
    // QStringList::filter keeps the names where the expression matches anywhere in the name, not
    // only the whole name.
    if (!only.pattern().isEmpty()) names = names.filter(only);
    const int rows = (static_cast<int>(names.size()) + columns - 1) / columns;
    const int half = kMargin * 2 + columns * kCellWidth;
    // The assembled window comes with the whole set, or on request.
    const int mockHeight = only.pattern().isEmpty() || mock ? 470 : 0;
    // Example: 9 columns, 100 names and the mock give 44 + 1200 + 16 + 470 + 16 = 1746 px.
    const int height =
        kHeader + rows * kCellHeight + kMargin + (mockHeight ? mockHeight + kMargin : 0);

    const bool both = only_theme.isEmpty();
    // The buffer is made in device pixels and tagged with the scale, so all painting below stays
    // in logical pixels. A --theme value makes it one half wide.
    QImage sheet(QSize(both ? half * 2 : half, height) * scale,
                 QImage::Format_ARGB32_Premultiplied);
    sheet.setDevicePixelRatio(scale);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const Theme blue{"Blue theme", "bg1_2x", "blue", QColor(0x00, 0x13, 0x33),
                     QColor(0x86, 0xA7, 0xCA, 102)};
    const Theme dark{"Dark theme", "bg2_2x", "black", QColor(0x16, 0x16, 0x18),
                     QColor(0x1E, 0x3D, 0x6C, 204)};
    bool ok = true;
    // Without --theme the blue half is drawn at x = 0 and the dark half right after it. With a
    // theme that half alone is drawn at x = 0.
    if (both || only_theme == QLatin1String("blue"))
        ok = DrawHalf(painter, assets, names, blue, columns, 0, half, height, mockHeight);
    if (both || only_theme == QLatin1String("dark"))
        ok = DrawHalf(painter, assets, names, dark, columns, both ? half : 0, half, height,
                      mockHeight) &&
             ok;
    painter.end();

    // A failed write exits at once with 1 and prints no summary line.
    if (!sheet.save(output, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%lld images -> %s\n", static_cast<long long>(names.size()), qPrintable(output));
    // The PNG is written even when images failed. Status 1 then marks the red boxes, and 0 means
    // every image and background rendered.
    return ok ? 0 : 1;
}
