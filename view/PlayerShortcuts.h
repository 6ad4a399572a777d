// PlayerShortcuts: the view's side of the player keys (view/input/PlayerKeys)
// and of the wheel over the picture: full screen, mute and volume steps, each
// confirmed by the toast.
//
// UI thread only.
#pragma once

#include <QPointF>
#include <Qt>

#include "view/input/PlayerKeys.h"

class CChildView;

namespace tvx {

// Runs the player key `key` at `stage`; true when it acted (the view then
// stops handling the key).
bool RunPlayerKey(CChildView& view, int key, Qt::KeyboardModifiers modifiers, KeyStage stage,
                  bool textBoxFocused);
// The wheel over the picture (the content area outside the shown side panel
// and the tabs bar; the whole frame in full screen) steps the volume; true
// when it did.
bool WheelOverPicture(CChildView& view, QPointF p, int delta);
// Moves the player's volume by `delta` (0..100 after clamping).
void StepVolume(CChildView& view, int delta);

}  // namespace tvx
