// PictureLayer: the video picture of the main view. The video decoding
// thread hands over pictures already converted at their target size; the
// layer copies each into a back image and swaps it with the front image
// under a try-lock (a picture that meets a paint in progress is skipped,
// never waited for). The UI thread draws the front image 1:1 with letterbox
// bars around it.
//
// Threading contract
//  - SetArea, Release and Draw: UI thread.
//  - PictureTarget and Deliver: the video decoding thread (one at a time).
//    They read the area through atomics and never block on the UI thread.
//  - frameMutex_ guards front_, frontRect_ and hasPicture_.
#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <atomic>
#include <mutex>

#include "engine/Presenter.h"
#include "engine/video/ScreenGeometry.h"

class QPainter;

namespace tvx {

class PictureLayer {
public:
    // The area pictures go into (logical pixels), the device pixel ratio and
    // the screen mode. UI thread.
    void SetArea(const QRect& area, double devicePixelRatio, ScreenMode mode);

    // Where a picture of codedWidth x codedHeight goes, in device pixels
    // (empty while the area is empty). Video thread.
    PixelRect PictureTarget(int codedWidth, int codedHeight) const;

    // Copies the picture and swaps it in. Returns the picture's rectangle in
    // logical pixels when it was swapped in (the caller queues its repaint),
    // an empty rectangle when it was skipped. Video thread.
    QRect Deliver(const PresentedPicture& picture);

    // True while a picture is held. Any thread.
    bool HasPicture() const;
    // Forgets the picture (the next run starts afresh). UI thread.
    void Release();

    // Draws the picture into `area` with black bars around it. Returns false
    // (drawing nothing) when there is no picture. UI thread.
    bool Draw(QPainter& painter, const QRectF& area) const;

private:
    std::atomic<int> left_{0}, top_{0}, right_{0}, bottom_{0};  // device pixels
    std::atomic<double> ratio_{1.0};
    std::atomic<int> mode_{static_cast<int>(ScreenMode::Fit)};

    // Video thread only.
    QImage back_;
    PixelRect backRect_;

    mutable std::mutex frameMutex_;
    QImage front_;
    PixelRect frontRect_;
    bool hasPicture_ = false;
};

}  // namespace tvx
