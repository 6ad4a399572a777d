// The drawn text boxes' editing core: limits, paste, Backspace on characters
// outside the basic plane, Escape, select-all and the caret blink.
#include <gtest/gtest.h>

#include "panels/TextBox.h"

namespace tvx {
namespace {

// The constructor takes two limits. Typing stops at 28 characters, while a paste only fills the
// text up to 27.
TEST(TextBoxTest, TypingStopsAtTheLimitAndPasteAtItsOwn) {
    TextBox box(28, 27);
    box.Focus();
    for (int i = 0; i < 29; ++i) box.Insert(QStringLiteral("x"));
    EXPECT_EQ(box.Length(), 28);  // the 29th character is ignored
    EXPECT_EQ(box.Insert(QStringLiteral("y")), TextBox::Effect::None);

    TextBox paste(28, 27);
    paste.Focus();
    paste.Insert(QStringLiteral("ab"));
    // The clipboard's CR and LF characters are dropped. "ab" plus 25 of the 30 digits reaches 27,
    // and the rest is cut.
    const QString clip = QStringLiteral("0123456789\r\n0123456789\n0123456789\r");
    EXPECT_EQ(paste.Paste(clip), TextBox::Effect::Edited);
    EXPECT_EQ(paste.Text(), QStringLiteral("ab0123456789012345678901234"));
    EXPECT_EQ(paste.Length(), 27);
    // At the paste limit nothing more is taken and the call reports no effect.
    EXPECT_EQ(paste.Paste(QStringLiteral("more")), TextBox::Effect::None);
}

TEST(TextBoxTest, BackspaceRemovesWholeCharacters) {
    TextBox box(28, 27);
    box.Focus();
    // U+1F600 lies outside the basic plane, so it takes a surrogate pair while Length counts it as
    // one character.
    const QString smile = QString::fromUcs4(U"\U0001F600", 1);  // two UTF-16 units
    box.Insert(QStringLiteral("a") + smile + smile);
    EXPECT_EQ(box.Length(), 3);
    EXPECT_EQ(box.Backspace(), TextBox::Effect::Edited);
    EXPECT_EQ(box.Text(), QStringLiteral("a") + smile);
    box.Backspace();
    EXPECT_EQ(box.Text(), QStringLiteral("a"));
    box.Backspace();
    // Backspace on empty text reports no effect.
    EXPECT_EQ(box.Backspace(), TextBox::Effect::None);
    // The limit counts characters: 27 + one wide character fits, nothing after.
    box.SetText(QString(27, QLatin1Char('x')));
    box.Insert(smile + smile);
    EXPECT_EQ(box.Length(), 28);
    EXPECT_TRUE(box.Text().endsWith(smile));
    // Lone surrogates and control characters are not text.
    TextBox other(28, 27);
    // The lone high surrogate, the tab and DEL (0x7f) are all filtered out; only "q" is kept.
    other.Insert(QString(QChar(0xD800)) + QStringLiteral("\tq\x7f"));
    EXPECT_EQ(other.Text(), QStringLiteral("q"));
}

TEST(TextBoxTest, EscapeClearsThenUnfocusesAndTheCaretBlinksUntilIdle) {
    TextBox box(28, 27);
    EXPECT_EQ(box.CaretState(), TextBox::kIdle);
    // CaretTick returns false when there is nothing to blink, so the caller can stop its timer.
    EXPECT_FALSE(box.CaretTick());  // idle: the timer stops
    box.Focus();
    EXPECT_EQ(box.CaretState(), TextBox::kCaretShown);
    EXPECT_TRUE(box.CaretTick());
    EXPECT_EQ(box.CaretState(), TextBox::kCaretHidden);
    EXPECT_TRUE(box.CaretTick());
    EXPECT_EQ(box.CaretState(), TextBox::kCaretShown);
    box.Insert(QStringLiteral("news"));
    // The first Escape only clears non-empty text and keeps focus; the second drops focus and
    // stops the caret.
    EXPECT_EQ(box.Escape(), TextBox::Effect::Edited);
    EXPECT_TRUE(box.Text().isEmpty());
    EXPECT_TRUE(box.Focused());
    EXPECT_EQ(box.Escape(), TextBox::Effect::Unfocused);
    EXPECT_FALSE(box.Focused());
    EXPECT_EQ(box.CaretState(), TextBox::kIdle);
}

TEST(TextBoxTest, SelectAllIsReplacedByTypingAndClearedByBackspace) {
    TextBox box(28, 27);
    box.Focus();
    box.Insert(QStringLiteral("old text"));
    box.SelectAll();
    EXPECT_TRUE(box.AllSelected());
    box.Insert(QStringLiteral("n"));
    EXPECT_EQ(box.Text(), QStringLiteral("n"));
    box.SelectAll();
    EXPECT_EQ(box.Backspace(), TextBox::Effect::Edited);
    EXPECT_TRUE(box.Text().isEmpty());
    // Backspace over a full selection clears both the text and the selection.
    EXPECT_FALSE(box.AllSelected());
}

}  // namespace
}  // namespace tvx
