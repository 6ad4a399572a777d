// MenuModel: the drawn menu bar and its drop-down menus: the six menu bar
// items ("File" .. "More"), one drop-down per item with its entries and
// sub-entries, their exact texts and command numbers, and where each entry
// sits. Built once (on the first size change); later size changes move the
// menu bar items, never the drop-downs.
//
// Texts are kept exactly as shown: four leading spaces (eight for
// sub-entries), checked entries as their padded variant ending in "✓", and
// entries holding sub-entries ending in "⏵" (the painter draws that arrow as
// a small triangle; the text keeps it).
//
// UI thread only.
#pragma once

#include <QRectF>
#include <QString>
#include <vector>

namespace tvx {

// Command numbers of the menus.
namespace cmd {
inline constexpr int kOpen = 22773;
inline constexpr int kOpenStream = 22774;
inline constexpr int kCreateStream = 22775;
inline constexpr int kManageStreams = 22776;
inline constexpr int kExit = 22778;
inline constexpr int kPlayPause = 22783;
inline constexpr int kStop = 22784;
inline constexpr int kPrevious = 22785;
inline constexpr int kNext = 22786;
inline constexpr int kMinimise = 22789;
inline constexpr int kEnterFullScreen = 22790;
inline constexpr int kPreferences = 22792;
inline constexpr int kAlwaysOnTop = 22796;
inline constexpr int kFacebookLogin = 22800;
inline constexpr int kSignInOut = 22806;
inline constexpr int kApps = 22807;
inline constexpr int kFanPage = 22808;
inline constexpr int kAbout = 22809;
inline constexpr int kCheckUpdate = 22810;
inline constexpr int kHelp = 22811;
inline constexpr int kAboutAccount = 22812;
inline constexpr int kDarkTheme = 22813;
inline constexpr int kBlueTheme = 22814;
inline constexpr int kCustomTheme = 22815;
inline constexpr int kShareFacebook = 22816;
inline constexpr int kShareEmail = 22817;
inline constexpr int kFeedback = 22818;
inline constexpr int kBlockedAccounts = 22819;
inline constexpr int kStreams = 32896;
inline constexpr int kModeFull = 32897;
inline constexpr int kModeWide = 32898;
inline constexpr int kModeFit = 32899;
}  // namespace cmd

// A drop-down entry (or sub-entry).
struct MenuItem {
    QString text;
    int command = 0;  // 0: the entry only holds sub-entries
    QString hint;     // the command's key, drawn at the entry's right end (may be empty)
    int state = 2;    // 0 highlighted, 2 normal
    bool visible = true;
    QRectF rect;
    std::vector<MenuItem> subEntries;
};

// A drop-down menu of one menu bar item.
struct TabMenuItem {
    std::vector<MenuItem> entries;
    bool visible = false;
    double x = 0, y = 0;  // origin: the menu bar item's left and bottom edges
    QRectF bounds;        // of the entries
};

// A menu bar item.
struct ButtonCustom {
    QString text;
    int state = 2;  // 0 highlighted, 1 open, 2 normal
    QRectF rect;
    int textWidth = 0;
    int textHeight = 0;
};

class MenuModel {
public:
    enum Menu { File = 0, View, Control, Window, Account, More, kMenus };

    // The six menu bar items with their text sizes (measured with the title
    // font by the caller).
    void CreateItems(const std::vector<std::pair<int, int>>& textSizes);
    bool HasItems() const { return !items_.empty(); }
    // The menu bar item texts, in order.
    static std::vector<QString> ItemTexts();

    // Places the menu bar items (from the layout's item rectangles).
    void PlaceItems(const std::vector<QRectF>& rects);

    // Builds the drop-downs once, each at its menu bar item's left/bottom.
    // Returns false when they were built already (nothing changes).
    bool Build();
    bool Built() const { return built_; }

    std::vector<ButtonCustom>& Items() { return items_; }
    const std::vector<ButtonCustom>& Items() const { return items_; }
    std::vector<TabMenuItem>& Menus() { return menus_; }
    const std::vector<TabMenuItem>& Menus() const { return menus_; }

    // Entry `index` of menu `menu` (null when out of range).
    MenuItem* Entry(int menu, int index);
    // The entry (or sub-entry) running `command` (null when none).
    MenuItem* FindCommand(int command);
    const MenuItem* FindCommand(int command) const;

    // Appends an entry / sub-entry below the previous one.
    void AddEntry(int menu, const QString& text, int command);
    void AddSubEntry(int menu, int entry, const QString& text, int command);
    void SetEntryText(MenuItem& entry, const QString& text) { entry.text = text; }

    // The Account menu: signed in shows "Sign Out", "Blocked Account" (22819)
    // and "About Account"; signed out "Sign In", "Log in with Facebook"
    // (22800), About Account hidden. Texts and commands change together.
    void SetSignedIn(bool signedIn);
    // Check marks: the screen mode (View), always on top (Window), the theme
    // (Window > Change Theme: 0 blue, 1 dark, other: neither).
    void SetScreenModeCheck(int mode);
    void SetAlwaysOnTopCheck(bool on);
    void SetThemeCheck(int background);

private:
    std::vector<ButtonCustom> items_;
    std::vector<TabMenuItem> menus_;
    bool built_ = false;
};

}  // namespace tvx
