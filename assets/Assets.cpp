#include "assets/Assets.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QPainter>
#include <QSvgRenderer>
#include <QtMath>
#include <cmath>
#include <mutex>

// The resources live in a static library: register them explicitly, once,
// before the first look-up (the linker would otherwise drop their initialiser).
static void InitTarvoxAssetResources() {
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(tarvox_assets); });
}

namespace tvx {
namespace {

const QString kFolder = QStringLiteral(":/tarvox/images");

// Names are plain identifiers; anything else (paths, empty text, huge
// strings) is unknown without touching the resource tree.
bool IsPlainName(const QString& name) {
    if (name.isEmpty() || name.size() > 64) return false;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_')) return false;
    }
    return true;
}

QString PathOf(const QString& name) {
    return kFolder + QLatin1Char('/') + name + QStringLiteral(".svg");
}

qreal SaneRatio(qreal ratio) {
    if (!std::isfinite(ratio) || ratio < 1.0) return 1.0;
    return ratio > 4.0 ? 4.0 : ratio;
}

// The whole of what `renderer` shows, smoothly, into a transparent image of
// `pixels`; null when the image cannot be made.
QImage RenderTo(QSvgRenderer& renderer, QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    }
    return image;
}

}  // namespace

Assets::Assets(qreal devicePixelRatio) : ratio_(SaneRatio(devicePixelRatio)) {
    InitTarvoxAssetResources();
}

QImage Assets::Image(const QString& name) const {
    {
        QMutexLocker lock(&mutex_);
        auto it = cache_.constFind(name);
        if (it != cache_.constEnd()) return it.value();
    }
    if (!Has(name)) return {};
    // Rendered outside the lock so one slow background does not hold up
    // painters asking for small icons; a race renders twice, the first kept.
    QImage image = Render(name, ratio_);
    if (image.isNull()) return image;
    QMutexLocker lock(&mutex_);
    auto it = cache_.constFind(name);
    if (it != cache_.constEnd()) return it.value();
    cache_.insert(name, image);
    return image;
}

void Assets::Clear() {
    QMutexLocker lock(&mutex_);
    cache_.clear();
}

bool Assets::Has(const QString& name) {
    InitTarvoxAssetResources();
    return IsPlainName(name) && QFile::exists(PathOf(name));
}

QSize Assets::DrawnSize(const QString& name) {
    if (!Has(name)) return {};
    QSvgRenderer renderer(PathOf(name));
    if (!renderer.isValid()) return {};
    return renderer.defaultSize();
}

QStringList Assets::Names() {
    InitTarvoxAssetResources();
    QStringList names;
    const QStringList files =
        QDir(kFolder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    for (const QString& file : files) names.append(file.chopped(4));
    return names;
}

QImage Assets::Render(const QString& name, qreal devicePixelRatio) {
    if (!Has(name)) return {};
    QSvgRenderer renderer(PathOf(name));
    const QSize drawn = renderer.defaultSize();
    if (!renderer.isValid() || drawn.isEmpty()) return {};
    const qreal ratio = SaneRatio(devicePixelRatio);
    const QSize pixels(qCeil(drawn.width() * ratio - 1e-6), qCeil(drawn.height() * ratio - 1e-6));
    QImage image = RenderTo(renderer, pixels);
    if (!image.isNull()) image.setDevicePixelRatio(ratio);
    return image;
}

QImage Assets::RenderPart(const QString& name, const QRectF& part, QSize pixels) {
    if (!Has(name) || part.isEmpty() || pixels.isEmpty()) return {};
    QSvgRenderer renderer(PathOf(name));
    const QSize drawn = renderer.defaultSize();
    if (!renderer.isValid() || drawn.isEmpty()) return {};
    // The part in the picture's own (view box) units.
    const QRectF box = renderer.viewBoxF();
    const qreal sx = box.width() / drawn.width();
    const qreal sy = box.height() / drawn.height();
    renderer.setViewBox(QRectF(box.x() + part.x() * sx, box.y() + part.y() * sy, part.width() * sx,
                               part.height() * sy));
    return RenderTo(renderer, pixels);
}

}  // namespace tvx
