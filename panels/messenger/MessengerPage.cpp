/*
 * Couples the messenger side tab to a ConversationModel. Attach registers the page as the model's
 * listener, and the listener callbacks copy model state into the sender list `list_` and the open
 * conversation `panel_`. User actions go back to the model and the hooks. The page shows either
 * the list or, while `panel_` is open, the conversation with the input box beneath it. Scrolling,
 * painting, pointer and key handling pick the active part through `panel_.Open()`. PlaceInput
 * gives `panel_` the space above the input section, so the handlers that change the text follow up
 * with Remeasure.
 */
#include "panels/messenger/MessengerPage.h"

#include <QPainter>
#include <algorithm>

#include "panels/PanelKit.h"
#include "panels/PopupMenus.h"

namespace tvx {

namespace {

// ContextCommand acts only on these three command ids and ignores any other.
constexpr int kViewConversation = 32871;
constexpr int kDeleteConversation = 32872;
constexpr int kDeleteMessage = 32873;
// The input section may grow up to this far below the conversation's top.
constexpr int kInputRoom = 100;

}  // namespace

MessengerPage::MessengerPage(Hooks hooks) : hooks_(std::move(hooks)) {}

MessengerPage::~MessengerPage() = default;

void MessengerPage::Attach(ConversationModel* model) {
    // Attaching the same model again does nothing. The old model is detached first, so it stops
    // calling this page and is told the messenger is hidden.
    if (model_ == model) return;
    if (model_) {
        model_->SetListener(nullptr);
        model_->SetMessengerVisible(false);
    }
    model_ = model;
    // Nothing of the previous model stays: the conversation is closed, the draft emptied and focus
    // dropped.
    panel_.Close();
    input_.Box().SetText(QString());
    input_.Box().Unfocus();
    if (model_) {
        model_->SetListener(this);
        list_.SetLoadingState(model_->LoadingState());
        list_.SetConversations(model_->Conversations());
    } else {
        list_.SetLoadingState(kLoadingIdle);
        list_.SetConversations({});
    }
    // The emptied draft can change the section height, so it is remeasured before the layout hook
    // runs.
    Remeasure();
    if (hooks_.relayout) hooks_.relayout();
    Repaint();
}

void MessengerPage::Repaint() {
    Changed();
    if (hooks_.redraw) hooks_.redraw();
}

// ---- Actions ----------------------------------------------------------------------

void MessengerPage::OpenConversation(int partnerId, const QString& name) {
    if (!model_ || partnerId == -1) return;
    const bool wasOpen = panel_.Open();
    // Switching to another partner empties the draft. Reopening the same partner keeps it.
    if (wasOpen && panel_.PartnerId() != partnerId) {
        input_.Box().SetText(QString());  // a draft never reaches another partner
        Remeasure();
    }
    // The panel takes the model's copy (ShowConversation) as it opens.
    panel_.Close();
    // A placeholder conversation (read, no messages) opens the panel on this partner before the
    // model is asked. ShowConversation drops copies for any other partner or for a closed panel,
    // so this order lets the model's copy land.
    panel_.Show(conversation{partnerId, name, true, {}});
    // The model gets `shown_`, so a conversation opened while the tab is hidden is reported as not
    // visible.
    model_->SetMessengerVisible(shown_);
    model_->OpenConversation(partnerId, name);
    // The layout hook runs only when the panel newly opens; switching partners keeps the layout.
    if (!wasOpen && hooks_.relayout) hooks_.relayout();
    Repaint();
}

void MessengerPage::CloseConversation() {
    if (!panel_.Open()) return;
    panel_.Close();
    // The draft goes with its conversation, never to reach another partner.
    input_.Box().SetText(QString());
    input_.Box().Unfocus();
    // The same 300 px fallback as Remeasure applies when the panel has no width yet. The layout
    // hook is called unconditionally below.
    input_.Measure(panelRect_.width() > 0 ? panelRect_.width() : 300);
    PlaceInput();
    if (model_) {
        model_->SetMessengerVisible(false);
        model_->CloseConversation();
    }
    if (hooks_.relayout) hooks_.relayout();
    Repaint();
}

bool MessengerPage::SendFromBox() {
    if (!model_ || !panel_.Open()) return false;
    const QString text = input_.Text();
    if (text.isEmpty()) return false;
    // Never to oneself.
    const std::string self = hooks_.selfId ? hooks_.selfId() : std::string();
    // The own id is compared to the partner id as a decimal string: self "42" and partner 42 are
    // refused. An empty own id skips the check.
    if (!self.empty() && self == std::to_string(panel_.PartnerId())) return false;
    // The draft is cleared only after the model accepts the message, so a failed send keeps it.
    if (!model_->SendChatMessage(text.toStdString())) return false;
    input_.Box().Clear();
    Remeasure();
    list_.ResetSelection();
    Repaint();
    return true;
}

void MessengerPage::DeleteConversation(int partnerId) {
    if (!model_) return;
    // The hook runs and the panel closes only when the model actually removed the conversation.
    if (!model_->RemoveConversation(partnerId)) return;
    if (hooks_.deleteConversation) hooks_.deleteConversation(partnerId);
    // CloseConversation does nothing when the panel is already closed.
    if (panel_.PartnerId() == partnerId) CloseConversation();
    Repaint();
}

void MessengerPage::DeleteMessage(int index) {
    if (!model_ || !panel_.Open() || index < 0) return;
    const std::optional<Message> removed =
        model_->RemoveMessage(panel_.PartnerId(), static_cast<std::size_t>(index));
    if (!removed) return;
    // A message the server never confirmed has no id to delete there.
    if (removed->id > 0 && hooks_.deleteMessage) hooks_.deleteMessage(removed->id);
    // Removing a message shifts the indices after it, so the selection is dropped.
    panel_.Select(-1);
    Repaint();
}

void MessengerPage::SetShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    UpdateVisibility();
}

