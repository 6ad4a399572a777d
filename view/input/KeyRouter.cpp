#include "view/input/KeyRouter.h"

#include <QKeyEvent>
#include <QKeySequence>

#include "panels/SidePanelPage.h"
#include "platform/Shell.h"
#include "view/ViewState.h"
#include "view/chrome/ButtonSet.h"
#include "view/input/CommandTable.h"
#include "view/input/InputRouter.h"
#include "view/playback/OpenPaths.h"

namespace tvx {

KeyRouter::KeyRouter(ViewState& state, InputRouter& router, CommandTable& commands,
                     OpenPaths& opens, InputHost& host,
                     std::function<SidePanelPage*()> selectedPage)
    : state_(state),
      router_(router),
      commands_(commands),
      opens_(opens),
      host_(host),
      selectedPage_(std::move(selectedPage)) {}

bool KeyRouter::Press(QKeyEvent& event) {
    const int key = event.key();
    const bool ctrl = event.modifiers() & Qt::ControlModifier;
    SidePanelPage* page = selectedPage_ ? selectedPage_() : nullptr;
    const bool boxFocused = page && page->TextBoxFocused();
    if (key == Qt::Key_Escape && router_.OpenMenu() >= 0) {  // an open menu first
        router_.CloseMenu();
        return true;
    }
    if (ctrl && key == Qt::Key_O) {
        commands_.OpenFileWithKeyFilter();
        return true;
    }
    if (boxFocused && TextBoxKey(event, page)) {
        host_.PageUsed();
        return true;
    }
    if (key == Qt::Key_Space && !ctrl && !boxFocused) {
        commands_.SpaceKey();
        return true;
    }
    if ((key == Qt::Key_Left || key == Qt::Key_Right) && !boxFocused && SeekKey(key)) return true;
    auto playerKey = [&](KeyStage stage) {
        return playerKeys_ && playerKeys_(key, event.modifiers(), stage, boxFocused);
    };
    if (playerKey(KeyStage::BeforePage)) return true;
    // Arrows, Delete, Escape and typed text go to the page of the selected
    // side tab (its tab header, list and text boxes).
    if (page) {
        bool used = !ctrl && page->Key(key);
        if (!used && !event.text().isEmpty() && !ctrl) used = page->Text(event.text());
        if (used) {
            host_.PageUsed();
            return true;
        }
    }
    return playerKey(KeyStage::AfterPage);
}

bool KeyRouter::Commit(const QString& text) {
    SidePanelPage* page = selectedPage_ ? selectedPage_() : nullptr;
    if (!page || text.isEmpty() || !page->Text(text)) return false;
    host_.PageUsed();
    return true;
}

bool KeyRouter::SeekKey(int key) {
    // With a video presented and its control bar shown, the arrows are the
    // bar's back and forward (finite sources only); otherwise they go to the
    // page's tabs.
    const bool video = !state_.idle.load() && !state_.audioOnly.load();
    if (!video || !state_.controlBarVisible) return false;
    if (state_.seekBarShown.load()) {
        const bool back = key == Qt::Key_Left;
        host_.ButtonImage(back ? button::kRewind : button::kForward, ButtonImageState::Hover);
        opens_.Skip(back ? -OpenPaths::kSkipSeconds : OpenPaths::kSkipSeconds);
    }
    return true;
}

bool KeyRouter::TextBoxKey(QKeyEvent& event, SidePanelPage* page) {
    // Paste (Ctrl+V, Shift+Insert) and Ctrl+A while a drawn box has the
    // focus; no hot key outside the view.
    if (event.matches(QKeySequence::Paste)) {
        QString text = ClipboardText();
        text.remove(QLatin1Char('\r'));
        text.remove(QLatin1Char('\n'));
        return page->Paste(text);
    }
    if ((event.modifiers() & Qt::ControlModifier) && event.key() == Qt::Key_A)
        return page->SelectAll();
    return false;
}

}  // namespace tvx
