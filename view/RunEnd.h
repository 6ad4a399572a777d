// RunEnd: what the view shows once a run is over without the user's stop (a
// file played to its end, a source that failed): nothing plays, so full
// screen is left, the controls hidden by idleness come back with the side
// panel, the control bar stays up and its play button shows Play. Play then
// opens the same source again (OpenPaths::Replay).
//
// UI thread only (the frame's notification handlers).
#pragma once

class CChildView;

namespace tvx {

void ShowRunEnded(CChildView& view);

}  // namespace tvx