void MessengerPage::UpdateVisibility() {
    if (!model_) return;
    // The model counts the messenger as visible only while the tab is shown and a conversation is
    // open.
    const bool visible = shown_ && panel_.Open();
    model_->SetMessengerVisible(visible);
    if (!visible) return;
    // Back on screen: what arrived meanwhile is read now, and what changed
    // (confirmations) shows.
    const std::optional<conversation> c = model_->FindConversation(panel_.PartnerId());
    if (!c) return;
    if (!c->read)
        model_->OpenConversation(c->partnerId, c->partnerName);
    else
        panel_.Show(*c);
    Repaint();
}

// ---- Listener --------------------------------------------------------------------

void MessengerPage::MeasureMessage(Message& message) {
    // The height is the text's measured height plus 13 px: a 32 px text gives a 45 px message.
    message.height = MeasureMessageText(QString::fromStdString(message.text)) + 13;
    message.measured = true;
}

void MessengerPage::ShowConversation(const conversation& c) {
    // Copies for another partner, or arriving while the panel is closed, are ignored.
    if (!panel_.Open() || c.partnerId != panel_.PartnerId()) return;
    panel_.Show(c);
    Repaint();
}

void MessengerPage::ConversationsChanged(bool resetSelection) {
    if (!model_) return;
    list_.SetConversations(model_->Conversations());
    if (resetSelection) list_.ResetSelection();
    Repaint();
}

void MessengerPage::LoadingStateChanged(int state) {
    list_.SetLoadingState(state);
    // Signed out: nothing of the account stays on screen.
    if (state == kLoadingIdle) {
        // The draft is emptied here as well, because CloseConversation returns early when no
        // conversation is open.
        input_.Box().SetText(QString());
        Remeasure();
        CloseConversation();
    }
    Repaint();
}

void MessengerPage::MessageArrived(const Message& message) {
    // Notifies only while the window is not active. Without a windowActive hook, every arriving
    // message notifies.
    if (!hooks_.notify || (hooks_.windowActive && hooks_.windowActive())) return;
    hooks_.notify(QString::fromStdString(message.partnerName),
                  QString::fromStdString(message.text));
}

// ---- Geometry ------------------------------------------------------------------------

void MessengerPage::SetRect(const QRectF& sidePanel) {
    panelRect_ = sidePanel;
    list_.SetRect(sidePanel);
    PlaceInput();
}

void MessengerPage::PlaceInput() {
    // The input section sits at the panel's bottom, and the conversation gets everything above its
    // top.
    const double top = panelRect_.bottom() - input_.SectionHeight();
    input_.SetRect(QRectF(QPointF(panelRect_.left(), top), panelRect_.bottomRight()));
    panel_.SetRect(panelRect_, top);
}

void MessengerPage::Remeasure() {
    const bool changed = input_.Measure(panelRect_.width() > 0 ? panelRect_.width() : 300);
    PlaceInput();
    // The layout hook runs only when the height changed and a conversation is shown.
    if (changed && panel_.Open() && hooks_.relayout) hooks_.relayout();
}

PanelScroll& MessengerPage::ActiveScroll() {
    return panel_.Open() ? panel_.Scroll() : list_.Scroll();
}

QRectF MessengerPage::ActiveThumb() const {
    return panel_.Open() ? panel_.ThumbRect() : list_.ThumbRect();
}

QRectF MessengerPage::ActiveArea() const {
    return panel_.Open() ? panel_.ListArea() : list_.ListArea();
}

bool MessengerPage::CanScroll() const {
    return panel_.Open() ? panel_.Scroll().NeedsBar() : list_.Scroll().NeedsBar();
}

