/*
 * PictureLayer keeps the area's edges as device pixels in atomics, so the video thread can read
 * them without a lock while the UI thread rewrites them. Deliver fills the video-thread-only back
 * image, then trades it with the front image. Only the trade itself happens under frameMutex_; the
 * copy does not. Draw reads the front image and its rectangle under the same mutex and converts
 * device pixels back to logical ones with the stored ratio.
 */
#include "view/PictureLayer.h"

#include <QPainter>
#include <QRegion>
#include <cmath>
#include <cstring>

namespace tvx {

// Each edge is rounded on its own, so the right edge is round((left + width) * ratio) and not left
// plus a rounded width. For example, left 10, width 101 and ratio 1.5 give left 15 and right
// lround(166.5) = 167.
void PictureLayer::SetArea(const QRect& area, double ratio, ScreenMode mode) {
    ratio_.store(ratio);
    left_.store(static_cast<int>(std::lround(area.left() * ratio)));
    top_.store(static_cast<int>(std::lround(area.top() * ratio)));
    right_.store(static_cast<int>(std::lround((area.left() + area.width()) * ratio)));
    bottom_.store(static_cast<int>(std::lround((area.top() + area.height()) * ratio)));
    mode_.store(static_cast<int>(mode));
}

PixelRect PictureLayer::PictureTarget(int codedWidth, int codedHeight) const {
    const PixelRect area{left_.load(), top_.load(), right_.load(), bottom_.load()};
    return ComputePictureRect(static_cast<ScreenMode>(mode_.load()), area, codedWidth, codedHeight);
}

QRect PictureLayer::Deliver(const PresentedPicture& p) {
    const BgraView& src = p.picture;
    if (src.empty()) return {};
    // The image is reallocated only when the picture size changes. After a swap, the old front
    // image is reused here.
    if (back_.width() != src.width || back_.height() != src.height)
        back_ = QImage(src.width, src.height, QImage::Format_RGB32);
    // A null image means the allocation failed, so the picture is dropped without a swap.
    if (back_.isNull()) return {};
    const int rowBytes = src.width * 4;
    const int dstStride = static_cast<int>(back_.bytesPerLine());
    uchar* dst = back_.bits();
    // One block copy is used when both images are tightly packed. Otherwise rows are copied one at
    // a time, leaving out stride padding. For example, width 100 gives 400 row bytes, and a source
    // stride of 416 takes the loop.
    if (src.stride == rowBytes && dstStride == rowBytes) {
        std::memcpy(dst, src.pixels, static_cast<std::size_t>(rowBytes) * src.height);
    } else {
        for (int y = 0; y < src.height; ++y)
            std::memcpy(dst + static_cast<std::size_t>(y) * dstStride,
                        src.pixels + static_cast<std::size_t>(y) * src.stride, rowBytes);
    }
    backRect_ = p.rect;
    const double ratio = ratio_.load();
    back_.setDevicePixelRatio(ratio);  // unshared here: no copy
    std::unique_lock lock(frameMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return {};  // the UI thread is painting: skip this one
    std::swap(back_, front_);
    std::swap(backRect_, frontRect_);
    hasPicture_ = true;
    // The rectangle is copied while locked, so the conversion after unlock cannot see a later
    // swap.
    const PixelRect r = frontRect_;
    lock.unlock();
    // For example, a device rectangle (30, 20, 300x150) at ratio 1.5 becomes (20, 13.33, 200x100).
    // Aligned outward, that is (20, 13, 200x101).
    return QRectF(r.left / ratio, r.top / ratio, r.width() / ratio, r.height() / ratio)
        .toAlignedRect();
}

bool PictureLayer::HasPicture() const {
    std::lock_guard lock(frameMutex_);
    return hasPicture_;
}

void PictureLayer::Release() {
    std::lock_guard lock(frameMutex_);
    // Only the flag is cleared; front_ keeps its image until the next swap replaces it.
    hasPicture_ = false;
}

bool PictureLayer::Draw(QPainter& painter, const QRectF& area) const {
    std::lock_guard lock(frameMutex_);
    if (!hasPicture_ || front_.isNull()) return false;
    const double ratio = ratio_.load();
    const QRectF target(frontRect_.left / ratio, frontRect_.top / ratio, frontRect_.width() / ratio,
                        frontRect_.height() / ratio);
    painter.save();
    painter.setClipRect(area, Qt::IntersectClip);
    // The area minus the picture gives up to four strips around it. Only those are blackened, so
    // the picture is not painted twice.
    const QRegion bars = QRegion(area.toAlignedRect()) - QRegion(target.toAlignedRect());
    for (const QRect& r : bars) painter.fillRect(r, Qt::black);
    // front_ carries the ratio set in Deliver, so it is drawn at its own device size, with no
    // scaling.
    painter.drawImage(target.topLeft(), front_);
    painter.restore();
    return true;
}

}  // namespace tvx
