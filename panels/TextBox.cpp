/*
 * Implements the text box's edits on a QString, counting lengths in code points. Every path that
 * adds text goes through Append, which joins surrogate pairs, drops lone surrogates and control
 * characters, and stops at a limit. Insert and SetText use the typed limit, and Paste uses the
 * paste limit. Backspace, Escape and Clear reset the caret to shown, and each edit's Effect tells
 * the owning box whether anything changed.
 */
#include "panels/TextBox.h"

namespace tvx {

namespace {

// A valid pair counts once and a lone surrogate counts as one, so "a" plus one emoji is 3 UTF-16
// units but 2 characters.
int Characters(const QString& text) {
    int n = 0;
    for (int i = 0; i < text.size(); ++i, ++n)
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    return n;
}

// C0 controls and DEL through the C1 range, so tab and newline are also rejected.
bool IsControl(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

}  // namespace

// Goes through Append with the typed limit, so set text is filtered and cut the same way typed
// text is.
void TextBox::SetText(const QString& text) {
    text_.clear();
    selectAll_ = false;
    Append(text, limit_);
}

int TextBox::Length() const {
    return Characters(text_);
}

void TextBox::Focus() {
    focused_ = true;
    caret_ = kCaretShown;
}

void TextBox::Unfocus() {
    focused_ = false;
    caret_ = kIdle;
    selectAll_ = false;
}

bool TextBox::CaretTick() {
    if (caret_ == kIdle) return false;
    caret_ = caret_ == kCaretShown ? kCaretHidden : kCaretShown;
    return true;
}

TextBox::Effect TextBox::Append(const QString& text, int limit) {
    bool changed = false;
    int length = Characters(text_);
    for (int i = 0; i < text.size(); ++i) {
        QString one(text[i]);
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            one.append(text[++i]);
        else if (text[i].isSurrogate())
            continue;  // half a pair is no character
        else if (IsControl(text[i].unicode()))
            continue;
        // The limit is checked after filtering, so skipped characters never use up room. With
        // limit 3, "abcd" keeps "abc", and a pair arriving at the limit is dropped whole.
        if (length >= limit) break;
        text_.append(one);
        ++length;
        changed = true;
    }
    return changed ? Effect::Edited : Effect::None;
}

TextBox::Effect TextBox::Insert(const QString& text) {
    bool cleared = false;
    // While everything is selected, input with nothing printable, such as a lone tab, leaves both
    // the text and the mark as they are.
    if (selectAll_) {
        bool printable = false;
        for (QChar c : text) printable |= !IsControl(c.unicode()) && !c.isSurrogate();
        if (!printable) return Effect::None;
        cleared = !text_.isEmpty();
        text_.clear();
        selectAll_ = false;
    }
    const Effect e = Append(text, limit_);
    // Replacing a non-empty selection counts as an edit even when the limit then admits nothing.
    return cleared ? Effect::Edited : e;
}

TextBox::Effect TextBox::Paste(const QString& text) {
    QString flat = text;
    // Line breaks are removed here; any other control characters are dropped by Append.
    flat.remove(QLatin1Char('\r'));
    flat.remove(QLatin1Char('\n'));
    // Unlike Insert, a paste clears a selected text even when the flattened clipboard text is
    // empty.
    if (selectAll_) {
        text_.clear();
        selectAll_ = false;
    }
    return Append(flat, pasteLimit_);
}

TextBox::Effect TextBox::Backspace() {
    caret_ = kCaretShown;
    if (selectAll_) {
        selectAll_ = false;
        if (text_.isEmpty()) return Effect::None;
        text_.clear();
        return Effect::Edited;
    }
    if (text_.isEmpty()) return Effect::None;
    int cut = 1;
    // A trailing surrogate pair is chopped as one character, so the text is never left with half a
    // pair.
    if (text_.size() >= 2 && text_.back().isLowSurrogate() &&
        text_[text_.size() - 2].isHighSurrogate())
        cut = 2;
    text_.chop(cut);
    return Effect::Edited;
}

TextBox::Effect TextBox::Escape() {
    // Escape acts in two steps: the first press clears the text, and a second press on the empty
    // box unfocuses it.
    if (text_.isEmpty()) {
        Unfocus();
        return Effect::Unfocused;
    }
    text_.clear();
    selectAll_ = false;
    caret_ = kCaretShown;
    return Effect::Edited;
}

TextBox::Effect TextBox::Clear() {
    const bool had = !text_.isEmpty();
    text_.clear();
    selectAll_ = false;
    caret_ = kCaretShown;
    return had ? Effect::Edited : Effect::None;
}

}  // namespace tvx
