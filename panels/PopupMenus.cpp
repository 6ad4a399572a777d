/*
 * Maps pop-up menu numbers to their entries, and row command numbers to the message box shown
 * while signed out. PopupEntries pairs each label with the command number that choosing it yields.
 * SignedOutRefusal takes one of those numbers and returns the refusal text and title, if any, to
 * show in its place.
 */
#include "panels/PopupMenus.h"

namespace tvx {

// Entries come back in the order listed; a menu number not handled here gives an empty list.
std::vector<PopupEntry> PopupEntries(int menuId) {
    switch (menuId) {
        case popup::kLiveRow:
            return {
                {QStringLiteral("Play\tEnter"), 32860},   {QStringLiteral("Rate"), 32861},
                {QStringLiteral("Add Favourite"), 32865}, {QStringLiteral("Send Message"), 32863},
                {QStringLiteral("Block"), 32864},         {QStringLiteral("Report"), 32862},
                {QStringLiteral("Properties"), 32866}};
        case popup::kRecentRow:
            return {
                {QStringLiteral("Play\tEnter"), 32876},    {QStringLiteral("Rate"), 32878},
                {QStringLiteral("Delete\tDelete"), 32879}, {QStringLiteral("Block"), 32877},
                {QStringLiteral("Report"), 32880},         {QStringLiteral("Properties"), 32881}};
        case popup::kMyStreamsRow:
            return {{QStringLiteral("Play\tEnter"), 32846},
                    {QStringLiteral("Edit"), 32847},
                    {QStringLiteral("Rate"), 32848},
                    {QStringLiteral("Delete\tDelete"), 32850},
                    {QStringLiteral("Properties"), 32851}};
        case popup::kMyStreamsEmpty:
            return {{QStringLiteral("Add Channel"), 32893}};
        case popup::kConversation:
            return {{QStringLiteral("View\tEnter"), 32871},
                    {QStringLiteral("Delete\tDelete"), 32872}};
        case popup::kMessage:
            return {{QStringLiteral("Delete\tDelete"), 32873}};
        case popup::kRecordedFile:
            return {{QStringLiteral("Play\tEnter"), 32900},
                    {QStringLiteral("Delete\tDelete"), 32901}};
        case popup::kTextBox:
            // The text box menu's only entry uses the shared popup::kPasteCommand number rather
            // than a literal.
            return {{QStringLiteral("&Paste\tCtrl+V"), popup::kPasteCommand}};
        default:
            return {};
    }
}

// The rate title is shared by the three rate-related cases below. Every refusal keeps the default
// Information icon.
std::optional<Refusal> SignedOutRefusal(int command, bool messagingLoggedIn) {
    const QString rateTitle = QStringLiteral("Rate Stream Error");
    switch (command) {
        case 32861:
            return Refusal{QStringLiteral("Please login before add this stream!"), rateTitle};
        case 32878:
            return Refusal{QStringLiteral("Please login before rate this stream!"), rateTitle};
        case 32848:
            return Refusal{QStringLiteral("Please login before rate stream!"), rateTitle};
        case 32865:
            return Refusal{QStringLiteral("Please login before add to Favourites!"),
                           QStringLiteral("Add Favourite Fail")};
        // Send Message is the only command that checks messagingLoggedIn. Every other listed
        // command is refused whatever its value.
        case 32863:
            if (messagingLoggedIn) return std::nullopt;
            return Refusal{QStringLiteral("Please sign in to send message!"),
                           QStringLiteral("Send Message")};
        // Block from the Live row and from the Recent row give the same box.
        case 32864:
        case 32877:
            return Refusal{QStringLiteral("Please sign in to block all streams from this person!"),
                           QStringLiteral("Block")};
        // Report from the Live row and from the Recent row give the same box.
        case 32862:
        case 32880:
            return Refusal{QStringLiteral("Please sign in to report this stream!"),
                           QStringLiteral("Report")};
        case 32850:
            return Refusal{QStringLiteral("Please, Login before delete stream!"),
                           QStringLiteral("Delete Stream Error")};
        // Play, Properties, Edit, View, the message and file deletes, and Recent's Delete give no
        // refusal.
        default:
            return std::nullopt;
    }
}

}  // namespace tvx
