// The two lists of the messenger tab: ConversationList (the "Inbox", one row
// per partner) and MessengerPanel (one open conversation as speech
// bubbles). Geometry, the rows and bubbles they hold, scrolling and drawing;
// what a click or key means is decided by MessengerPage.
//
// Both keep their own copies of what they show (rebuilt when the
// conversation model reports a change), so painting never reads the model.
// Message heights are measured once, when a message arrives
// (MeasureMessageText), never while painting.
//
// UI thread only. Paint never changes state.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "messaging/Conversations.h"
#include "panels/PanelScroll.h"

class QFont;
class QPainter;

namespace tvx {

class ViewAssets;

// The laid-out height of a message text in a bubble (180 px wide, at most
// 800 px), whole pixels, without the bubble's padding.
int MeasureMessageText(const QString& text);
// The text font of the bubbles.
QFont MessageFont();

// One row of the Inbox.
struct SenderRow {
    int partnerId = -1;
    QString time;  // ConversationTime of the last message; empty without messages
    QString name;
    bool read = true;
};

class ConversationList {
public:
    static constexpr int kRowHeight = 35;
    static constexpr int kHeaderHeight = 40;

    void SetRect(const QRectF& panel);
    const QRectF& Panel() const { return panel_; }
    QRectF HeaderRect() const;
    const QRectF& ListArea() const { return list_; }

    void SetLoadingState(int state) { loading_ = state; }
    int LoadingState() const { return loading_; }
    // The rows from the model's conversations (newest activity first).
    void SetConversations(const std::vector<conversation>& list);
    const std::vector<SenderRow>& Rows() const { return rows_; }
    // The text shown instead of rows (empty while rows are shown).
    QString StatusText() const;

    int Selected() const { return selected_; }
    void Select(int row);
    // Selection and scroll back to the first row.
    void ResetSelection();
    // Up and Down: the selection moves one row and stays in sight.
    void KeyUp();
    void KeyDown();

    PanelScroll& Scroll() { return scroll_; }
    const PanelScroll& Scroll() const { return scroll_; }
    QRectF RowRect(int row) const;  // scroll applied
    int RowAt(QPointF p) const;     // -1: none
    QRectF ThumbRect() const;       // window coordinates (empty without a bar)

    void Paint(QPainter& p, const ViewAssets& assets) const;

private:
    void KeepInSight();

    QRectF panel_, list_;
    int loading_ = kLoadingIdle;
    std::vector<SenderRow> rows_;
    int selected_ = -1;
    PanelScroll scroll_;
};

class MessengerPanel {
public:
    static constexpr int kHeaderHeight = 40;
    static constexpr int kBubbleWidth = 180;
    static constexpr int kGap = 35;
    static constexpr int kPadding = 13;

    // `inputTop`: the top of the input section under the messages.
    void SetRect(const QRectF& panel, double inputTop);
    const QRectF& Panel() const { return panel_; }
    QRectF HeaderRect() const;
    QRectF IconRect() const;  // the header's 30 x 30 square (back to the Inbox)
    QRectF NameRect() const;
    const QRectF& ListArea() const { return list_; }

    // Shows `c`. A conversation of another partner, or one that grew, is
    // shown from its end; other changes (a confirmation, a removal) keep the
    // place.
    void Show(const conversation& c);
    void Close();
    bool Open() const { return open_; }
    const conversation& Shown() const { return shown_; }
    int PartnerId() const { return open_ ? shown_.partnerId : -1; }

    // Sum of (height + 35) over the messages.
    int Content() const { return content_; }
    bool Overflows() const { return content_ > list_.height(); }
    // The text top of each message in window coordinates (scroll applied).
    std::vector<double> TextTops() const;
    // The drawing's right edge (13 px less while the scroll bar shows).
    double RightEdge() const;
    QRectF BubbleRect(int index) const;  // the bubble's images' extent
    int MessageAt(QPointF p) const;      // -1: none
    QRectF ThumbRect() const;

    int Selected() const { return selected_; }
    void Select(int index);
    PanelScroll& Scroll() { return scroll_; }
    const PanelScroll& Scroll() const { return scroll_; }

    // "Sending...", "Delivered, <time>" or "Sent, <time>" of an own message.
    static QString StatusText(const Message& m);

    void Paint(QPainter& p, const ViewAssets& assets) const;

private:
    void UpdateContent();

    QRectF panel_, list_;
    bool open_ = false;
    conversation shown_;
    int content_ = 0;
    int selected_ = -1;
    PanelScroll scroll_;
};

}  // namespace tvx
