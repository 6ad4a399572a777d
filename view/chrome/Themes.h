// Themes: the view's two theme selectors as the person changes them, and
// where they are kept.
//
//  - Background: 0 and 1 the built-in pictures, 2 a picture of the user's
//    own; colour: 0 blue, 1 dark. The assets hold the selectors and the
//    current slots (ViewAssets::SelectTheme); panels read the current slots
//    when they paint, so nothing is handed out here.
//  - LoadStored (window creation): "ThemeBackgroundID" 1 is the dark theme
//    whatever the stored colour; 2 is the stored copy of the user's picture
//    with the stored colour, or the blue theme when the copy is missing or
//    unreadable (the stored values stay); any other value but 0 is written
//    back as 0.
//  - Select (the "Dark Theme" / "Blue Theme" commands): only when the
//    background is not that theme already; writes both values.
//  - 1060 WM_THEME_RESULT from the theme dialog (wParam: colour; lParam:
//    const QString* chosen picture or 0): the background becomes the user's
//    picture (loaded when the path is new; without a path the background
//    stays as it was), the colour is written, neither theme entry keeps its
//    check mark. Choosing the kept copy itself writes the background at once
//    (there is nothing to copy at exit).
//  - Every change (and LoadStored) hands the colour on to the look of the
//    dialogs, message boxes and menus (platform/WindowLook.h).
//  - StoreAtExit: when a picture other than the stored copy was chosen, it
//    is copied to a temporary file beside the stored copy and renamed over
//    it; only then are both values written. A failed copy keeps the old copy
//    and both stored values.
//
// UI thread only. The view owns it; the view's settings store outlives it.
#pragma once

#include <QString>
#include <functional>

#include "platform/Messages.h"

namespace tvx {

class MenuModel;
class SettingsStore;
class ViewAssets;

class Themes : public MessageTarget {
public:
    // What a theme change reaches of the view; all must outlive the object.
    struct Hooks {
        SettingsStore& settings;
        ViewAssets& assets;
        MenuModel& menus;
        // Selects background and colour, refits and repaints the whole view.
        std::function<void(int background, int color)> applyTheme;
    };

    // `storedCopy`: where the chosen picture is kept between runs.
    Themes(Hooks hooks, QString storedCopy);

    void LoadStored();
    // Dark (1) or Blue (0) theme; false when it was the theme already.
    bool Select(int value);
    // The theme dialog's choice: `color` 1 dark, 0 blue; `picture` may be null.
    void OnDialogResult(int color, const QString* picture);
    // Returns false when a copy was due and failed.
    bool StoreAtExit();

    // The colour as last read or written ("ThemeColorID"): what the theme
    // dialog shows as the current choice.
    int Color() const { return color_; }
    // The picture chosen in the theme dialog (at first the stored copy).
    const QString& ChosenPath() const { return chosen_; }
    const QString& StoredCopyPath() const { return storedCopy_; }

    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

private:
    void PublishLook();

    Hooks view_;
    const QString storedCopy_;
    QString chosen_;
    int color_ = 0;
};

// Copies `from` over `to` through a temporary file beside `to` and a rename,
// so `to` is either the old file or the complete new one. False (and `to`
// untouched) when anything fails.
bool ReplaceFileWithCopy(const QString& from, const QString& to);

}  // namespace tvx
