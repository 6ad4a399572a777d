// MessageInputBox: the growing text field under an open conversation, in
// which the next message is written. The editing is the shared TextBox core
// (401 characters typed, 400 pasted); this class adds the geometry, the
// measuring (the section grows with the text) and the drawing: a 2 px top
// line, the section background, a three-part field, the text (or the hint
// "Write here..." while idle and empty), the caret "|" and the clear icon.
//
// UI thread only. Paint never changes state.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include "panels/TextBox.h"

class QPainter;

namespace tvx {

class ViewAssets;

class MessageInputBox {
public:
    static constexpr int kLimit = 401;
    static constexpr int kPasteLimit = 400;
    // The section is the text's height plus this.
    static constexpr int kSectionExtra = 40;

    MessageInputBox();

    // The section rectangle (the view's layout gives it the measured height
    // plus 40).
    void SetRect(const QRectF& section);
    const QRectF& Rect() const { return rect_; }
    QRectF Field() const;     // the field background
    QRectF TextRect() const;  // where the text is drawn
    QRectF ClearIcon() const;
    bool OnClearIcon(QPointF p) const;

    TextBox& Box() { return box_; }
    const TextBox& Box() const { return box_; }
    const QString& Text() const { return box_.Text(); }

    // Lays out the text followed by "|" at the text width (at most 800 px
    // high) for a section `width` px wide and keeps its height; returns
    // whether the height changed.
    bool Measure(double width);
    int TextHeight() const { return textHeight_; }
    int SectionHeight() const { return textHeight_ + kSectionExtra; }
    // The text height the current text would have in a section `width` wide.
    static int TextHeightFor(const QString& text, double width);

    QRectF CaretRect() const;
    void Paint(QPainter& p, const ViewAssets& assets) const;

private:
    QRectF rect_;
    TextBox box_;
    int textHeight_ = 0;
};

}  // namespace tvx
