// The menu model: every text and command number of the drop-downs in one
// table, where entries sit, the Account swap of texts and commands, and the
// check marks.
#include <gtest/gtest.h>

#include "view/chrome/MenuModel.h"

namespace tvx {
namespace {

// Each item gets a rect textWidth + 15 wide from y 35 to 61, and each rect starts where the
// previous one ends. Example: File spans 2..38 and View 38..83. The first Build must return true.
MenuModel Built() {
    MenuModel m;
    m.CreateItems({{21, 15}, {30, 15}, {44, 15}, {47, 15}, {49, 15}, {30, 15}});
    std::vector<QRectF> rects;
    double x = 2;
    for (const ButtonCustom& item : m.Items()) {
        rects.emplace_back(QPointF(x, 35), QPointF(x + item.textWidth + 15, 61));
        x += item.textWidth + 15;
    }
    m.PlaceItems(rects);
    EXPECT_TRUE(m.Build());
    return m;
}

struct Row {
    int menu;
    int entry;
    // The menu and entry are indexes into the model; text and command are the exact values
    // expected.
    int sub;  // -1: the entry itself
    const char16_t* text;
    int command;
};

// Exactly as shown (signed out, Fit Screen chosen, nothing else checked).
const Row kTree[] = {
    {MenuModel::File, 0, -1, u"    Open", 22773},
    {MenuModel::File, 1, -1, u"    Open Stream...", 22774},
    {MenuModel::File, 2, -1, u"    Create new stream", 22775},
    {MenuModel::File, 3, -1, u"    Manage Streams", 22776},
    {MenuModel::File, 4, -1, u"    Exit", 22778},
    {MenuModel::View, 0, -1, u"    Full Screen", 32897},
    {MenuModel::View, 1, -1, u"    Wide Screen", 32898},
    {MenuModel::View, 2, -1, u"    Fit Screen                         \u2713", 32899},
    {MenuModel::Control, 0, -1, u"    Play/Pause", 22783},
    {MenuModel::Control, 1, -1, u"    Stop", 22784},
    {MenuModel::Control, 2, -1, u"    Next", 22786},
    {MenuModel::Control, 3, -1, u"    Previous", 22785},
    {MenuModel::Window, 0, -1, u"    Streams", 32896},
    {MenuModel::Window, 1, -1, u"    Minimise", 22789},
    {MenuModel::Window, 2, -1, u"    Enter Full Screen", 22790},
    {MenuModel::Window, 3, -1, u"    Always on top", 22796},
    {MenuModel::Window, 4, -1, u"    Change Theme                   \u23F5", 0},
    {MenuModel::Window, 4, 0, u"        Dark Theme", 22813},
    {MenuModel::Window, 4, 1, u"        Blue Theme", 22814},
    {MenuModel::Window, 4, 2, u"        Custom...", 22815},
    {MenuModel::Window, 5, -1, u"    Preferences...", 22792},
    {MenuModel::Account, 0, -1, u"    Sign In", 22806},
    {MenuModel::Account, 1, -1, u"    Log in with Facebook", 22800},
    {MenuModel::Account, 2, -1, u"    About Account", 22812},
    {MenuModel::More, 0, -1, u"    QNB Apps", 22807},
    {MenuModel::More, 1, -1, u"    Fan Page", 22808},
    {MenuModel::More, 2, -1, u"    Share App via                     \u23F5", 0},
    {MenuModel::More, 2, 0, u"        Facebook", 22816},
    {MenuModel::More, 2, 1, u"        Email", 22817},
    {MenuModel::More, 3, -1, u"    Check for Update", 22810},
    {MenuModel::More, 4, -1, u"    Help", 22811},
    {MenuModel::More, 5, -1, u"    About Tarvox", 22809},
};

TEST(MenuModel, EveryTextAndCommandOfTheTree) {
    MenuModel m = Built();
    ASSERT_EQ(m.Items().size(), 6u);
    const char* items[] = {"File", "View", "Control", "Window", "Account", "More"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m.Items()[i].text, items[i]);

    // Only top-level rows raise their menu's count to the highest entry index + 1. Example: File
    // reaches entry 4, so File must have exactly 5 entries, and any extra entry fails the size
    // check below.
    int expectedEntries[MenuModel::kMenus] = {};
    for (const Row& row : kTree) {
        SCOPED_TRACE(QString::fromUtf16(row.text).toStdString());
        // A missing entry gives null, and the assertion stops that row before it is dereferenced.
        const MenuItem* entry = m.Entry(row.menu, row.entry);
        ASSERT_NE(entry, nullptr);
        const MenuItem* item = entry;
        if (row.sub >= 0) {
            // The sub index is checked against subEntries before indexing.
            ASSERT_LT(row.sub, static_cast<int>(entry->subEntries.size()));
            item = &entry->subEntries[row.sub];
        } else {
            expectedEntries[row.menu] = std::max(expectedEntries[row.menu], row.entry + 1);
        }
        EXPECT_EQ(item->text, QString::fromUtf16(row.text));
        EXPECT_EQ(item->command, row.command);
        // Every entry and sub-entry in the table must report state 2.
        EXPECT_EQ(item->state, 2);
    }
    for (int menu = 0; menu < MenuModel::kMenus; ++menu)
        EXPECT_EQ(m.Menus()[menu].entries.size(), std::size_t(expectedEntries[menu])) << menu;
    // About Account exists from the start, hidden while signed out.
    EXPECT_FALSE(m.Entry(MenuModel::Account, 2)->visible);
}

TEST(MenuModel, EntriesSitBelowTheirItemAndSubEntriesBesideTheirEntry) {
    MenuModel m = Built();
    // File at (2, 61): entries 200 x 30 below each other.
    EXPECT_EQ(m.Entry(MenuModel::File, 0)->rect, QRectF(2, 61, 200, 30));
    EXPECT_EQ(m.Entry(MenuModel::File, 4)->rect, QRectF(2, 181, 200, 30));
    // Window starts at 2 + 36 + 45 + 59 = 142.
    const MenuItem* theme = m.Entry(MenuModel::Window, 4);
    EXPECT_EQ(theme->rect, QRectF(142, 181, 200, 30));
    // Sub-entries open at the entry's right edge, 142 + 200 = 342, and stack from the entry's own
    // top: sub 2 is at 181 + 2 × 30 = 241.
    EXPECT_EQ(theme->subEntries[0].rect, QRectF(342, 181, 200, 30));
    EXPECT_EQ(theme->subEntries[2].rect, QRectF(342, 241, 200, 30));
    // The File menu's bounds are five 30-high entries, so 150 high.
    EXPECT_EQ(m.Menus()[MenuModel::File].bounds, QRectF(2, 61, 200, 150));
    // Built once: a second Build changes nothing.
    m.PlaceItems(std::vector<QRectF>(6, QRectF(500, 35, 50, 26)));
    EXPECT_FALSE(m.Build());
    EXPECT_EQ(m.Entry(MenuModel::File, 0)->rect, QRectF(2, 61, 200, 30));
    EXPECT_EQ(m.Items()[0].rect, QRectF(500, 35, 50, 26));
}

TEST(MenuModel, AccountEntriesSwapTextAndCommand) {
    MenuModel m = Built();
    // Signing in keeps entry 0's command but changes its text, and swaps both text and command of
    // entry 1. About Account becomes visible.
    m.SetSignedIn(true);
    EXPECT_EQ(m.Entry(MenuModel::Account, 0)->text, "    Sign Out");
    EXPECT_EQ(m.Entry(MenuModel::Account, 0)->command, 22806);
    EXPECT_EQ(m.Entry(MenuModel::Account, 1)->text, "    Blocked Account");
    EXPECT_EQ(m.Entry(MenuModel::Account, 1)->command, 22819);
    EXPECT_TRUE(m.Entry(MenuModel::Account, 2)->visible);
    // FindCommand finds only current commands, so the swapped-out one gives null.
    EXPECT_EQ(m.FindCommand(22800), nullptr);
    m.SetSignedIn(false);
    EXPECT_EQ(m.Entry(MenuModel::Account, 0)->text, "    Sign In");
    EXPECT_EQ(m.Entry(MenuModel::Account, 1)->text, "    Log in with Facebook");
    EXPECT_EQ(m.Entry(MenuModel::Account, 1)->command, 22800);
    EXPECT_FALSE(m.Entry(MenuModel::Account, 2)->visible);
    EXPECT_EQ(m.FindCommand(22819), nullptr);
}

TEST(MenuModel, CheckMarks) {
    MenuModel m = Built();
    // Index 2 moves the check from Fit Screen to Wide Screen. An unchecked text has no trailing
    // padding. For Wide, only the start and end are checked, not the padding length.
    m.SetScreenModeCheck(2);
    EXPECT_EQ(m.FindCommand(32899)->text, "    Fit Screen");
    EXPECT_TRUE(m.FindCommand(32898)->text.startsWith("    Wide Screen "));
    EXPECT_TRUE(m.FindCommand(32898)->text.endsWith(QChar(0x2713)));
    m.SetAlwaysOnTopCheck(true);
    EXPECT_EQ(m.FindCommand(22796)->text,
              QStringLiteral("    Always on top                      \u2713"));
    m.SetAlwaysOnTopCheck(false);
    EXPECT_EQ(m.FindCommand(22796)->text, "    Always on top");
    // Theme 1 checks Dark and theme 0 checks Blue, each clearing the other. Theme 2 leaves both
    // unchecked.
    m.SetThemeCheck(1);
    EXPECT_EQ(m.FindCommand(22813)->text,
              QStringLiteral("        Dark Theme                    \u2713"));
    EXPECT_EQ(m.FindCommand(22814)->text, "        Blue Theme");
    m.SetThemeCheck(0);
    EXPECT_EQ(m.FindCommand(22813)->text, "        Dark Theme");
    EXPECT_EQ(m.FindCommand(22814)->text,
              QStringLiteral("        Blue Theme                    \u2713"));
    m.SetThemeCheck(2);  // custom picture: neither
    EXPECT_EQ(m.FindCommand(22813)->text, "        Dark Theme");
    EXPECT_EQ(m.FindCommand(22814)->text, "        Blue Theme");
}

}  // namespace
}  // namespace tvx
