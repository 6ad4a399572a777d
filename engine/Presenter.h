// Presenter: the picture side of the main view, as the engine's video
// decoding thread sees it. The view (or the plain window used before the full
// view exists) derives from Presenter and fills in the hooks; PresentPicture
// runs the fixed order of a picture hand-over:
//
//   1. paused-or-stopped     -> return, the last picture stays on screen
//      (clears the paint-itself mark otherwise)
//   2. first picture of run  -> OnFirstPicture() once (first-picture tasks)
//   3. CountPicture()        -> position display
//   4. snapshot requested    -> TakeSnapshot() with the coded-size picture;
//      the request is consumed by that picture whatever TakeSnapshot does
//      (a view without thumbnails for this stream simply returns false), so
//      no later picture is converted a second time at its coded size; a
//      view that wants no snapshot (WantsSnapshot() false) has the request
//      consumed by the picture at hand, without TakeSnapshot (no picture is
//      converted at its coded size, no coded-size buffer is made)
//   5. RemoveBufferingText()
//   6. occluded              -> return (decoded and paced, not drawn)
//   7. drawing in progress   -> return (the UI thread is painting: skip)
//   8. DrawPicture()         -> the picture, already converted and scaled
//      to its rectangle: the view only copies it, no second scaling pass.
//
// Threading contract
//  - PresentPicture, PictureTarget, PictureCanvas, IsPausedOrStopped,
//    IsOccluded, SnapshotRequested, WantsSnapshot and SetPaintItself are
//    called on the video decoding thread. Implementations keep what they read behind atomics or
//    their own lock and never block on the UI thread (the UI thread may be waiting for the video
//    thread to end).
//  - The marks kept here (first-picture pending, snapshot requested,
//    paused-or-stopped, paint-itself, drawing in progress) are atomics and may
//    be set from any thread.
//  - BeginDrawing/EndDrawing: whoever draws (the video thread in step 8, the
//    UI thread in its paint) takes the drawing-in-progress mark; the later one
//    of the two skips its picture instead of waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/video/ScreenGeometry.h"

namespace tvx {

// A BGRA picture (4 bytes a pixel: B, G, R, 0xff; rows of `stride` bytes).
// The pixels belong to the caller for the duration of the call only.
struct BgraView {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;

    bool empty() const { return pixels == nullptr || width <= 0 || height <= 0; }
};

// A picture buffer the view lends to the video thread for its next picture
// (its back image): the engine converts straight into it. `rows` is how many
// rows of `stride` bytes the picture area holds (at least `height`); room
// past the picture's width and height lets a scaled picture be converted
// there in padded form without a copy (VideoConverter::PaddedWidth,
// PaddedHeight). `bytes` is how much memory starts at `pixels`, all of which
// the converter may write: it never writes past it, and converts through a
// buffer of its own when that is less than it needs (VideoConverter::
// CanvasBytes). Views get such memory from VideoConverter::AllocateCanvas.
struct BgraCanvas {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    int rows = 0;
    std::size_t bytes = 0;

    bool Fits(int w, int h) const {
        return pixels != nullptr && width == w && height == h && stride >= w * 4 && rows >= h &&
               bytes >= static_cast<std::size_t>(stride) * rows;
    }
};

// One picture handed to the view.
struct PresentedPicture {
    // The picture at the size of its rectangle (empty when the view asked for
    // no picture: occluded, minimised, zero-sized area). Either the engine's
    // own buffer or the view's canvas (PictureCanvas), already filled.
    BgraView picture;
    // Where the picture goes in view coordinates (the picture rectangle of the
    // current screen mode; may stick out of the video area in cover mode).
    PixelRect rect;
    // Coded size of the decoded picture.
    int codedWidth = 0;
    int codedHeight = 0;
    // The coded-size picture, filled only when SnapshotRequested() was true
    // when the picture was converted.
    BgraView coded;
    // Presentation time of the picture in seconds (stream time), for logs.
    double seconds = 0.0;
    // Shown more than 100 ms after its time by the audio clock.
    bool late = false;
};

class Presenter {
public:
    virtual ~Presenter() = default;

    // ---- Video decoding thread --------------------------------------------

