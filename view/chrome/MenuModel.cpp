/*
 * Holds the menu bar items and their drop-down menus as plain data with rectangles. CreateItems
 * makes the six bar items and PlaceItems gives them rectangles. Build needs those rectangles
 * first: it anchors each drop-down under its item, stacks its entries downward and puts
 * sub-entries to their right. After Build, entries are found by menu and index or by command
 * number. The Set methods swap texts and commands to show the sign-in state and check marks.
 */
#include "view/chrome/MenuModel.h"

#include "engine/video/ScreenGeometry.h"
#include "view/chrome/ViewLayout.h"

namespace tvx {

namespace {

using layout::kMenuEntryHeight;
using layout::kMenuEntryWidth;

const QString kAlwaysOnTop = QStringLiteral("    Always on top");
const QString kAlwaysOnTopChecked = QStringLiteral("    Always on top                      \u2713");
const QString kDark = QStringLiteral("        Dark Theme");
const QString kDarkChecked = QStringLiteral("        Dark Theme                    \u2713");
const QString kBlue = QStringLiteral("        Blue Theme");
const QString kBlueChecked = QStringLiteral("        Blue Theme                    \u2713");
const QString kSignIn = QStringLiteral("    Sign In");
const QString kSignOut = QStringLiteral("    Sign Out");
const QString kFacebookLogin = QStringLiteral("    Log in with Facebook");
const QString kBlocked = QStringLiteral("    Blocked Account");
const QString kAboutAccount = QStringLiteral("    About Account");

// Every entry and sub-entry has the same fixed size; only its top-left corner varies.
QRectF EntryRect(double x, double y) {
    return QRectF(x, y, kMenuEntryWidth, kMenuEntryHeight);
}

}  // namespace

std::vector<QString> MenuModel::ItemTexts() {
    return {QStringLiteral("File"),   QStringLiteral("View"),    QStringLiteral("Control"),
            QStringLiteral("Window"), QStringLiteral("Account"), QStringLiteral("More")};
}

void MenuModel::CreateItems(const std::vector<std::pair<int, int>>& textSizes) {
    items_.clear();
    const std::vector<QString> texts = ItemTexts();
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ButtonCustom item;
        item.text = texts[i];
        // A missing size leaves width and height at zero, so fewer sizes than texts is accepted.
        if (i < textSizes.size()) {
            item.textWidth = textSizes[i].first;
            item.textHeight = textSizes[i].second;
        }
        items_.push_back(item);
    }
}

void MenuModel::PlaceItems(const std::vector<QRectF>& rects) {
    // Stops at the shorter list; items without a matching rectangle keep their old one.
    for (std::size_t i = 0; i < items_.size() && i < rects.size(); ++i) items_[i].rect = rects[i];
}

MenuItem* MenuModel::Entry(int menu, int index) {
    if (menu < 0 || menu >= static_cast<int>(menus_.size())) return nullptr;
    auto& entries = menus_[menu].entries;
    if (index < 0 || index >= static_cast<int>(entries.size())) return nullptr;
    return &entries[index];
}

void MenuModel::AddEntry(int menu, const QString& text, int command) {
    // Unlike Entry, this does not range-check menu, so it must index menus_, which exists only
    // once Build has assigned it.
    TabMenuItem& m = menus_[menu];
    MenuItem entry;
    entry.text = text;
    entry.command = command;
    // The first entry starts at the menu's origin and each later one at the previous entry's
    // bottom, so entries stack with no gap; with origin y 50 and an entry height of 30 the tops
    // would be 50, 80, 110.
    const double y = m.entries.empty() ? m.y : m.entries.back().rect.bottom();
    entry.rect = EntryRect(m.x, y);
    m.entries.push_back(entry);
    // A null bounds marks the first entry; after that, united grows it to cover every entry.
    m.bounds = m.bounds.isNull() ? entry.rect : m.bounds.united(entry.rect);
}

void MenuModel::AddSubEntry(int menu, int index, const QString& text, int command) {
    MenuItem* entry = Entry(menu, index);
    if (!entry) return;
    MenuItem sub;
    sub.text = text;
    sub.command = command;
    // A sub-entry column starts level with its parent and sits against the parent's right edge;
    // sub-entries never widen the menu's bounds.
    const double y =
        entry->subEntries.empty() ? entry->rect.top() : entry->subEntries.back().rect.bottom();
    sub.rect = EntryRect(entry->rect.right(), y);
    entry->subEntries.push_back(sub);
}