void MessengerPage::Paint(QPainter& painter, const ViewAssets& assets) const {
    if (panel_.Open()) {
        panel_.Paint(painter, assets);
        input_.Paint(painter, assets);
    } else {
        list_.Paint(painter, assets);
    }
}

// ---- Pointer ------------------------------------------------------------------------------

void MessengerPage::OpenRow(int row) {
    if (row < 0 || row >= static_cast<int>(list_.Rows().size())) return;
    const SenderRow r = list_.Rows()[static_cast<std::size_t>(row)];
    list_.Select(row);
    OpenConversation(r.partnerId, r.name);
}

bool MessengerPage::MousePress(QPointF p) {
    if (!Inside(panelRect_, p)) return false;
    TextBox& box = input_.Box();
    // A press in the input section focuses the box; a press on the clear icon also empties it
    // first.
    if (panel_.Open() && Inside(input_.Rect(), p)) {
        if (input_.OnClearIcon(p)) {
            box.Clear();
            Remeasure();
        }
        box.Focus();
        Repaint();
        return true;
    }
    // A press anywhere else in the panel drops the text focus.
    box.Unfocus();
    if (panel_.Open() && Inside(panel_.IconRect(), p)) {
        CloseConversation();
        return true;
    }
    const QRectF area = ActiveArea();
    if (Inside(area, p) && CanScroll()) {
        const QRectF thumb = ActiveThumb();
        // Same hit rules as the info page: the thumb is widened by 2 and 3 px, and a press in the
        // right 12 px strip jumps there and starts a drag.
        if (Inside(thumb.adjusted(-2, 0, 3, 0), p)) {
            dragging_ = true;
        } else if (p.x() >= area.right() - 12) {
            dragging_ = true;
            ActiveScroll().JumpTo(p.y() - area.top());
        }
    }
    // A press that starts a drag does not change the selection.
    if (!dragging_) {
        if (panel_.Open())
            panel_.Select(panel_.MessageAt(p));
        else
            list_.Select(list_.RowAt(p));
    }
    lastY_ = p.y();
    Repaint();
    return true;
}

bool MessengerPage::MouseMove(QPointF p) {
    if (!dragging_) return false;
    if (ActiveScroll().DragBy(static_cast<int>(p.y() - lastY_))) Repaint();
    lastY_ = p.y();
    return true;
}

bool MessengerPage::MouseRelease(QPointF) {
    const bool was = dragging_;
    dragging_ = false;
    return was;
}

bool MessengerPage::MouseDoubleClick(QPointF p) {
    if (!Inside(panelRect_, p)) return false;
    // Double clicks open a row only in list mode, but any inside the panel are consumed.
    if (!panel_.Open()) OpenRow(list_.RowAt(p));
    return true;
}

bool MessengerPage::Wheel(QPointF p, int delta) {
    if (!Inside(panelRect_, p) || !CanScroll() || delta == 0) return false;
    const int step = static_cast<int>(ActiveArea().height() / 2);
    if (ActiveScroll().ScrollBy(delta < 0 ? step : -step)) Repaint();
    return true;
}

// ---- Keys and text ---------------------------------------------------------------------------

bool MessengerPage::Key(int key) {
    TextBox& box = input_.Box();
    // While the box has focus it takes Backspace, Return, Escape, the arrows and Delete; any other
    // key goes unhandled. Backspace and Escape change the text, so they remeasure.
    if (panel_.Open() && box.Focused()) {
        switch (key) {
            case Qt::Key_Backspace:
                box.Backspace();
                Remeasure();
                break;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                SendFromBox();
                break;
            case Qt::Key_Escape:
                box.Escape();
                Remeasure();
                break;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_Left:
            case Qt::Key_Right:
            case Qt::Key_Delete:
                break;  // the box keeps them
            default:
                return false;
        }
        Repaint();
        return true;
    }
    if (panel_.Open()) {
        switch (key) {
            case Qt::Key_Delete:
                // Delete is left unhandled when no message is selected.
                if (panel_.Selected() < 0) return false;
                DeleteMessage(panel_.Selected());
                return true;
            case Qt::Key_Escape:
                CloseConversation();
                return true;
            default:
                return false;
        }
    }
    switch (key) {
        case Qt::Key_Up:
            list_.KeyUp();
            break;
        case Qt::Key_Down:
            list_.KeyDown();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (list_.Selected() < 0) return false;
            OpenRow(list_.Selected());
            return true;
        case Qt::Key_Delete:
            if (list_.Selected() < 0) return false;
            DeleteConversation(list_.Rows()[static_cast<std::size_t>(list_.Selected())].partnerId);
            return true;
        default:
            return false;
    }
    // Only Up and Down reach this point; every other handled key returns earlier.
    Repaint();
    return true;
}

