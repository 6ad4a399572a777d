// SidePanelPage: one page of the side panel (the content behind a side tab).
// The view owns one page per side tab, gives it its rectangle at each layout,
// lets it paint inside the side panel and routes the pointer and keys to it.
// The panel issues fill the pages in; until then EmptyPage stands in.
//
// The view keeps the shown page drawn in a cached layer (the side panel lies
// over the picture, which changes many times a second): a page whose look
// changes outside the events below (an answer arrived, a thumbnail came)
// calls Changed(), and the layer is drawn again at the next paint. An event
// the page reports as used (returns true) redraws the layer too.
//
// UI thread only. Paint must not change the page's state.
#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>
#include <functional>
#include <utility>

class QPainter;

namespace tvx {

class ViewAssets;

class SidePanelPage {
public:
    virtual ~SidePanelPage() = default;

    // The whole side panel rectangle and the page's own sections are derived
    // from it.
    virtual void SetRect(const QRectF& sidePanel) = 0;
    // Draws in view coordinates inside the side panel rectangle. The painter
    // is the layer's (translated so that view coordinates land in it), not
    // the window's: draw only inside the rectangle.
    virtual void Paint(QPainter& painter, const ViewAssets& assets) const = 0;

    // Pointer and keys; each returns true when the page used the event.
    virtual bool MouseMove(QPointF) { return false; }
    virtual bool MousePress(QPointF) { return false; }
    virtual bool MouseRelease(QPointF) { return false; }
    virtual bool MouseDoubleClick(QPointF) { return false; }
    // `delta`: the wheel's angle in eighths of a degree (120 a notch;
    // negative: rolled towards the user, which scrolls down).
    virtual bool Wheel(QPointF, int) { return false; }
    // Keys without Ctrl (arrows, Delete, Escape, Enter, Backspace); the left
    // and right arrows only reach the page when they do not seek.
    virtual bool Key(int) { return false; }
    // Typed text, and input-method commit strings.
    virtual bool Text(const QString&) { return false; }

    // ---- Text boxes ------------------------------------------------------------
    // A drawn text box (search box, message input box) has the focus: the
    // space key types, the arrows do not seek, input methods are on.
    virtual bool TextBoxFocused() const { return false; }
    // The focused box loses the focus (a right release elsewhere).
    virtual void ClearTextFocus() {}
    // Ctrl+A in the focused box.
    virtual bool SelectAll() { return false; }
    // Clipboard text (carriage returns and line feeds already removed) for
    // the focused box; the page applies its length limits.
    virtual bool Paste(const QString&) { return false; }
    // Where the focused box's caret is (input method windows go there).
    virtual QRectF CaretRect() const { return {}; }
    // The caret timer's tick (every 500 ms while a box has the focus): the
    // caret blinks. False when the editing ended, which stops the timer.
    virtual bool CaretTick() { return false; }

    // ---- Lists -------------------------------------------------------------------
    // Whether the page's list can scroll, the row under a point (-1: none),
    // and the pop-up menu a right release at the point opens (0: none).
    virtual bool CanScroll() const { return false; }
    virtual int RowAt(QPointF) const { return -1; }
    virtual int ContextMenuAt(QPointF) const { return 0; }
    // A right release at the point: selects the row under it and keeps a
    // copy of its record for the menu's command (the menu runs its own event
    // loop, in which the list may change). Returns the pop-up menu to show
    // (0: none). A text box under the point takes the focus (menu 119).
    virtual int BeginContextMenu(QPointF p) { return ContextMenuAt(p); }
    // The command chosen in that menu, acting on the kept record.
    virtual void ContextCommand(int) {}

    // ---- Look changes --------------------------------------------------------------
    // The view's hook: the layer with this page is drawn again.
    void SetChangedHook(std::function<void()> hook) { changed_ = std::move(hook); }

protected:
    // The page's look changed (UI thread).
    void Changed() const {
        if (changed_) changed_();
    }

private:
    std::function<void()> changed_;
};

// A page with nothing on it yet.
class EmptyPage : public SidePanelPage {
public:
    explicit EmptyPage(QString name) : name_(std::move(name)) {}
    void SetRect(const QRectF& sidePanel) override { rect_ = sidePanel; }
    void Paint(QPainter&, const ViewAssets&) const override {}
    const QString& Name() const { return name_; }
    const QRectF& Rect() const { return rect_; }

private:
    QString name_;
    QRectF rect_;
};

}  // namespace tvx
