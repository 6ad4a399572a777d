// MessengerPage: the messenger tab's page. Without an open conversation it
// shows the Inbox (ConversationList); with one, the conversation
// (MessengerPanel) over the message input box, and the view shows the send
// button beside the box.
//
// It listens to the conversation model (ServiceAnswers owns it) and keeps
// copies of what it shows, refreshed when the model reports a change:
// measuring a message happens once, when it arrives; painting reads only the
// page. Opening a conversation (double click, Enter, "View", or "Send
// Message" on a stream row) marks it read and tells the server it was seen.
// Enter or the send button sends the box's text to the open partner, never
// to the signed-in user. Deleting a conversation or a message removes it at
// once and sends the delete request (a message the server never confirmed,
// id -1, is removed here only). Signing out (loading state 3) closes the
// conversation. A partner's new message while the window is not active
// raises a desktop notification.
//
// The back icon in the conversation's header and Escape (with an empty,
// idle box) return to the Inbox.
//
// UI thread only. Paint never changes state. The model must outlive its
// attachment: Attach(nullptr) before it goes.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "messaging/Conversations.h"
#include "panels/SidePanelPage.h"
#include "panels/messenger/MessageInputBox.h"
#include "panels/messenger/MessengerViews.h"

namespace tvx {

class MessengerPage : public SidePanelPage, public ConversationListener {
public:
    // What the page does outside itself; every hook may be empty.
    struct Hooks {
        std::function<void()> redraw;
        // The input section's height or the open state changed: the view
        // lays out again (the send button moves, shows or hides).
        std::function<void()> relayout;
        // The signed-in user's id ("-1" or empty: nobody).
        std::function<std::string()> selfId;
        // The delete requests (kinds 23 and 24).
        std::function<void(int partnerId)> deleteConversation;
        std::function<void(int messageId)> deleteMessage;
        // Whether the program's window is the active one.
        std::function<bool()> windowActive;
        // A desktop notification.
        std::function<void(const QString& summary, const QString& body)> notify;
    };

    explicit MessengerPage(Hooks hooks);
    ~MessengerPage() override;

    // The model whose conversations the page shows (null: none). The page
    // becomes its listener and shows what it holds now.
    void Attach(ConversationModel* model);
    ConversationModel* Model() const { return model_; }

    // ---- Actions ------------------------------------------------------------------
    // Opens the conversation with a partner (read, UPDATE_WATCHED_STATE).
    void OpenConversation(int partnerId, const QString& name);
    // Back to the Inbox.
    void CloseConversation();
    bool ConversationOpen() const { return panel_.Open(); }
    // Whether the page is on screen (its tab selected, the side panel
    // shown). Only then does the open conversation count as visible: its
    // new messages are read at once, and one that became unread while the
    // page was away is read when it shows again.
    void SetShown(bool shown);
    bool Shown() const { return shown_; }
    // Sends the box's text to the open partner; false when nothing was sent
    // (no conversation, empty text, the partner is the signed-in user).
    bool SendFromBox();
    void DeleteConversation(int partnerId);
    // Deletes message `index` of the shown conversation.
    void DeleteMessage(int index);

    // ---- Pieces -----------------------------------------------------------------------
    const ConversationList& List() const { return list_; }
    ConversationList& List() { return list_; }
    const MessengerPanel& Panel() const { return panel_; }
    const MessageInputBox& Input() const { return input_; }
    // The height the view's layout gives the input section, less 40.
    int InputHeight() const { return input_.TextHeight(); }
    // What the last context menu kept.
    const std::optional<int>& MenuPartner() const { return menuPartner_; }

    // ---- SidePanelPage ------------------------------------------------------------------
    void SetRect(const QRectF& sidePanel) override;
    void Paint(QPainter& painter, const ViewAssets& assets) const override;
    bool MouseMove(QPointF p) override;
    bool MousePress(QPointF p) override;
    bool MouseRelease(QPointF p) override;
    bool MouseDoubleClick(QPointF p) override;
    bool Wheel(QPointF p, int delta) override;
    bool Key(int key) override;
    bool Text(const QString& text) override;
    bool TextBoxFocused() const override;
    void ClearTextFocus() override;
    bool SelectAll() override;
    bool Paste(const QString& text) override;
    QRectF CaretRect() const override { return input_.CaretRect(); }
    bool CaretTick() override;
    bool CanScroll() const override;
    int RowAt(QPointF p) const override;
    int ContextMenuAt(QPointF p) const override;
    int BeginContextMenu(QPointF p) override;
    void ContextCommand(int command) override;

    // ---- ConversationListener ----------------------------------------------------------
    void MeasureMessage(Message& message) override;
    void ShowConversation(const conversation& c) override;
    void ConversationsChanged(bool resetSelection) override;
    void LoadingStateChanged(int state) override;
    void RepaintRequested() override { Repaint(); }
    void MessageArrived(const Message& message) override;

private:
    // A message kept when its menu opened, found again by these.
    struct MessageKey {
        int partnerId = -1;
        int id = -1;
        std::int64_t tag = 0;
        bool mine = false;
        std::string text;
    };

    void Repaint();
    void Remeasure();
    void PlaceInput();
    PanelScroll& ActiveScroll();
    QRectF ActiveThumb() const;
    QRectF ActiveArea() const;
    void OpenRow(int row);
    void UpdateVisibility();
    std::optional<int> FindMessage(const MessageKey& key) const;

    Hooks hooks_;
    ConversationModel* model_ = nullptr;
    QRectF panelRect_;
    ConversationList list_;
    MessengerPanel panel_;
    MessageInputBox input_;

    bool shown_ = true;
    bool dragging_ = false;
    double lastY_ = 0;
    std::optional<int> menuPartner_;
    std::optional<MessageKey> menuMessage_;
};

}  // namespace tvx
