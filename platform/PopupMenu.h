// Pop-up menus (the right-click menus of list rows and text boxes), shown
// through one hookable function so tests can answer them like message
// boxes. UI thread only.
#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace tvx {

struct PopupEntry {
    QString text;  // as shown; a "\t" part is the shortcut label ("Play\tEnter")
    int command = 0;
};

// Shows menu `menuId` with `entries` at `globalPos` and returns the chosen
// entry's command, or 0 when the menu was dismissed. Runs a nested event loop
// (unless a hook answers): callers act on what they captured before calling.
int ShowPopupMenu(QWidget* owner, int menuId, const std::vector<PopupEntry>& entries,
                  QPoint globalPos);

using PopupMenuHook = std::function<int(QWidget* owner, int menuId,
                                        const std::vector<PopupEntry>& entries, QPoint globalPos)>;
// Replaces the shown menu (tests); an empty hook restores it. Returns the
// previous hook.
PopupMenuHook SetPopupMenuHook(PopupMenuHook hook);

}  // namespace tvx
