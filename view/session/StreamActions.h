// StreamActions: what the stream commands do once somebody is signed in (the
// stream dialogs, favourites, blocking); the refusals while signed out stay
// in the command table (view/input/CommandTable.h), which calls this.
//
// UI thread only.
#pragma once

namespace tvx {

class SidePanelPage;

class StreamActions {
public:
    virtual ~StreamActions() = default;
    // A menu or row command; false when it is not a stream command. Row
    // commands act on the record `page` kept when its menu opened (null for
    // menu commands, and for a row whose page is gone: nothing happens).
    virtual bool StreamCommand(int command, SidePanelPage* page) = 0;
    // The favourite button (signed in): adds or removes the shown stream.
    virtual void FavouriteButton() = 0;
};

}  // namespace tvx
