// ViewAssets: what the main view paints with. The theme images come from
// tvx::Assets by name; this holder adds the brushes (colours), the fonts by
// pixel size, the "current" slots of the chosen theme, the window background
// fitted to the content area (a centred cover crop, kept scaled), and the
// stretched theme images kept at their drawn rectangles.
//
// Theme: a background selector (0 "bg1_2x", 1 "bg2_2x", 2 the custom picture)
// and a colour selector (0 blue, 1 dark). SelectTheme recomputes the slots.
//
// UI thread only: the slots and caches are written by the view's theme and
// layout code and read by its painter, both on the UI thread. The painter
// only reads (Scaled/Background return kept images; nothing renders there
// except tvx::Assets' own first-use cache).
#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>

#include "assets/Assets.h"

namespace tvx {

enum class ThemeColor : int { Blue = 0, Dark = 1 };

// Colours that do not depend on the theme.
namespace colors {
inline const QColor kHighlight{0x0A, 0x7B, 0xFF};
inline const QColor kWhite{0xFF, 0xFF, 0xFF};
inline const QColor kToastFill{0, 0, 0, 128};
inline const QColor kRecordingDot{0xFF, 0, 0};
inline const QColor kLetterbox{0, 0, 0};
}  // namespace colors

class ViewAssets {
public:
    // `devicePixelRatio`: the screen's ratio (images are rendered at it).
    explicit ViewAssets(qreal devicePixelRatio = 1.0);

    // ---- Theme ----------------------------------------------------------------
    // Sets the selectors and recomputes the current slots. A colour other
    // than 0 or 1 leaves the slots as they were; background 2 without a
    // custom picture falls back to 0.
    void SelectTheme(int background, int color);
    int BackgroundSelector() const { return background_; }
    int ColorSelector() const { return color_; }
    ThemeColor Color() const { return colorTheme_; }
    // The custom background picture (null: none).
    void SetCustomBackground(QImage image) { custom_ = std::move(image); }
    bool HasCustomBackground() const { return !custom_.isNull(); }

    // ---- Current slots (brushes) ------------------------------------------------
    QColor Border() const;
    QColor TitleBar() const;
    QColor MenuBar() const;
    QColor MenuEntry() const;
    QColor SelectionRow() const;
    QColor TabUnderline() const;
    QColor Highlight() const { return colors::kHighlight; }

    // ---- Current slots (image names) --------------------------------------------
    QString ControlBarImage() const;  // "bg_control_blue" / "bg_control_black"
    QString SearchRowImage() const;   // "bg_search_channel_..."
    QString MessageBoxImage(const QString& piece = {}) const;  // "bg_search_box_...[_top|_bottom]"
    QString TabImage() const;                                  // "bg_tab_..."
    QString SidePanelImage() const;                            // "bg_channellist_..."
    QString InboxTitleImage() const;                           // "bg_inbox_title_..."
    QString TabsBarImage() const;                              // "bg_toolbar_..."
    QString RefreshImage() const;                              // "btn_refresh_..."
    // Side tab images: tab 0 menu, 1 search, 2 messenger, 3 info; state
    // suffix "", "_hover" or "_active".
    QString SideTabImage(int tab, const QString& state = {}) const;
    QString BackgroundImageName() const;  // "bg1_2x" / "bg2_2x" / "" for custom

    // ---- Images -------------------------------------------------------------------
    // The named image at its drawn size (null when unknown).
    QImage Image(const QString& name) const { return assets_.Image(name); }
    tvx::Assets& Source() { return assets_; }

    // FitBackground: the source rectangle of the current background image,
    // in its own pixels, for a target of `target` size: the largest centred
    // rectangle of the target's aspect ratio (cover crop).
    static QRectF FitBackground(QSizeF image, QSizeF target);
    // Builds the background scaled to `contentArea` and the stretched theme
    // images for their rectangles (tabs bar, side panel, control bar). Call
    // after each layout and theme change; cheap when nothing changed.
    void Prepare(QSize contentArea, QSize tabsBar, QSize sidePanel, QSize controlBar);
    // The kept images (null before Prepare or when the image is missing).
    const QImage& Background() const { return background_img_; }
    QImage Stretched(const QString& name, QSize size) const;

    // ---- Fonts ----------------------------------------------------------------------
    // "Arial" (Liberation Sans) at `pixels` px, normal weight.
    static QFont Font(int pixels);
    // The title and menu bar font: 13 px.
    static QFont TitleFont() { return Font(13); }

private:
    QImage BuildScaled(const QString& name, QSize size) const;

    mutable tvx::Assets assets_;
    qreal ratio_;
    int background_ = 0;
    int color_ = 0;
    ThemeColor colorTheme_ = ThemeColor::Blue;
    QImage custom_;

    // Kept images, keyed by what they were built from.
    QString backgroundKey_;
    QImage background_img_;
    QHash<QString, QImage> stretched_;  // key: name + size
};

}  // namespace tvx
