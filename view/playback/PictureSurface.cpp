/*
 * Carries decoded pictures from the video decoding thread to the view's paint. The video thread
 * asks TargetFor for a device-pixel rectangle, fills the back image through Canvas or a copy in
 * Draw, then swaps it into the front image under a try-lock and queues a coalesced repaint. The UI
 * thread changes the area or mode, and RescaleFrontLocked makes one scaled copy that Paint draws
 * 1:1 until a newer picture arrives. The two mutexes are only ever nested frameMutex_ first, then
 * geometryMutex_ (inside CurrentGeometry), never the other way.
 */
#include "view/playback/PictureSurface.h"

#include <QMetaObject>
#include <QPainter>
#include <QRegion>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/video/VideoConverter.h"

namespace tvx {

PictureSurface::PictureSurface(QObject* context, std::function<void(const QRect&)> repaint)
    : context_(context), repaint_(std::move(repaint)) {}

// ---- UI thread ------------------------------------------------------------------

void PictureSurface::SetArea(const QRect& area, qreal devicePixelRatio) {
    {
        // Only the geometry is held here. It is released before frameMutex_ is taken below,
        // because RescaleFrontLocked takes geometryMutex_ again and std::mutex is not recursive.
        std::lock_guard lock(geometryMutex_);
        if (geometry_.area == area && geometry_.ratio == devicePixelRatio) return;
        geometry_.area = area;
        // A ratio of 0 or less is stored as 1.0, so the device-pixel and logical conversions never
        // divide by zero.
        geometry_.ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    }
    std::lock_guard lock(frameMutex_);
    RescaleFrontLocked();
}

QRect PictureSurface::Area() const {
    return CurrentGeometry().area;
}

void PictureSurface::SetMode(ScreenMode mode) {
    // exchange returns the previous mode, so choosing the mode already set does no rescale and no
    // repaint.
    if (mode_.exchange(static_cast<int>(mode)) == static_cast<int>(mode)) return;
    {
        std::lock_guard lock(frameMutex_);
        RescaleFrontLocked();
    }
    // The whole area is repainted, not just the picture, because a new mode moves the letterbox
    // bars.
    if (repaint_) repaint_(Area());
}

// back_ is left alone: it belongs to the video thread, and the next Draw swaps a fresh picture in
// anyway.
void PictureSurface::Release() {
    std::lock_guard lock(frameMutex_);
    hasPicture_ = false;
    front_ = QImage();
    rescaled_ = QImage();
}

bool PictureSurface::HasPicture() const {
    std::lock_guard lock(frameMutex_);
    return hasPicture_;
}

QRect PictureSurface::PictureRect() const {
    const Geometry g = CurrentGeometry();
    std::lock_guard lock(frameMutex_);
    if (!hasPicture_) return {};
    // The scaled copy's rectangle counts while one exists, since that copy is what Paint shows.
    return LogicalRect(rescaled_.isNull() ? frontRect_ : rescaledRect_, g.ratio);
}

QRect PictureSurface::ConvertedRect() const {
    const Geometry g = CurrentGeometry();
    std::lock_guard lock(frameMutex_);
    if (!hasPicture_) return {};
    return LogicalRect(frontRect_, g.ratio);
}

void PictureSurface::Paint(QPainter& painter) const {
    const Geometry g = CurrentGeometry();
    if (g.area.isEmpty()) return;
    std::lock_guard lock(frameMutex_);
    if (!hasPicture_) return;
    const bool scaled = !rescaled_.isNull();
    const QImage& image = scaled ? rescaled_ : front_;
    const QRect target = LogicalRect(scaled ? rescaledRect_ : frontRect_, g.ratio);
    painter.save();
    painter.setClipRect(g.area, Qt::IntersectClip);
    // The bars are the area minus the picture. In cover mode the picture covers the whole area,
    // the region is empty, and the clip above trims the overhang.
    const QRegion bars = QRegion(g.area) - QRegion(target);
    for (const QRect& bar : bars) painter.fillRect(bar, Qt::black);
    // The image carries the device pixel ratio, so drawing at the top-left corner places it pixel
    // for pixel without scaling.
    if (!image.isNull()) painter.drawImage(target.topLeft(), image);
    painter.restore();
}

void PictureSurface::RescaleFrontLocked() {
    if (!hasPicture_ || front_.isNull()) return;
    const Geometry g = CurrentGeometry();
    // The target is computed from the coded size rather than the image size, so the aspect follows
    // the stream and not the size it was last converted to.
    const PixelRect want =
        ComputePictureRect(Mode(), DeviceArea(g), frontCodedWidth_, frontCodedHeight_);
    // The front image already fits, or there is nowhere to put it, so any old scaled copy is
    // dropped and Paint falls back to front_.
    if (want.empty() || want == frontRect_) {
        rescaled_ = QImage();
        return;
    }
    // Once per geometry change, never per paint.
    rescaled_ =
        front_.scaled(want.width(), want.height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    rescaled_.setDevicePixelRatio(g.ratio);
    rescaledRect_ = want;
}

// ---- Video decoding thread ----------------------------------------------------

PixelRect PictureSurface::TargetFor(int codedWidth, int codedHeight) const {
    // While minimised or hidden the target is empty, which is how the thread learns to pace
    // pictures instead of drawing them.
    if (occluded_.load()) return {};
    return ComputePictureRect(Mode(), DeviceArea(CurrentGeometry()), codedWidth, codedHeight);
}

// back_ and front_ are always CanvasImage()s (or null): they only ever swap.
BgraCanvas PictureSurface::Canvas(int width, int height) {
    // A new image is allocated only when the size changes. Otherwise the image swapped back by
    // Draw is reused.
    if (back_.width() != width || back_.height() != height) back_ = CanvasImage(width, height);
    if (back_.isNull()) return {};
    const int stride = static_cast<int>(back_.bytesPerLine());
    const int rows = VideoConverter::PaddedHeight(height);
    // Rows are the padded height, so the byte count covers what the converter writes past the last
    // visible row.
    return {back_.bits(), width, height, stride, rows, VideoConverter::CanvasBytes(stride, rows)};
}

void PictureSurface::Draw(const PresentedPicture& p) {
    const BgraView& src = p.picture;
    if (src.empty()) return;
    if (back_.width() != src.width || back_.height() != src.height) {
        back_ = CanvasImage(src.width, src.height);
    }
    if (back_.isNull()) return;
    // Converted into the back image already (Canvas), else copied.
    if (src.pixels != back_.constBits()) {
        const int rowBytes = src.width * 4;
        const int dstStride = static_cast<int>(back_.bytesPerLine());
        uchar* dst = back_.bits();
        // With both strides equal to width*4 (for example 1280 wide gives 5120 bytes) the picture
        // is one contiguous block. Otherwise padding differs and rows go one by one.
        if (src.stride == rowBytes && dstStride == rowBytes) {
            std::memcpy(dst, src.pixels, static_cast<std::size_t>(rowBytes) * src.height);
        } else {
            for (int y = 0; y < src.height; ++y) {
                std::memcpy(dst + static_cast<std::size_t>(y) * dstStride,
                            src.pixels + static_cast<std::size_t>(y) * src.stride, rowBytes);
            }
        }
    }
    const Geometry g = CurrentGeometry();
    back_.setDevicePixelRatio(g.ratio);
    backRect_ = p.rect;
    {
        std::unique_lock lock(frameMutex_, std::try_to_lock);
        // On a failed lock the converted picture stays in back_ and is overwritten by the next
        // one. picturesDrawn_ is not counted and no repaint is asked for.
        if (!lock.owns_lock()) return;  // the UI thread is painting: skip this one
        // The old front becomes the back image and is reused by the next Canvas or Draw of the
        // same size.
        std::swap(back_, front_);
        std::swap(backRect_, frontRect_);
        frontCodedWidth_ = p.codedWidth;
        frontCodedHeight_ = p.codedHeight;
        hasPicture_ = true;
        // A new front image was made for the current target, so the scaled copy of the previous
        // one is stale.
        rescaled_ = QImage();
    }
    ++picturesDrawn_;
    // A picture converted before the area or the mode changed (it was on its
    // way meanwhile): scaled again on the UI thread, so that it is not left
    // at the old place when no picture follows (paused).
    if (p.rect != ComputePictureRect(Mode(), DeviceArea(g), p.codedWidth, p.codedHeight)) {
        // Queued to the view's thread: if the view is destroyed first, Qt drops the call, so the
        // captured this is not used.
        QMetaObject::invokeMethod(
            context_,
            [this] {
                {
                    std::lock_guard lock(frameMutex_);
                    RescaleFrontLocked();
                }
                if (repaint_) repaint_(Area());
            },
            Qt::QueuedConnection);
    }
    // The picture's rectangle only; the whole area when it moved (bars).
    QRect dirty = g.area;
    // The same rectangle as last time means only the picture changed. A moved rectangle repaints
    // the whole area so the old bars are cleared.
    if (p.rect == lastDrawnRect_) dirty = LogicalRect(p.rect, g.ratio).intersected(g.area);
    lastDrawnRect_ = p.rect;
    RequestRepaint(dirty);
}

// ---- Helpers ----------------------------------------------------------------------

PictureSurface::Geometry PictureSurface::CurrentGeometry() const {
    std::lock_guard lock(geometryMutex_);
    return geometry_;
}

PixelRect PictureSurface::DeviceArea(const Geometry& g) {
    // Edges are rounded separately. For example, left 10 and width 101 at ratio 1.5 give 15 and
    // lround(166.5) = 167, 152 device pixels wide.
    const auto px = [&](int v) { return static_cast<int>(std::lround(v * g.ratio)); };
    return PixelRect{px(g.area.left()), px(g.area.top()), px(g.area.left() + g.area.width()),
                     px(g.area.top() + g.area.height())};
}

QRect PictureSurface::LogicalRect(const PixelRect& r, qreal ratio) const {
    // toAlignedRect grows to whole logical pixels, so a repaint or paint rectangle never misses a
    // partly covered pixel at the edge.
    return QRectF(r.left / ratio, r.top / ratio, r.width() / ratio, r.height() / ratio)
        .toAlignedRect();
}

void PictureSurface::RequestRepaint(const QRect& rect) {
    {
        std::lock_guard lock(repaintMutex_);
        // Rectangles from pictures that arrive before the UI thread runs are merged into one
        // union.
        pendingRepaint_ |= rect;
        // At most one call is queued at a time; later pictures only widen the pending rectangle.
        if (repaintQueued_) return;
        repaintQueued_ = true;
    }
    QMetaObject::invokeMethod(
        context_,
        [this] {
            QRect r;
            {
                std::lock_guard lock(repaintMutex_);
                r = pendingRepaint_;
                pendingRepaint_ = QRect();
                // The flag is cleared under the lock together with the taking of the rectangle, so
                // a Draw after this point queues a new call and loses nothing.
                repaintQueued_ = false;
            }
            if (repaint_ && !r.isEmpty()) repaint_(r);
        },
        Qt::QueuedConnection);
}

}  // namespace tvx
