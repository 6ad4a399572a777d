// PictureDelivery: the picture path of the video decoding thread after the
// decoder: convert (once, straight to the size of the picture rectangle),
// pace (FramePacer) and hand over to the Presenter.
//
//   PictureDelivery delivery(presenter, frameRate, hooks);
//   ... per decoded (and, with hardware decoding, retrieved) frame:
//   switch (delivery.Deliver(frame, pts * timeBase, audioClock)) {
//       case Outcome::Presented: framePresented = 1; reconnectCount = 0; ...
//       case Outcome::Dropped:   break;    // conversion failed
//       case Outcome::Stopped:   return;   // engine stopping during the wait
//   }
//
// The picture is converted into the view's canvas when it lends one
// (Presenter::PictureCanvas), else into a buffer of its own.
// Owns the converter, the reusable BGRA picture buffer, the coded-size buffer
// of a snapshot (made only while one is requested and wanted, freed once it
// was handed over) and the pacer. Nothing is allocated per picture once
// sizes settle.
// Pictures are converted before the wait so that the conversion time is part
// of the frame interval. While the view is paused-or-stopped the picture is
// still paced but neither converted nor handed over.
//
// Threading: one object per video decoding thread; the presenter must stay
// alive while Deliver runs.
#pragma once

#include <functional>
#include <optional>

#include "engine/Presenter.h"
#include "engine/video/FramePacer.h"
#include "engine/video/VideoConverter.h"

struct AVFrame;

namespace tvx {

class PictureDelivery {
public:
    enum class Outcome { Presented, Dropped, Stopped };

    PictureDelivery(Presenter* presenter, double frameRate, FramePacer::Hooks hooks = {});

    Outcome Deliver(const AVFrame* frame, double pictureSeconds,
                    const std::function<std::optional<double>()>& audioClock);

    FramePacer& pacer() { return pacer_; }
    const VideoConverter& converter() const { return converter_; }

private:
    Presenter* presenter_;
    FramePacer pacer_;
    VideoConverter converter_;
    BgraBuffer picture_;
    BgraBuffer coded_;
};

}  // namespace tvx
