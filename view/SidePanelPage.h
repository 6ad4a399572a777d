// SidePanelPage: one page of the side panel (the content behind a side tab).
// The view owns one page per side tab, gives it its rectangle at each layout,
// lets it paint inside the side panel and routes the pointer and keys to it.
// The panel issues fill the pages in; until then EmptyPage stands in.
//
// UI thread only. Paint must not change the page's state.
#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>

class QPainter;

namespace tvx {

class ViewAssets;

class SidePanelPage {
public:
    virtual ~SidePanelPage() = default;

    // The whole side panel rectangle and the page's own sections are derived
    // from it.
    virtual void SetRect(const QRectF& sidePanel) = 0;
    virtual void Paint(QPainter& painter, const ViewAssets& assets) const = 0;

    // Pointer and keys; each returns true when the page used the event.
    virtual bool MouseMove(QPointF) { return false; }
    virtual bool MousePress(QPointF) { return false; }
    virtual bool MouseRelease(QPointF) { return false; }
    virtual bool MouseDoubleClick(QPointF) { return false; }
    virtual bool Wheel(QPointF, int) { return false; }
    virtual bool Key(int) { return false; }
    virtual bool Text(const QString&) { return false; }
    // A drawn text box of the page has the keyboard: typed text, Paste,
    // select-all and input methods go to it (and Space types a space).
    virtual bool HasTextFocus() const { return false; }
    virtual bool Paste(const QString&) { return false; }
    virtual bool SelectAll() { return false; }
    // Where the focused box's text is (for input method popups).
    virtual QRectF CaretRect() const { return {}; }
    // Caret blink (timer 1064); false when no box is editing any more.
    virtual bool CaretTick() { return false; }

    // Whether the page's list can scroll, the row under a point (-1: none),
    // and the pop-up menu a right release at the point opens (0: none).
    virtual bool CanScroll() const { return false; }
    virtual int RowAt(QPointF) const { return -1; }
    virtual int ContextMenuAt(QPointF) const { return 0; }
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