    // Where a picture of codedWidth x codedHeight goes right now: the picture
    // rectangle for the current screen mode and video area. An empty
    // rectangle asks for no converted picture (nothing would be drawn).
    virtual PixelRect PictureTarget(int codedWidth, int codedHeight) = 0;

    // Whether the view keeps a thumbnail of what plays now. When false, a
    // snapshot request is consumed without the coded-size copy (a picture's
    // worth of memory and a second conversion) ever being made.
    virtual bool WantsSnapshot() const { return true; }

    // The view's own buffer for the next picture of width x height, so that
    // the engine converts straight into it and DrawPicture swaps it in
    // without copying (one picture buffer fewer, one copy less per picture).
    // The video thread alone uses it until the picture is handed to
    // DrawPicture (or dropped: occluded, paused, a paint in progress; the
    // next picture is converted into it again). Default: none; the engine
    // converts into a buffer of its own and DrawPicture copies it.
    virtual BgraCanvas PictureCanvas(int width, int height) {
        (void)width;
        (void)height;
        return {};
    }

    // The hand-over; runs the fixed order above. Not virtual on purpose.
    void PresentPicture(const PresentedPicture& picture);

    // ---- Marks (any thread) -------------------------------------------------

    // Paused by the user or nothing playing: pictures are not shown.
    bool IsPausedOrStopped() const { return pausedOrStopped_.load(); }
    void SetPausedOrStopped(bool on) { pausedOrStopped_.store(on); }

    // Set by the open path (engine (0, 4)); the next picture runs the
    // first-picture tasks.
    void SetFirstPicturePendingMark() { firstPicturePending_.store(true); }
    bool IsFirstPicturePending() const { return firstPicturePending_.load(); }
    // Takes the mark (true once per run): the audio-only path, where no
    // picture arrives, runs the first-picture tasks itself with it.
    bool TakeFirstPicturePending() { return firstPicturePending_.exchange(false); }

    // Set by the 5-minute snapshot timer and by the first picture; consumed by
    // the next picture whose coded copy was made (taken or not).
    void RequestSnapshot() { snapshotRequested_.store(true); }
    bool SnapshotRequested() const { return snapshotRequested_.load(); }

    // The view paints its own idle picture because no pictures arrive.
    void SetPaintItself(bool on) { paintItself_.store(on); }
    bool PaintsItself() const { return paintItself_.load(); }

    // Drawing-in-progress mark: true when the caller now draws, false when
    // somebody else is drawing (skip).
    bool BeginDrawing() { return !drawing_.exchange(true); }
    void EndDrawing() { drawing_.store(false); }

    // Pictures presented since the last reset (position display), and how
    // many of them were late.
    std::int64_t PictureCount() const { return pictureCount_.load(); }
    std::int64_t LatePictureCount() const { return latePictureCount_.load(); }
    void ResetPictureCount() {
        pictureCount_.store(0);
        latePictureCount_.store(0);
    }

protected:
    // ---- Hooks, all on the video decoding thread ----------------------------

    // Window minimised or covered: pictures are decoded and paced, not drawn.
    virtual bool IsOccluded() const { return false; }
    // First-picture tasks of a run (status texts, "PLAYING", seek bar, ...).
    virtual void OnFirstPicture(const PresentedPicture& picture) { (void)picture; }
    // The coded-size picture for the stream thumbnail (only called while a
    // snapshot is requested and the picture carries its coded copy). Returns
    // true when the snapshot was taken. The request is cleared either way
    // (the picture that carries the coded copy consumes it), so a view that
    // takes no thumbnail of this stream returns false and the next pictures
    // are converted once only.
    virtual bool TakeSnapshot(const PresentedPicture& picture) {
        (void)picture;
        return true;
    }
    // Removes the buffering status text.
    virtual void RemoveBufferingText() {}
    // Copies the (already scaled) picture to the screen. Runs with the
    // drawing-in-progress mark held.
    virtual void DrawPicture(const PresentedPicture& picture) = 0;

private:
    std::atomic<bool> pausedOrStopped_{false};
    std::atomic<bool> firstPicturePending_{false};
    std::atomic<bool> snapshotRequested_{false};
    std::atomic<bool> paintItself_{false};
    std::atomic<bool> drawing_{false};
    std::atomic<std::int64_t> pictureCount_{0};
    std::atomic<std::int64_t> latePictureCount_{0};
};

}  // namespace tvx
