/*
 * Draws the main view from a PaintScene without changing anything in it. Paint fills the client
 * black and then runs the steps in a fixed order, so each later piece covers the earlier ones:
 * drop-downs cover the control bar, and the toast and recording clock end up on top. Rectangles
 * come from ViewLayout, colours and images from ViewAssets, and hover or highlight states from
 * ViewState and MenuModel. Buttons draw themselves, and ViewPlayback draws the picture, disc,
 * sliders, indicator and clock. Crisp lines go through HLine and VLine, which fill 1 px rows or
 * columns with the end excluded.
 */
#include "view/chrome/ViewPainter.h"

#include <QPainter>
#include <QPainterPath>

#include "assets/ViewAssets.h"
#include "panels/SidePanelPage.h"
#include "view/ViewState.h"
#include "view/chrome/ButtonSet.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/Toast.h"
#include "view/chrome/ViewLayout.h"
#include "view/playback/ViewPlayback.h"

namespace tvx {

namespace {

// The trailing character that marks an entry with sub-entries; DrawnEntryText strips it and
// PaintEntry draws a triangle in its place.
const QChar kArrow(0x23F5);

// A crisp 1 px horizontal or vertical line from (x1, y1) to (x2, y2), end
// excluded, as a filled row or column of pixels.
void HLine(QPainter& p, double x1, double x2, double y, const QColor& c) {
    // Nothing is drawn when x2 <= x1. For example, HLine(p, 0, 5, 3, c) fills columns 0..4 of row
    // 3 as a 5 x 1 rectangle.
    if (x2 > x1) p.fillRect(QRectF(x1, y, x2 - x1, 1), c);
}
void VLine(QPainter& p, double x, double y1, double y2, const QColor& c) {
    if (y2 > y1) p.fillRect(QRectF(x, y1, 1, y2 - y1), c);
}

// Skips null images and empty rectangles, so a missing asset or a zero-sized layout rectangle
// draws nothing; otherwise the image is scaled into r.
void DrawImageIn(QPainter& p, const QRectF& r, const QImage& image) {
    if (!image.isNull() && !r.isEmpty()) p.drawImage(r, image);
}

}  // namespace

// Strips only one trailing marker. For example, "Recent" plus the marker gives "Recent" with
// *hasArrow true; text without it comes back unchanged. hasArrow may be null.
QString ViewPainter::DrawnEntryText(const QString& text, bool* hasArrow) {
    const bool arrow = text.endsWith(kArrow);
    if (hasArrow) *hasArrow = arrow;
    return arrow ? text.left(text.size() - 1) : text;
}

void ViewPainter::Paint(QPainter& p) const {
    p.fillRect(QRect(0, 0, s_.layout.width, s_.layout.height), Qt::black);
    PaintBorder(p);
    PaintBackground(p);
    PaintTitleBar(p);
    PaintMenuBar(p);
    PaintCaptionButtons(p);
    PaintTitle(p);
    PaintAudioDisc(p);
    PaintTabsBar(p);
    PaintSidePanel(p);
    PaintControlBar(p);
    PaintDropDowns(p);
    PaintStatusIndicator(p);
    PaintToast(p);
    PaintRecordingClock(p);
}

void ViewPainter::PaintBorder(QPainter& p) const {
    if (s_.state.frameMaximized) return;
    const int w = s_.layout.width, h = s_.layout.height;
    // Too small a client to hold the ring: with W or H below 2 the bottom or right line would fall
    // on row or column 0 or below.
    if (w < 2 || h < 2) return;
    // On the outermost pixels, crisp.
    const QColor c = s_.assets.Border();
    // The top and bottom rows span the full width. The side columns then cover only rows 1..H-2,
    // so no pixel is filled twice. For example, with 100 x 50: rows 0 and 49, columns 0 and 99
    // over rows 1..48.
    HLine(p, 0, w, 0, c);
    HLine(p, 0, w, h - 1, c);
    VLine(p, 0, 1, h - 1, c);
    VLine(p, w - 1, 1, h - 1, c);
}

void ViewPainter::PaintBackground(QPainter& p) const {
    // The picture with its bars (none for audio-only sources).
    if (s_.playback.PaintPicture(p)) return;
    const QImage& bg = s_.assets.Background();
    // Drawn at its own size from the content area's corner, without scaling.
    if (!bg.isNull()) p.drawImage(s_.layout.contentArea.topLeft(), bg);
}

void ViewPainter::PaintTitleBar(QPainter& p) const {
    const ViewLayout& l = s_.layout;
    p.fillRect(l.titleBar, s_.assets.TitleBar());
    // The title line: the last row of the title bar, to the frame's right edge.
    HLine(p, l.titleBar.left(), l.frame.right(), l.titleBar.bottom() - 1, s_.assets.Border());
}

void ViewPainter::PaintMenuBar(QPainter& p) const {
    const ViewLayout& l = s_.layout;
    p.fillRect(l.menuBar, s_.assets.MenuBar());
    p.setFont(ViewAssets::TitleFont());
    for (const ButtonCustom& item : s_.menus.Items()) {
        const QRectF& r = item.rect;
        // Items without a rectangle are not laid out and are skipped entirely, text included.
        if (r.isEmpty()) continue;
        switch (item.state) {
            // State 0 is drawn highlighted, state 1 with the entry colour and a border on the
            // left, right and top, and any other state as plain bar.
            case 0:
                p.fillRect(r, s_.assets.Highlight());
                break;
            case 1: {
                p.fillRect(r, s_.assets.MenuEntry());
                const QColor c = s_.assets.Border();
                VLine(p, r.left(), r.top(), r.bottom(), c);
                VLine(p, r.right() - 1, r.top(), r.bottom(), c);
                HLine(p, r.left() - 1, r.right() - 1, r.top(), c);
                break;
            }
            default:
                p.fillRect(r, s_.assets.MenuBar());
                break;
        }
        // The text is drawn centred over whichever fill was chosen.
        p.setPen(colors::kWhite);
        p.drawText(r, Qt::AlignCenter, item.text);
    }
}

void ViewPainter::PaintCaptionButtons(QPainter& p) const {
    const ViewLayout& l = s_.layout;
    // The rows hold references into the layout, so each paint uses the current rectangles.
    const struct {
        CaptionButton which;
        const QRectF& rect;
        const char* image;
    } rows[] = {{CaptionButton::Close, l.closeButton, "btn_close"},
                {CaptionButton::Maximize, l.maximizeButton, "btn_expand"},
                {CaptionButton::Minimize, l.minimizeButton, "btn_minimize"}};
    for (const auto& row : rows) {
        const bool hovered = s_.state.captionHover == row.which;
        // Only the hovered button gets the highlight; the others blend into the title bar.
        p.fillRect(row.rect, hovered ? s_.assets.Highlight() : s_.assets.TitleBar());
        DrawImageIn(p, row.rect, s_.assets.Image(QString::fromLatin1(row.image)));
    }
}

void ViewPainter::PaintTitle(QPainter& p) const {
    const ViewLayout& l = s_.layout;
    DrawImageIn(p, l.appIcon, s_.assets.Image(QStringLiteral("icon_title")));
    p.setFont(ViewAssets::TitleFont());
    p.setPen(colors::kWhite);
    p.drawText(l.titleText, Qt::AlignCenter, QStringLiteral("Tarvox"));
}

void ViewPainter::PaintAudioDisc(QPainter& p) const {
    // Audio-only sources: the disc at its current angle and the file name.
    s_.playback.PaintDisc(p, s_.assets.Image(QStringLiteral("disc_ico")));
}

void ViewPainter::PaintTabsBar(QPainter& p) const {
    if (!s_.state.sidePanelVisible) return;
    const ViewLayout& l = s_.layout;
    // The image is stretched to the bar's current size each paint, then drawn unscaled at its
    // corner.
    const QImage bar = s_.assets.Stretched(s_.assets.TabsBarImage(), l.tabsBar.size().toSize());
    if (!bar.isNull()) p.drawImage(l.tabsBar.topLeft(), bar);
    VLine(p, l.separatorX, l.tabsBar.top(), l.tabsBar.bottom(), s_.assets.Border());
    // The buttons are drawn after the bar image so they sit on it; an id that Find does not know
    // is skipped.
    for (int id : {button::kMenuTab, button::kSearchTab, button::kMessengerTab, button::kInfoTab,
                   button::kOpenFile, button::kOpenLink})
        if (const ImageButton* b = s_.buttons.Find(id)) b->Draw(p);
}

void ViewPainter::PaintSidePanel(QPainter& p) const {
    const ViewState& st = s_.state;
    // With no tab selected, neither the page nor the underline is drawn.
    if (!st.sidePanelVisible || st.selectedTab == SideTab::None) return;
    const ViewLayout& l = s_.layout;
    // A prepared layer replaces the whole page drawing. A null or empty layer falls back to
    // drawing the content in place.
    if (s_.sidePanelLayer && !s_.sidePanelLayer->isNull())
        p.drawImage(l.sidePanel.topLeft(), *s_.sidePanelLayer);
    else
        PaintSidePanelContent(p);

    // Underline beside the selected tab, in the row below the tabs bar.
    const QRectF& t = l.sideTabs[static_cast<int>(st.selectedTab)];
    const QColor c = s_.assets.TabUnderline();
    // bottom() is the far edge, so this is the first row below the tabs bar.
    const double y = l.tabsBar.bottom();
    // The two lines leave a gap under the selected tab. For example, a tab at left 10 and right 60
    // gets lines over x < 11 and x >= 59, open over 11..58.
    HLine(p, l.tabsBar.left(), t.left() + 1, y, c);
    HLine(p, t.right() - 1, l.tabsBar.right(), y, c);
}

void ViewPainter::PaintSidePanelContent(QPainter& p) const {
    const ViewState& st = s_.state;
    if (st.selectedTab == SideTab::None) return;
    const ViewLayout& l = s_.layout;
    const QImage panel =
        s_.assets.Stretched(s_.assets.SidePanelImage(), l.sidePanel.size().toSize());
    if (!panel.isNull()) p.drawImage(l.sidePanel.topLeft(), panel);
    const int tab = static_cast<int>(st.selectedTab);
    // A missing page is skipped; the panel image and buttons are still drawn.
    if (const SidePanelPage* page = s_.pages[tab]) page->Paint(p, s_.assets);

    // Buttons of the selected page.
    if (st.selectedTab == SideTab::Messenger)
        if (const ImageButton* b = s_.buttons.Find(button::kSend)) b->Draw(p);
    if (st.selectedTab == SideTab::Info) {
        for (int id : {button::kFavourite, button::kEmail, button::kFacebook})
            if (const ImageButton* b = s_.buttons.Find(id)) b->Draw(p);
        p.setFont(ViewAssets::Font(12));
        p.setPen(colors::kWhite);
        auto label = [&](const QRectF& b, const QString& text) {
            // Each label box is 80 px wider than its button and 15 px tall, starting 7 px below
            // it. For example, a button spanning 100..140 gets a label spanning 60..180.
            p.drawText(QRectF(QPointF(b.left() - 40, b.bottom() + 7),
                              QPointF(b.right() + 40, b.bottom() + 22)),
                       Qt::AlignCenter, text);
        };
        label(l.facebookButton, QStringLiteral("Facebook"));
        label(l.emailButton, QStringLiteral("Email"));
        // The label names the action a click would take, so it flips with the favourite flag.
        label(l.favouriteButton,
              st.favourite ? QStringLiteral("Remove Favourite") : QStringLiteral("Add Favourite"));
    }
}

void ViewPainter::PaintControlBar(QPainter& p) const {
    if (!s_.state.controlBarVisible) return;
    const ViewLayout& l = s_.layout;
    const QImage bar =
        s_.assets.Stretched(s_.assets.ControlBarImage(), l.controlBar.size().toSize());
    if (!bar.isNull()) p.drawImage(l.controlBar.topLeft(), bar);
    // The seek bar (finite sources of a second or more) and the volume
    // slider; then the buttons.
    const QImage track = s_.assets.Image(QStringLiteral("img_video_seek"));
    const QImage value = s_.assets.Image(QStringLiteral("img_video_seek_value"));
    s_.playback.PaintSliders(p, {track, value, s_.assets.Image(QStringLiteral("img_video_knoll"))},
                             {track, value, s_.assets.Image(QStringLiteral("img_volume_knoll"))});
    for (int id : {button::kPlayPause, button::kStop, button::kNext, button::kForward,
                   button::kPrevious, button::kRewind, button::kFullScreen, button::kRecord,
                   button::kScreenMode, button::kSpeaker})
        if (const ImageButton* b = s_.buttons.Find(id)) b->Draw(p);
}

void ViewPainter::PaintEntry(QPainter& p, const MenuItem& entry, bool highlighted) const {
    const QRectF& r = entry.rect;
    p.fillRect(r, highlighted ? s_.assets.Highlight() : s_.assets.MenuEntry());
    bool arrow = false;
    const QString text = DrawnEntryText(entry.text, &arrow);
    p.setPen(colors::kWhite);
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    if (!entry.hint.isEmpty()) {
        p.save();
        p.setOpacity(0.7);
        // The hint is right-aligned 12 px in from the edge at 70% opacity. save and restore keep
        // the opacity from reaching later drawing.
        p.drawText(r.adjusted(0, 0, -12, 0), Qt::AlignRight | Qt::AlignVCenter, entry.hint);
        p.restore();
    }
    if (arrow) {
        // The sub-menu arrow: a small right-pointing triangle near the right end.
        const double cx = r.right() - 16, cy = r.center().y();
        QPainterPath path;
        path.moveTo(cx - 3, cy - 5);
        path.lineTo(cx + 4, cy);
        path.lineTo(cx - 3, cy + 5);
        path.closeSubpath();
        p.save();
        // Antialiasing is turned on only inside save and restore, so the 1 px lines drawn
        // afterwards stay crisp.
        p.setRenderHint(QPainter::Antialiasing, true);
        p.fillPath(path, colors::kWhite);
        p.restore();
    }
    const QColor c = s_.assets.Border();
    VLine(p, r.left(), r.top(), r.bottom(), c);
    VLine(p, r.right() - 1, r.top(), r.bottom(), c);
}

void ViewPainter::PaintDropDowns(QPainter& p) const {
    p.setFont(ViewAssets::TitleFont());
    for (const TabMenuItem& menu : s_.menus.Menus()) {
        if (!menu.visible) continue;
        const MenuItem* previous = nullptr;
        for (const MenuItem& e : menu.entries) {
            // A hidden entry draws a border under the last visible entry before it and nothing
            // else. If no visible entry precedes it, nothing is drawn.
            if (!e.visible) {
                if (previous)
                    HLine(p, previous->rect.left(), previous->rect.right(),
                          previous->rect.bottom() - 1, s_.assets.Border());
                continue;
            }
            PaintEntry(p, e, e.state == 0);
            previous = &e;
        }
        // Sub-entries of a highlighted entry, beside it.
        for (const MenuItem& e : menu.entries) {
            if (!e.visible || e.state != 0 || e.subEntries.empty()) continue;
            for (const MenuItem& sub : e.subEntries) PaintEntry(p, sub, sub.state == 0);
            // front() and back() are reached only for non-empty lists, thanks to the check above.
            // The two lines close the column at its top and bottom.
            const QRectF& first = e.subEntries.front().rect;
            const QRectF& last = e.subEntries.back().rect;
            HLine(p, first.left(), first.right(), first.top(), s_.assets.Border());
            HLine(p, last.left(), last.right(), last.bottom() - 1, s_.assets.Border());
        }
    }
}

void ViewPainter::PaintStatusIndicator(QPainter& p) const {
    s_.playback.Indicator().Paint(p);
}

void ViewPainter::PaintToast(QPainter& p) const {
    // The layout's one toast rectangle.
    if (!s_.state.toastVisible) return;
    // A fresh Toast is built on every paint from the state's text, so it keeps nothing between
    // paints.
    Toast toast;
    toast.Show(s_.state.toastText);
    // toRect rounds the layout's rectangle to whole pixels.
    toast.Paint(p, s_.layout.toast.toRect());
}

void ViewPainter::PaintRecordingClock(QPainter& p) const {
    // In every paint while recording: over a picture, the audio disc or a
    // paused picture alike.
    s_.playback.Clock().Paint(p, s_.layout.recordingClock.toRect());
}

}  // namespace tvx
