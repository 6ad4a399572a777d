/*
 * Chooses theme colours, image names and prepared images for the main window's painters.
 * SelectTheme sets the background (0 and 1 theme pictures, 2 the custom picture) and the blue or
 * dark colour, which all colour and name queries follow. Prepare must run after a theme or size
 * change: it renders the background cropped to cover the content area and rebuilds the three
 * stretched bar images, reusing what is unchanged; Stretched then returns them.
 */
#include "assets/ViewAssets.h"

#include <QPainter>
#include <cmath>

namespace tvx {

namespace {

// Indexed by SideTabImage's `tab`, 0 to 3; the order fixes which number names which tab.
const char* const kSideTabNames[4] = {"menu", "search", "messenger", "info"};

// Name and size together make the key, e.g. "bg_toolbar_blue" at 300 x 40 gives
// "bg_toolbar_blue@300x40".
QString StretchKey(const QString& name, QSize size) {
    return name + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') +
           QString::number(size.height());
}

}  // namespace

// ratio_ copies the value Assets has already clamped to 1..4, so scaling here agrees with its
// rendering.
ViewAssets::ViewAssets(qreal devicePixelRatio)
    : assets_(devicePixelRatio), ratio_(assets_.devicePixelRatio()) {}

void ViewAssets::SelectTheme(int background, int color) {
    background_ = background;
    // A custom background without a loaded picture falls back to the first theme picture, as does
    // any number outside 0 to 2; a colour other than 0 or 1 leaves the current one.
    if (background_ == 2 && custom_.isNull()) background_ = 0;
    if (background_ < 0 || background_ > 2) background_ = 0;
    if (color == 0 || color == 1) {
        color_ = color;
        colorTheme_ = color == 1 ? ThemeColor::Dark : ThemeColor::Blue;
    }
    backgroundKey_.clear();  // rebuilt at the next Prepare
}

QColor ViewAssets::Border() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x4F, 0x4F, 0x4F)
                                           : QColor(0x09, 0x48, 0x5E, 204);
}
QColor ViewAssets::TitleBar() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x24, 0x24, 0x25) : QColor(0x00, 0x0C, 0x1F);
}
QColor ViewAssets::MenuBar() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x16, 0x16, 0x18) : QColor(0x00, 0x13, 0x33);
}
QColor ViewAssets::MenuEntry() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x2E, 0x30, 0x34) : QColor(0x25, 0x33, 0x4E);
}
QColor ViewAssets::SelectionRow() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x1E, 0x3D, 0x6C, 204)
                                           : QColor(0x86, 0xA7, 0xCA, 102);
}
QColor ViewAssets::TabUnderline() const {
    return colorTheme_ == ThemeColor::Dark ? QColor(0x4F, 0x4F, 0x4F)
                                           : QColor(0x62, 0xD7, 0xFF, 179);
}

// Appends the theme suffix, e.g. "bg_control" with Dark gives "bg_control_black".
static QString Themed(const char* base, ThemeColor c) {
    return QString::fromLatin1(base) +
           (c == ThemeColor::Dark ? QStringLiteral("_black") : QStringLiteral("_blue"));
}

QString ViewAssets::ControlBarImage() const {
    return Themed("bg_control", colorTheme_);
}
QString ViewAssets::SearchRowImage() const {
    return Themed("bg_search_channel", colorTheme_);
}
QString ViewAssets::MessageBoxImage(const QString& piece) const {
    QString name = Themed("bg_search_box", colorTheme_);
    if (!piece.isEmpty()) name += QLatin1Char('_') + piece;
    return name;
}
QString ViewAssets::TabImage() const {
    return Themed("bg_tab", colorTheme_);
}
QString ViewAssets::SidePanelImage() const {
    return Themed("bg_channellist", colorTheme_);
}
QString ViewAssets::InboxTitleImage() const {
    return Themed("bg_inbox_title", colorTheme_);
}
QString ViewAssets::TabsBarImage() const {
    return Themed("bg_toolbar", colorTheme_);
}
QString ViewAssets::RefreshImage() const {
    return Themed("btn_refresh", colorTheme_);
}

QString ViewAssets::SideTabImage(int tab, const QString& state) const {
    if (tab < 0 || tab > 3) return {};
    // The state goes after the colour suffix, e.g. tab 1 with "_hover" in the blue theme gives
    // "btn_tabs_search_blue_hover"; an empty state names the normal image.
    return Themed((QByteArray("btn_tabs_") + kSideTabNames[tab]).constData(), colorTheme_) + state;
}

QString ViewAssets::BackgroundImageName() const {
    switch (background_) {
        case 1:
            return QStringLiteral("bg2_2x");
        case 2:
            return {};
        default:
            return QStringLiteral("bg1_2x");
    }
}

