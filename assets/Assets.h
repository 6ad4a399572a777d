// The program's named images: every picture of the main window (buttons in
// their normal, hover and pressed states, theme backgrounds in their blue and
// dark variants, slider parts, list icons, message bubbles, the audio disc,
// the two window backgrounds) and the pictures the dialogs show.
//
// The images are vector sources compiled into the program as Qt resources
// (assets/svg/*.svg, written by assets/tools/generate_svgs.py). Each one has
// a drawn size, the size in device-independent pixels at which the window
// draws it; `Assets` renders it at that size times the screen's device pixel
// ratio, so it stays crisp on high-density screens, and keeps the result.
// A QGuiApplication must exist (a few images carry text, which needs fonts).
//
// Blue-theme and dark-theme variants carry "_blue" and "_black" in their
// names; button states are separate images ("_hover", "_active", and "_over"
// for the favourite icons), so the painters only pick names.
#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QStringList>

namespace tvx {

class Assets {
public:
    // Names of the dialogs' pictures.
    static constexpr const char* kAppLogo = "app_logo";                // application logo, 72 x 72
    static constexpr const char* kMakerLogo = "maker_logo";            // maker's logo, 96 x 34
    static constexpr const char* kAccountPicture = "account_picture";  // account picture, 100 x 100
    static constexpr const char* kStarUnlit = "star_unlit";  // rating star, not chosen, 46 x 44
    static constexpr const char* kStarLit = "star_lit";      // rating star, chosen, 46 x 44
    static constexpr const char* kThemePreview = "theme_preview";  // theme preview, 250 x 138

    // Images are rendered at drawn size x `devicePixelRatio` (values below 1
    // or not finite count as 1; above 4 as 4).
    explicit Assets(qreal devicePixelRatio = 1.0);
    Assets(const Assets&) = delete;
    Assets& operator=(const Assets&) = delete;

    qreal devicePixelRatio() const { return ratio_; }

    // The image called `name` (e.g. "btn_play_hover", "bg_control_black"):
    // 32-bit premultiplied ARGB, sized drawn size x device pixel ratio, with
    // that ratio set on it, so QPainter::drawImage(QPointF, image) covers
    // exactly the drawn size. A null image for an unknown name. The first call
    // per name renders; later calls return the kept image (implicitly shared,
    // same cacheKey()). Any thread may call; an internal mutex guards the cache.
    QImage Image(const QString& name) const;

    // Drops every kept image (e.g. after the screen's ratio changed and a new
    // Assets is not wanted). Any thread.
    void Clear();

    // True when an image called `name` exists.
    static bool Has(const QString& name);

    // The drawn size of `name` in device-independent pixels; an invalid
    // QSize for an unknown name.
    static QSize DrawnSize(const QString& name);

    // Every known image name, sorted.
    static QStringList Names();

    // Renders `name` afresh at `devicePixelRatio`, without keeping it. Null
    // for an unknown name. Any thread.
    static QImage Render(const QString& name, qreal devicePixelRatio);

    // Renders the rectangle `part` of `name` (in drawn-size units) stretched
    // to `pixels`, without keeping it (no ratio set on it): a background cut
    // and scaled to its area in one pass, without a full-size picture in
    // between. Null for an unknown name or an empty part or size. Any thread.
    static QImage RenderPart(const QString& name, const QRectF& part, QSize pixels);

private:
    qreal ratio_;
    mutable QMutex mutex_;
    mutable QHash<QString, QImage> cache_;  // guarded by mutex_
};

}  // namespace tvx
