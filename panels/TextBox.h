// TextBox: the editing core of the drawn one-line text fields (the channel
// search box, the message input box). It holds the text, its limits, the
// caret state, the focus and the select-all mark; the boxes around it draw
// it and decide what an edit means for their page.
//
// Lengths count characters (Unicode code points), so a character outside
// the basic plane is never split: Backspace removes it whole and a limit
// never admits half of it. Control characters are not taken as text.
//
// Caret states: 0 shown, 1 hidden (the blink's off phase), 2 idle (not
// editing). The blink is driven from outside (timer 1064): CaretTick flips
// 0 and 1 and says when the timer can stop.
//
// UI thread only.
#pragma once

#include <QString>

namespace tvx {

class TextBox {
public:
    enum Caret : int { kCaretShown = 0, kCaretHidden = 1, kIdle = 2 };
    // What a key did.
    enum class Effect { None, Edited, Enter, Unfocused };

    // `limit`: typed text stops at this many characters; `pasteLimit`: a
    // paste fills up to this many.
    TextBox(int limit, int pasteLimit) : limit_(limit), pasteLimit_(pasteLimit) {}

    const QString& Text() const { return text_; }
    // Replaces the text (cut to the limit); the select-all mark goes.
    void SetText(const QString& text);
    int Length() const;  // characters
    int Limit() const { return limit_; }

    bool Focused() const { return focused_; }
    int CaretState() const { return caret_; }
    bool AllSelected() const { return selectAll_ && !text_.isEmpty(); }

    // A press inside the box: focused, caret shown.
    void Focus();
    // A press elsewhere, Down, or Escape on an empty text: idle.
    void Unfocus();
    // Timer tick: idle → false (stop the timer); otherwise the caret flips.
    bool CaretTick();

    // Typed characters or an input method's commit string; each character is
    // appended while the text is shorter than the limit (a selected text is
    // replaced). Edited when anything changed.
    Effect Insert(const QString& text);
    // The clipboard text, line breaks dropped, appended up to the paste
    // limit.
    Effect Paste(const QString& text);
    Effect Backspace();
    // Escape: clears a non-empty text, unfocuses an empty one.
    Effect Escape();
    // Empties the text (the clear icon); caret shown.
    Effect Clear();
    void SelectAll() { selectAll_ = true; }

private:
    Effect Append(const QString& text, int limit);

    QString text_;
    int limit_;
    int pasteLimit_;
    bool focused_ = false;
    int caret_ = kIdle;
    bool selectAll_ = false;
};

}  // namespace tvx
