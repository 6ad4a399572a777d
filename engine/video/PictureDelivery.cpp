/*
 * Converts each decoded frame into what the presenter draws, waits through FramePacer, then hands
 * the picture on. Deliver converts first: into the presenter's lent canvas when it fits, otherwise
 * into its own buffer. It adds a coded-size copy when a snapshot is wanted, and only then paces
 * and presents.
 */
#include "engine/video/PictureDelivery.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace tvx {

PictureDelivery::PictureDelivery(Presenter* presenter, double frameRate, FramePacer::Hooks hooks)
    : presenter_(presenter), pacer_(frameRate, std::move(hooks)) {}

PictureDelivery::Outcome PictureDelivery::Deliver(
    const AVFrame* frame, double pictureSeconds,
    const std::function<std::optional<double>()>& audioClock) {
    if (!frame || frame->width <= 0 || frame->height <= 0) return Outcome::Dropped;

    PresentedPicture out;
    out.codedWidth = frame->width;
    out.codedHeight = frame->height;
    out.seconds = pictureSeconds;

    // While paused or stopped nothing is converted, yet the picture still goes through pacing and
    // PresentPicture with an empty rect.
    const bool show = presenter_ && !presenter_->IsPausedOrStopped();
    if (show) {
        out.rect = presenter_->PictureTarget(frame->width, frame->height);
        if (!out.rect.empty()) {
            const int w = out.rect.width(), h = out.rect.height();
            // Straight into the view's back image when it lends one.
            const BgraCanvas canvas = presenter_->PictureCanvas(w, h);
            if (canvas.Fits(w, h)) {
                if (!converter_.ConvertInto(frame, w, h, canvas)) return Outcome::Dropped;
                out.picture = {canvas.pixels, w, h, canvas.stride};
                // The canvas now holds the picture, so the own buffer is freed.
                picture_.Release();
            } else {
                if (!converter_.Convert(frame, w, h, picture_)) return Outcome::Dropped;
                out.picture = picture_.view();
            }
        }
        if (presenter_->SnapshotRequested() && presenter_->WantsSnapshot() &&
            converter_.ConvertCodedSize(frame, coded_)) {
            out.coded = coded_.view();
        }
    }

    if (!pacer_.Wait(pictureSeconds, audioClock)) return Outcome::Stopped;
    const std::optional<double> drift = pacer_.lastDrift();
    // A picture counts as late when the drift after the wait is above 0.1 s; it is still
    // presented.
    out.late = drift && *drift > kPaceThresholdSeconds;
    if (presenter_) presenter_->PresentPicture(out);
    // Snapshots are rare (the first picture, then minutes apart): the
    // coded-size buffer is not kept between them.
    if (!out.coded.empty()) coded_.Release();
    return Outcome::Presented;
}

}  // namespace tvx
