// The control bar's two sliders as the input router drives them: the seek
// bar and the volume slider that the playback side keeps and draws.
//
// UI thread only.
#pragma once

#include "view/playback/PlaybackSlider.h"

namespace tvx {

using Slider = PlaybackSlider;

struct Sliders {
    PlaybackSlider& seek;
    PlaybackSlider& volume;
};

}  // namespace tvx
