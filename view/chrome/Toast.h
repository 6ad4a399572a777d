// Toast: a short notice over the picture ("Fit Screen", ...), shown for 3 s.
// The owner keeps timer kTimerId (3000 ms): it starts it on Show() and calls
// Hide() (and stops the timer) on its tick, then repaints the toast's
// rectangle. One rectangle for every paint (the layout's toast rectangle).
//
// Threading: UI thread only. Paint draws from the state, never changes it.
#pragma once

#include <QRect>
#include <QString>

class QPainter;

namespace tvx {

class Toast {
public:
    static constexpr int kTimerId = 1066;
    static constexpr int kDurationMs = 3000;

    void Show(const QString& text) {
        text_ = text;
        visible_ = true;
    }
    void Hide() { visible_ = false; }
    bool IsVisible() const { return visible_; }
    const QString& Text() const { return text_; }

    // #000000 at 0.5 over `rect`, the text centred in white, 18 px.
    void Paint(QPainter& painter, const QRect& rect) const;

private:
    QString text_;
    bool visible_ = false;
};

}  // namespace tvx
