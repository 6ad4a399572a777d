#include "engine/Presenter.h"

namespace tvx {

void Presenter::PresentPicture(const PresentedPicture& picture) {
    if (IsPausedOrStopped()) return;
    SetPaintItself(false);

    if (firstPicturePending_.exchange(false)) {
        RequestSnapshot();
        OnFirstPicture(picture);
    }

    pictureCount_.fetch_add(1);
    if (picture.late) latePictureCount_.fetch_add(1);

    if (SnapshotRequested() && (!picture.coded.empty() || !WantsSnapshot())) {
        // Consumed whether or not the view took it: a request left standing
        // would make every later picture pay for a coded-size conversion.
        snapshotRequested_.store(false);
        if (!picture.coded.empty()) TakeSnapshot(picture);
    }

    RemoveBufferingText();

    if (IsOccluded() || picture.picture.empty()) return;
    if (!BeginDrawing()) return;
    DrawPicture(picture);
    EndDrawing();
}

}  // namespace tvx