// Returns the largest centred rectangle of `image` with the target's aspect, so scaling it fills
// the target without distortion. Example: 1920 x 1080 for an 800 x 800 target is wider, so w =
// 1080 and the result is (420, 0, 1080, 1080).
QRectF ViewAssets::FitBackground(QSizeF image, QSizeF target) {
    if (image.isEmpty() || target.isEmpty()) return {};
    const double imageAspect = image.width() / image.height();
    const double targetAspect = target.width() / target.height();
    if (imageAspect > targetAspect) {
        // Wider than the target: keep the full height, cut left and right.
        const double w = image.height() * targetAspect;
        return QRectF((image.width() - w) / 2, 0, w, image.height());
    }
    const double h = image.width() / targetAspect;
    return QRectF(0, (image.height() - h) / 2, image.width(), h);
}

QImage ViewAssets::BuildScaled(const QString& name, QSize size) const {
    const QImage source = assets_.Image(name);
    if (source.isNull() || size.isEmpty()) return {};
    // Device pixels from the logical size, rounded: 200 x 30 at ratio 1.5 gives 300 x 45, and
    // setting the ratio on the result makes it paint at 200 x 30.
    const QSize device(qRound(size.width() * ratio_), qRound(size.height() * ratio_));
    QImage scaled = source.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    scaled.setDevicePixelRatio(ratio_);
    return scaled;
}

QImage ViewAssets::Stretched(const QString& name, QSize size) const {
    // Only sizes made by the last Prepare are found; any other name or size gives a null image
    // rather than scaling on demand.
    auto it = stretched_.constFind(StretchKey(name, size));
    return it == stretched_.constEnd() ? QImage() : it.value();
}

void ViewAssets::Prepare(QSize contentArea, QSize tabsBar, QSize sidePanel, QSize controlBar) {
    // Background: cover crop of the current picture, scaled once.
    const QString bgName = BackgroundImageName();
    // A custom picture counts by its cacheKey, so loading another picture or resizing rebuilds,
    // while a repaint at the same size reuses the image.
    const QString key =
        (bgName.isEmpty() ? QStringLiteral("custom:") + QString::number(custom_.cacheKey())
                          : bgName) +
        QLatin1Char('@') + QString::number(contentArea.width()) + QLatin1Char('x') +
        QString::number(contentArea.height());
    if (key != backgroundKey_) {
        backgroundKey_ = key;
        // Cleared first so a failed render leaves no image of the old theme or size behind.
        background_img_ = QImage();
        const QSize device(qRound(contentArea.width() * ratio_),
                           qRound(contentArea.height() * ratio_));
        if (!bgName.isEmpty() && !contentArea.isEmpty()) {
            // The theme picture is drawn straight at the area's size: no
            // full-size copy is made or kept (a 1080p picture is 8 MB).
            const QSize drawn = tvx::Assets::DrawnSize(bgName);
            if (drawn.isValid()) {
                const QRectF crop = FitBackground(QSizeF(drawn), QSizeF(contentArea));
                background_img_ = tvx::Assets::RenderPart(bgName, crop, device)
                                      .convertToFormat(QImage::Format_RGB32);
            }
        } else if (!custom_.isNull() && !contentArea.isEmpty()) {
            const QRectF crop = FitBackground(QSizeF(custom_.size()), QSizeF(contentArea));
            background_img_ = custom_.copy(crop.toRect())
                                  .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                  .convertToFormat(QImage::Format_RGB32);
        }
        if (!background_img_.isNull()) background_img_.setDevicePixelRatio(ratio_);
    }
    // Stretched theme images for the current colour and rectangles.
    QHash<QString, QImage> kept;
    // Only these three entries survive: stale sizes and the other colour's images are dropped,
    // unchanged ones are reused without rescaling.
    const std::pair<QString, QSize> wanted[] = {
        {TabsBarImage(), tabsBar}, {SidePanelImage(), sidePanel}, {ControlBarImage(), controlBar}};
    for (const auto& [name, size] : wanted) {
        const QString k = StretchKey(name, size);
        auto it = stretched_.constFind(k);
        kept.insert(k, it != stretched_.constEnd() ? it.value() : BuildScaled(name, size));
    }
    stretched_ = std::move(kept);
}

// A fresh normal-weight font at a pixel size, preferring Arial and falling back to the listed sans
// families where it is missing.
QFont ViewAssets::Font(int pixels) {
    QFont font;
    font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    font.setWeight(QFont::Normal);
    font.setStyle(QFont::StyleNormal);
    font.setStretch(QFont::Unstretched);
    return font;
}

}  // namespace tvx