bool MessengerPage::TextBoxFocused() const {
    return panel_.Open() && input_.Box().Focused();
}

void MessengerPage::ClearTextFocus() {
    if (!input_.Box().Focused()) return;
    input_.Box().Unfocus();
    Repaint();
}

bool MessengerPage::Text(const QString& text) {
    if (!TextBoxFocused()) return false;
    input_.Box().Insert(text);
    Remeasure();
    Repaint();
    return true;
}

bool MessengerPage::SelectAll() {
    if (!TextBoxFocused()) return false;
    input_.Box().SelectAll();
    Repaint();
    return true;
}

bool MessengerPage::Paste(const QString& text) {
    if (!TextBoxFocused()) return false;
    TextBox& box = input_.Box();
    const QString before = box.Text();
    box.Paste(text);
    // Undone when the grown section would reach within 100 px of the
    // conversation's top.
    const int height = MessageInputBox::TextHeightFor(box.Text(), panelRect_.width()) +
                       MessageInputBox::kSectionExtra;
    // For example, a panel from 0 to 500 with a new section of 420 px: 500 − 420 = 80, which is
    // under 100, so the earlier text is restored.
    if (panelRect_.bottom() - height < panelRect_.top() + kInputRoom) box.SetText(before);
    // Focus is set again after the box may have been reset with SetText.
    box.Focus();
    Remeasure();
    Repaint();
    return true;
}

bool MessengerPage::CaretTick() {
    const bool running = input_.Box().CaretTick();
    Changed();
    // The page is marked changed on every tick. The ticking goes on only while the caret runs and
    // a conversation is open.
    return running && panel_.Open();
}

// ---- Menus -------------------------------------------------------------------------------------

int MessengerPage::RowAt(QPointF p) const {
    return panel_.Open() ? panel_.MessageAt(p) : list_.RowAt(p);
}

int MessengerPage::ContextMenuAt(QPointF p) const {
    if (panel_.Open()) {
        if (Inside(input_.Rect(), p)) return popup::kTextBox;
        return panel_.MessageAt(p) >= 0 ? popup::kMessage : 0;
    }
    return list_.RowAt(p) >= 0 ? popup::kConversation : 0;
}

int MessengerPage::BeginContextMenu(QPointF p) {
    // The previous menu's targets are cleared, so a command from a menu over empty space finds
    // nothing.
    menuPartner_.reset();
    menuMessage_.reset();
    const int menu = ContextMenuAt(p);
    if (menu == popup::kTextBox) {
        input_.Box().Focus();
    } else if (menu == popup::kMessage) {
        const int index = panel_.MessageAt(p);
        panel_.Select(index);
        const Message& m = panel_.Shown().messages[static_cast<std::size_t>(index)];
        // The message is kept by value rather than by index, so it can be found again after the
        // model changed while the menu was open.
        menuMessage_ = MessageKey{panel_.PartnerId(), m.id, m.tag, m.mine, m.text};
    } else if (menu == popup::kConversation) {
        const int row = list_.RowAt(p);
        list_.Select(row);
        menuPartner_ = list_.Rows()[static_cast<std::size_t>(row)].partnerId;
    }
    Repaint();
    return menu;
}

std::optional<int> MessengerPage::FindMessage(const MessageKey& key) const {
    if (!panel_.Open() || panel_.PartnerId() != key.partnerId) return std::nullopt;
    const std::vector<Message>& messages = panel_.Shown().messages;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const Message& m = messages[i];
        // A confirmed message by its server id; an unconfirmed one (or one
        // confirmed while the menu was open) by its tag and text.
        const bool same = key.id > 0 ? m.id == key.id
                                     : m.mine == key.mine && m.tag == key.tag && m.text == key.text;
        if (same) return static_cast<int>(i);
    }
    return std::nullopt;
}

void MessengerPage::ContextCommand(int command) {
    switch (command) {
        case kViewConversation:
        case kDeleteConversation: {
            if (!menuPartner_) return;
            const int partner = *menuPartner_;
            if (command == kDeleteConversation) {
                DeleteConversation(partner);
                return;
            }
            // Opening rebuilds the rows: the row is found first.
            const std::vector<SenderRow>& rows = list_.Rows();
            const auto it = std::find_if(rows.begin(), rows.end(), [&](const SenderRow& r) {
                return r.partnerId == partner;
            });
            // Nothing opens when the partner is no longer in the list.
            if (it != rows.end()) OpenRow(static_cast<int>(it - rows.begin()));
            return;
        }
        case kDeleteMessage:
            // The message is deleted only if it can still be found in the open conversation.
            if (menuMessage_)
                if (const std::optional<int> index = FindMessage(*menuMessage_))
                    DeleteMessage(*index);
            return;
        default:
            return;
    }
}

}  // namespace tvx
