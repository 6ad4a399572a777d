/*
 * Shows a right-click menu through one process-wide hook: when one is set it answers instead,
 * otherwise a styled QMenu runs at the given point and returns the chosen entry's command.
 */
#include "platform/PopupMenu.h"

#include <QAction>
#include <QMenu>

#include "platform/WindowLook.h"

namespace tvx {

namespace {

PopupMenuHook& Hook() {
    static PopupMenuHook hook;
    return hook;
}

}  // namespace

PopupMenuHook SetPopupMenuHook(PopupMenuHook hook) {
    PopupMenuHook previous = std::move(Hook());
    Hook() = std::move(hook);
    return previous;
}

int ShowPopupMenu(QWidget* owner, int menuId, const std::vector<PopupEntry>& entries,
                  QPoint globalPos) {
    if (Hook()) return Hook()(owner, menuId, entries, globalPos);
    QMenu menu(owner);
    ApplyWindowLook(menu);
    // Each action keeps its entry's command in its data, so the choice maps back to it; a
    // dismissed menu returns no action and so 0.
    for (const PopupEntry& entry : entries) menu.addAction(entry.text)->setData(entry.command);
    const QAction* chosen = menu.exec(globalPos);
    return chosen ? chosen->data().toInt() : 0;
}

}  // namespace tvx
