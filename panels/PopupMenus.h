// The pop-up menus of the list rows and text boxes: their numbers, exact
// entry texts and commands, and the refusals the row commands give while
// nobody is signed in.
#pragma once

#include <QString>
#include <optional>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/PopupMenu.h"

namespace tvx {

namespace popup {
inline constexpr int kLiveRow = 350;         // Live tab row
inline constexpr int kRecentRow = 353;       // Recent and Favourites row
inline constexpr int kMyStreamsRow = 351;    // My Streams row
inline constexpr int kMyStreamsEmpty = 352;  // My Streams, below the rows
inline constexpr int kConversation = 372;    // conversation row
inline constexpr int kMessage = 373;         // message bubble
inline constexpr int kRecordedFile = 375;    // recorded file row
inline constexpr int kTextBox = 119;         // search box, message input box
inline constexpr int kPasteCommand = 57637;  // menu 119's Paste
}  // namespace popup

// The entries of pop-up menu `menuId` (empty for an unknown number).
std::vector<PopupEntry> PopupEntries(int menuId);

// A refusal box: text, title, icon.
struct Refusal {
    QString text;
    QString title;
    MbIcon icon = MbIcon::Information;
};

// The box a row command gives while signed out (nothing for commands that
// need no account). `messagingLoggedIn` matters for Send Message only.
std::optional<Refusal> SignedOutRefusal(int command, bool messagingLoggedIn = false);

}  // namespace tvx
