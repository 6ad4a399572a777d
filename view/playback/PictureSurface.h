// PictureSurface: the picture of a playing video, from the video decoding
// thread to the view's paint.
//
//  - The video thread asks TargetFor(coded size) where the picture goes (the
//    screen mode's rectangle inside the picture area, device pixels) and the
//    engine converts the picture straight to that size into the back image
//    (Canvas; a picture that came in another buffer is copied there); Draw()
//    swaps the back image with the front image under a try-lock (a paint
//    in progress makes it skip the picture, never wait) and asks for a
//    repaint of the picture's rectangle only (the whole area when the
//    rectangle moved, so the bars are repainted too).
//  - The UI thread paints: Paint() fills the area outside the picture with
//    the letterbox black and draws the front image 1:1, opaque RGB32, no
//    scaling. When the area or the screen mode changed since the front image
//    was made (paused, or between pictures), the image is scaled once into
//    the new rectangle by SetArea()/SetMode() and that copy is painted until
//    a new picture arrives: painting never scales.
//  - The picture area is the content area of the window (under the side
//    panel and the tabs bar, centred on the full width); in full screen the
//    frame's rectangle inside the border.
//
// Threading contract
//  - TargetFor, Canvas, IsOccluded, Draw: video decoding thread (they read
//    atomics and the geometry under geometryMutex_; Canvas and Draw use back_
//    alone and Draw takes frameMutex_ with try_lock only).
//  - Everything else: UI thread. Paint holds frameMutex_ while drawing.
//  - The repaint callback is called on the UI thread (queued, coalesced).
#pragma once

#include <QImage>
#include <QObject>
#include <QRect>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>

#include "engine/Presenter.h"
#include "engine/video/ScreenGeometry.h"
#include "engine/video/VideoConverter.h"

class QPainter;

namespace tvx {

class PictureSurface {
public:
    // `context` (the view) owns this surface; `repaint` runs on its thread
    // with the rectangle (logical pixels) to repaint.
    PictureSurface(QObject* context, std::function<void(const QRect&)> repaint);
    PictureSurface(const PictureSurface&) = delete;
    PictureSurface& operator=(const PictureSurface&) = delete;

    // ---- UI thread ------------------------------------------------------------
    // The picture area in logical pixels and the device pixel ratio.
    void SetArea(const QRect& area, qreal devicePixelRatio);
    QRect Area() const;
    void SetMode(ScreenMode mode);
    ScreenMode Mode() const { return static_cast<ScreenMode>(mode_.load()); }
    // Minimised or hidden: pictures are paced, not drawn.
    void SetOccluded(bool occluded) { occluded_.store(occluded); }
    // Forgets the picture (a new run makes a new one).
    void Release();
    bool HasPicture() const;
    // The rectangle the shown picture covers (logical; may stick out of the
    // area in cover mode); empty without a picture.
    QRect PictureRect() const;
    // [UI thread] Where the last picture the video thread converted goes
    // (its own target, before any rescale on the UI thread).
    QRect ConvertedRect() const;
    // Letterbox and picture, clipped to the area (and to `exposed` by the
    // painter's own clip). Draws nothing without a picture.
    void Paint(QPainter& painter) const;

    // ---- Video decoding thread ------------------------------------------------
    PixelRect TargetFor(int codedWidth, int codedHeight) const;
    // The back image at width x height, for the engine to convert into.
    BgraCanvas Canvas(int width, int height);
    // A picture image of width x height over converter memory
    // (VideoConverter::AllocateCanvas): room for the padding of a scaled
    // picture and for what libswscale writes past the last row, so that
    // pictures are converted straight into it. Null when out of memory.
    static QImage CanvasImage(int width, int height) {
        const BgraCanvas c = VideoConverter::AllocateCanvas(width, height);
        if (!c.pixels) return {};
        return QImage(
            c.pixels, width, height, c.stride, QImage::Format_RGB32, [](void* m) { std::free(m); },
            c.pixels);
    }
    bool IsOccluded() const { return occluded_.load(); }
    void Draw(const PresentedPicture& picture);

    // Pictures swapped in so far (any thread; tests, diagnostics).
    std::int64_t PicturesDrawn() const { return picturesDrawn_.load(); }

private:
    struct Geometry {
        QRect area;  // logical
        qreal ratio = 1.0;
    };
    Geometry CurrentGeometry() const;
    static PixelRect DeviceArea(const Geometry& g);
    QRect LogicalRect(const PixelRect& r, qreal ratio) const;
    void RequestRepaint(const QRect& rect);
    // UI thread, under frameMutex_: scale the front image into the rectangle
    // of the current geometry and mode when it no longer fits.
    void RescaleFrontLocked();

    QObject* const context_;
    const std::function<void(const QRect&)> repaint_;

    std::atomic<int> mode_{static_cast<int>(ScreenMode::Fit)};
    std::atomic<bool> occluded_{true};
    std::atomic<std::int64_t> picturesDrawn_{0};

    mutable std::mutex geometryMutex_;  // guards geometry_
    Geometry geometry_;

    // Video thread only.
    QImage back_;
    PixelRect backRect_;
    PixelRect lastDrawnRect_;

    mutable std::mutex frameMutex_;  // guards the fields below
    QImage front_;                   // as converted by the engine
    PixelRect frontRect_;            // device pixels
    int frontCodedWidth_ = 0;
    int frontCodedHeight_ = 0;
    bool hasPicture_ = false;
    QImage rescaled_;  // the front image scaled to a changed geometry, or null
    PixelRect rescaledRect_;
    qreal ratio_ = 1.0;  // device pixel ratio the front/rescaled rects use

    std::mutex repaintMutex_;  // guards pendingRepaint_, repaintQueued_
    QRect pendingRepaint_;
    bool repaintQueued_ = false;
};

}  // namespace tvx