bool MenuModel::Build() {
    // A second call changes nothing, so drop-down positions stay fixed from the first build even
    // when the bar items move later.
    if (built_) return false;
    menus_.assign(kMenus, TabMenuItem{});
    for (int i = 0; i < kMenus; ++i) {
        // A menu with no matching bar item keeps origin 0,0.
        if (i < static_cast<int>(items_.size())) {
            menus_[i].x = items_[i].rect.left();
            menus_[i].y = items_[i].rect.bottom();
        }
    }
    AddEntry(File, QStringLiteral("    Open"), cmd::kOpen);
    AddEntry(File, QStringLiteral("    Open Stream..."), cmd::kOpenStream);
    AddEntry(File, QStringLiteral("    Create new stream"), cmd::kCreateStream);
    AddEntry(File, QStringLiteral("    Manage Streams"), cmd::kManageStreams);
    AddEntry(File, QStringLiteral("    Exit"), cmd::kExit);

    AddEntry(View, ScreenModeMenuText(ScreenMode::Cover, ScreenMode::Fit), cmd::kModeFull);
    AddEntry(View, ScreenModeMenuText(ScreenMode::Wide, ScreenMode::Fit), cmd::kModeWide);
    AddEntry(View, ScreenModeMenuText(ScreenMode::Fit, ScreenMode::Fit), cmd::kModeFit);

    AddEntry(Control, QStringLiteral("    Play/Pause"), cmd::kPlayPause);
    AddEntry(Control, QStringLiteral("    Stop"), cmd::kStop);
    AddEntry(Control, QStringLiteral("    Next"), cmd::kNext);
    AddEntry(Control, QStringLiteral("    Previous"), cmd::kPrevious);

    AddEntry(Window, QStringLiteral("    Streams"), cmd::kStreams);
    AddEntry(Window, QStringLiteral("    Minimise"), cmd::kMinimise);
    AddEntry(Window, QStringLiteral("    Enter Full Screen"), cmd::kEnterFullScreen);
    AddEntry(Window, kAlwaysOnTop, cmd::kAlwaysOnTop);
    AddEntry(Window, QStringLiteral("    Change Theme                   \u23F5"), 0);
    // Index 4 is the Change Theme entry just added; its command 0 means FindCommand never returns
    // it.
    AddSubEntry(Window, 4, kDark, cmd::kDarkTheme);
    AddSubEntry(Window, 4, kBlue, cmd::kBlueTheme);
    AddSubEntry(Window, 4, QStringLiteral("        Custom..."), cmd::kCustomTheme);
    AddEntry(Window, QStringLiteral("    Preferences..."), cmd::kPreferences);

    AddEntry(Account, kSignIn, cmd::kSignInOut);
    AddEntry(Account, kFacebookLogin, cmd::kFacebookLogin);
    AddEntry(Account, kAboutAccount, cmd::kAboutAccount);
    // SetSignedIn relies on these three Account entries staying at indices 0, 1 and 2.
    menus_[Account].entries[2].visible = false;  // shown while signed in

    AddEntry(More, QStringLiteral("    QNB Apps"), cmd::kApps);
    AddEntry(More, QStringLiteral("    Fan Page"), cmd::kFanPage);
    AddEntry(More, QStringLiteral("    Share App via                     \u23F5"), 0);
    AddSubEntry(More, 2, QStringLiteral("        Facebook"), cmd::kShareFacebook);
    AddSubEntry(More, 2, QStringLiteral("        Email"), cmd::kShareEmail);
    AddEntry(More, QStringLiteral("    Check for Update"), cmd::kCheckUpdate);
    AddEntry(More, QStringLiteral("    Help"), cmd::kHelp);
    AddEntry(More, QStringLiteral("    About Tarvox"), cmd::kAbout);
    // The keys that run the same commands.
    const std::pair<int, const char*> hints[] = {
        {cmd::kOpen, "Ctrl+O"}, {cmd::kPlayPause, "Space"}, {cmd::kEnterFullScreen, "F"}};
    // Each hint goes to the first entry found with that command; a command that has no entry is
    // skipped.
    for (const auto& [command, hint] : hints)
        if (MenuItem* e = FindCommand(command)) e->hint = QString::fromLatin1(hint);
    built_ = true;
    return true;
}

MenuItem* MenuModel::FindCommand(int command) {
    // Command 0 marks entries that only hold sub-entries, so it is never searched; menus are
    // scanned in order, each entry before its sub-entries, and the first match wins.
    if (command == 0) return nullptr;
    for (TabMenuItem& m : menus_) {
        for (MenuItem& e : m.entries) {
            if (e.command == command) return &e;
            for (MenuItem& s : e.subEntries)
                if (s.command == command) return &s;
        }
    }
    return nullptr;
}

const MenuItem* MenuModel::FindCommand(int command) const {
    // The cast lets the const overload reuse the search, and the result is returned as const.
    return const_cast<MenuModel*>(this)->FindCommand(command);
}

void MenuModel::SetSignedIn(bool signedIn) {
    MenuItem* first = Entry(Account, 0);
    MenuItem* second = Entry(Account, 1);
    MenuItem* third = Entry(Account, 2);
    // Before Build there are no Account entries, so the call does nothing.
    if (!first || !second || !third) return;
    SetEntryText(*first, signedIn ? kSignOut : kSignIn);
    // The second entry runs a different command when its text changes.
    SetEntryText(*second, signedIn ? kBlocked : kFacebookLogin);
    second->command = signedIn ? cmd::kBlockedAccounts : cmd::kFacebookLogin;
    third->visible = signedIn;
}

void MenuModel::SetScreenModeCheck(int mode) {
    // Each screen-mode row's text is rebuilt by passing its own mode and the chosen mode to
    // ScreenModeMenuText.
    const ScreenMode chosen = static_cast<ScreenMode>(mode);
    const std::pair<int, ScreenMode> rows[] = {{cmd::kModeFull, ScreenMode::Cover},
                                               {cmd::kModeWide, ScreenMode::Wide},
                                               {cmd::kModeFit, ScreenMode::Fit}};
    for (const auto& [command, m] : rows)
        if (MenuItem* e = FindCommand(command)) SetEntryText(*e, ScreenModeMenuText(m, chosen));
}

void MenuModel::SetAlwaysOnTopCheck(bool on) {
    if (MenuItem* e = FindCommand(cmd::kAlwaysOnTop))
        SetEntryText(*e, on ? kAlwaysOnTopChecked : kAlwaysOnTop);
}

void MenuModel::SetThemeCheck(int background) {
    // Background 1 checks Dark and 0 checks Blue; any other value, such as the -1 passed after a
    // dialog choice, clears both.
    if (MenuItem* e = FindCommand(cmd::kDarkTheme))
        SetEntryText(*e, background == 1 ? kDarkChecked : kDark);
    if (MenuItem* e = FindCommand(cmd::kBlueTheme))
        SetEntryText(*e, background == 0 ? kBlueChecked : kBlue);
}

}  // namespace tvx
