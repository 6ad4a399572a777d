// Which folder may include which: one table over every `#include "…"` of
// the product (everything but tests/, bench/ and fuzz/). The rows follow the
// layer order of the root CMakeLists.txt (lowest first), and
// docs/ARCHITECTURE.md's layer table is written from the same rows.
//
// A file is governed by the row with the longest matching folder. Patterns:
//   "x/"    x and everything below it
//   "x/*"   the files directly in x (not its sub-folders)
//   "x/y.h" that one file
// Every file may include its own row's folder.
//
// kAllowed lists the includes that break the table today. It may only
// shrink: each entry says why it is there and what removes it, an entry
// that no longer matches an include fails, and kAllowedCeiling is lowered
// together with every removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rule {
    std::string_view folder;
    std::vector<std::string_view> may;  // besides `folder` itself
};

// "Kit": what every view sub-folder shares with the hub.
#define VIEW_KIT "view/ViewState.h", "view/FrameOps.h"
// The shared stream row: the channel lists' row model and its drawing, used
// by every page that shows streams.
#define STREAM_ROW                                                             \
    "panels/channels/ChannelRowPainter.h", "panels/channels/ChannelRowLook.h", \
        "panels/channels/ChannelLists.h"

const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"platform/", {}},
        {"messaging/", {"platform/"}},
        {"engine/", {"platform/Messages.h", "platform/Timers.h"}},
        {"service/", {"platform/"}},
        {"assets/", {}},
        {"dialogs/", {"platform/", "service/", "assets/"}},
        // The side panel's kit, then one folder per page.
        {"panels/*", {"platform/", "assets/"}},
        {"panels/channels/", {"panels/*", "platform/", "assets/", "service/", "messaging/"}},
        {"panels/records/",
         {"panels/*", STREAM_ROW, "platform/", "assets/", "service/", "messaging/"}},
        {"panels/info/",
         {"panels/*", STREAM_ROW, "platform/", "assets/", "service/", "messaging/"}},
        {"panels/messenger/",
         {"panels/*", STREAM_ROW, "platform/", "assets/", "service/", "messaging/"}},
        // The view: the hub at its root, one folder per role.
        {"view/playback/", {VIEW_KIT, "engine/", "service/", "platform/"}},
        {"view/chrome/",
         {VIEW_KIT, "view/playback/", "panels/*", "assets/", "engine/video/ScreenGeometry.h",
          "platform/"}},
        {"view/session/",
         {VIEW_KIT, "view/playback/", "view/chrome/", "panels/", "dialogs/", "engine/", "service/",
          "messaging/", "assets/", "platform/"}},
        {"view/input/",
         {VIEW_KIT, "view/playback/", "view/chrome/", "view/session/", "panels/", "dialogs/",
          "engine/", "service/", "messaging/", "assets/", "platform/"}},
        {"view/*",
         {"view/", "panels/", "dialogs/", "engine/", "service/", "messaging/", "assets/",
          "platform/"}},
        {"app/",
         {"view/", "panels/", "dialogs/", "assets/", "service/", "engine/", "messaging/",
          "platform/"}},
        {"server/",
         {"platform/json/", "platform/identity/", "messaging/MessagingProtocol.h",
          "messaging/LwsContext.h", "service/LinkCipher.h"}},
        {"desktop/", {}},
    };
    return rules;
}

#undef VIEW_KIT
#undef STREAM_ROW

struct Allowed {
    std::string_view file;
    std::string_view include;
    std::string_view why;
    std::string_view removedBy;
};

// clang-format off
constexpr std::array kAllowed = {
    Allowed{"view/input/CommandTable.cpp", "view/ChildView.h",
            "the command switch reaches 16 members of the hub",
            "the command registry that replaces the switches"},
    Allowed{"view/session/StreamCommands.cpp", "view/ChildView.h",
            "stream commands open dialogs on the hub and refresh its pages",
            "StreamCommands taking hooks once the side panel host is its own class"},
    Allowed{"view/session/ServiceAnswers.cpp", "view/ChildView.h",
            "answers reach the pages, menus and state through the hub's getters",
            "answers reaching pages through registered sinks, the account flows in AccountSession"},
    Allowed{"view/playback/OpenPaths.cpp", "view/ChildView.h",
            "the open paths reach the hub for its state, pages, menus and playback session",
            "the open paths taking hooks (state, pages, menus) and the session instead of CChildView&"},
};
// clang-format on

// Lower this with every entry removed from kAllowed; never raise it.
constexpr std::size_t kAllowedCeiling = 4;
static_assert(kAllowed.size() <= kAllowedCeiling, "the allow-list may only shrink");

// Folders that are not product code: their includes are not checked. Any
// other folder holding C++ needs a row.
const std::set<std::string, std::less<>> kNotProduct = {"tests", "bench", "fuzz"};

bool Matches(std::string_view pattern, std::string_view path) {
    if (pattern.ends_with("/*")) {
        const std::string_view folder = pattern.substr(0, pattern.size() - 1);  // keeps '/'
        return path.starts_with(folder) &&
               path.substr(folder.size()).find('/') == std::string_view::npos;
    }
    if (pattern.ends_with('/')) return path.starts_with(pattern);
    return path == pattern;
}

const Rule* RuleFor(std::string_view file) {
    const Rule* best = nullptr;
    for (const Rule& r : Rules())
        if (Matches(r.folder, file) && (!best || r.folder.size() > best->folder.size())) best = &r;
    return best;
}

bool Permitted(const Rule& rule, std::string_view include) {
    if (Matches(rule.folder, include)) return true;
    return std::any_of(rule.may.begin(), rule.may.end(),
                       [&](std::string_view p) { return Matches(p, include); });
}

std::string Describe(const Rule& rule) {
    std::string s = "'" + std::string(rule.folder) + "' may include only itself";
    for (std::string_view p : rule.may) s += ", " + std::string(p);
    return s;
}

struct Include {
    std::string file;  // relative to the source root
    int line = 0;
    std::string path;  // as resolved against the source root
};

const fs::path& Root() {
    static const fs::path root = fs::path(TARVOX_SOURCE_DIR);
    return root;
}

bool IsSource(const fs::path& p) {
    const auto ext = p.extension();
    return ext == ".h" || ext == ".cpp";
}

// Every product source file, relative to the source root, sorted.
std::vector<std::string> ProductFiles() {
    std::vector<std::string> files;
    const fs::path binary = fs::weakly_canonical(fs::path(TARVOX_BINARY_DIR));
    for (const auto& top : fs::directory_iterator(Root())) {
        if (!top.is_directory()) continue;
        const std::string name = top.path().filename().string();
        // Hidden folders and build trees (see .gitignore) hold no product code.
        if (name.starts_with('.') || name.starts_with("build") || kNotProduct.contains(name))
            continue;
        if (fs::weakly_canonical(top.path()) == binary) continue;
        for (const auto& e : fs::recursive_directory_iterator(top.path()))
            if (e.is_regular_file() && IsSource(e.path()))
                files.push_back(fs::relative(e.path(), Root()).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The quoted includes of one file. A name without a folder is looked up
// beside the file first, as the compiler does.
std::vector<Include> QuotedIncludes(const std::string& file) {
    static const std::regex kLine(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::vector<Include> out;
    std::ifstream in(Root() / file);
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        std::smatch m;
        if (!std::regex_search(text, m, kLine)) continue;
        std::string path = m[1].str();
        if (path.ends_with(".moc") || path.starts_with("moc_") || path.starts_with("ui_")) continue;
        const fs::path beside = fs::path(file).parent_path() / path;
        if (fs::exists(Root() / beside)) path = beside.lexically_normal().generic_string();
        out.push_back({file, number, path});
    }
    return out;
}

const Allowed* AllowListed(const Include& inc) {
    for (const Allowed& a : kAllowed)
        if (a.file == inc.file && a.include == inc.path) return &a;
    return nullptr;
}

// What is wrong with one include, or "" when nothing is.
std::string Check(const Include& inc) {
    if (!fs::exists(Root() / inc.path))
        return "names no file of the source tree (includes are written from the source root)";
    const Rule* rule = RuleFor(inc.file);
    if (!rule) return "its folder has no row in the layering table";
    if (Permitted(*rule, inc.path) || AllowListed(inc)) return {};
    return "breaks the rule " + Describe(*rule);
}

std::vector<std::string> LayerOrder() {
    // The foreach(dir ...) line of the root CMakeLists.txt: lowest first.
    std::ifstream in(Root() / "CMakeLists.txt");
    std::stringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(R"(foreach\(dir ([a-z ]+)\))"))) return {};
    std::vector<std::string> order;
    std::istringstream words(m[1].str());
    for (std::string w; words >> w;) order.push_back(w);
    return order;
}

std::string TopFolder(std::string_view pattern) {
    return std::string(pattern.substr(0, pattern.find('/')));
}

TEST(Layering, EveryProductIncludeFollowsTheFolderTable) {
    const std::vector<std::string> files = ProductFiles();
    // The walk found the product (a wrong root would pass vacuously).
    ASSERT_TRUE(std::binary_search(files.begin(), files.end(), "view/ChildView.cpp"));
    ASSERT_TRUE(std::binary_search(files.begin(), files.end(), "engine/VideoEngine.h"));
    std::string failures;
    int checked = 0;
    for (const std::string& f : files) {
        for (const Include& inc : QuotedIncludes(f)) {
            ++checked;
            const std::string problem = Check(inc);
            if (!problem.empty())
                failures += inc.file + ":" + std::to_string(inc.line) + ": #include \"" + inc.path +
                            "\" " + problem + "\n";
        }
    }
    EXPECT_GT(checked, 500);
    EXPECT_TRUE(failures.empty()) << failures;
}

TEST(Layering, EveryAllowListEntryStillMatchesAnInclude) {
    for (const Allowed& a : kAllowed) {
        SCOPED_TRACE(std::string(a.file) + " -> " + std::string(a.include));
        EXPECT_FALSE(a.why.empty());
        EXPECT_FALSE(a.removedBy.empty());
        const std::vector<Include> includes = QuotedIncludes(std::string(a.file));
        const bool used = std::any_of(includes.begin(), includes.end(),
                                      [&](const Include& i) { return i.path == a.include; });
        EXPECT_TRUE(used) << "stale entry: remove it and lower kAllowedCeiling";
        // An entry the table already permits only hides a future break.
        const Rule* rule = RuleFor(a.file);
        ASSERT_NE(rule, nullptr);
        EXPECT_FALSE(Permitted(*rule, a.include)) << "the table permits this include already";
    }
}

TEST(Layering, TableNeverPointsUpTheBuildOrder) {
    const std::vector<std::string> order = LayerOrder();
    ASSERT_FALSE(order.empty()) << "no foreach(dir ...) line in the root CMakeLists.txt";
    auto rank = [&](const std::string& top) {
        return std::find(order.begin(), order.end(), top) - order.begin();
    };
    std::set<std::string> rowTops;
    for (const Rule& r : Rules()) {
        const std::string top = TopFolder(r.folder);
        rowTops.insert(top);
        ASSERT_LT(rank(top), static_cast<long>(order.size())) << top << " is not a subsystem";
        for (std::string_view p : r.may)
            EXPECT_LE(rank(TopFolder(p)), rank(top))
                << r.folder << " may include " << p << ", a higher layer";
    }
    for (const std::string& top : order) EXPECT_TRUE(rowTops.contains(top)) << top << " has no row";
}

// The checker itself: breaks it must report and neighbours it must accept.
TEST(Layering, CheckerSeesTheRulesItIsMeantToEnforce) {
    struct Case {
        const char* file;
        const char* include;
        bool permitted;
    };
    const Case cases[] = {
        {"panels/records/RecordsPage.cpp", "view/ChildView.h", false},
        {"panels/PopupMenus.cpp", "view/ViewState.h", false},
        {"panels/PopupMenus.cpp", "panels/records/RecordsPage.h", false},
        {"panels/info/InfoPage.cpp", "panels/records/FileRecords.h", false},
        {"panels/info/InfoPage.cpp", "panels/PanelScroll.h", true},
        {"service/RecentChannels.cpp", "app/MainFrame.h", false},
        {"dialogs/PreferencesDlg.h", "app/MainFrame.h", false},
        {"view/chrome/ViewPainter.cpp", "app/MainFrame.h", false},
        {"engine/VideoEngine.cpp", "service/ServiceClient.h", false},
        {"engine/VideoEngine.cpp", "platform/Shell.h", false},
        {"engine/VideoEngine.cpp", "platform/Messages.h", true},
        {"platform/Shell.cpp", "service/ServiceClient.h", false},
        {"view/playback/OpenPaths.cpp", "view/chrome/ButtonSet.h", false},
        {"view/playback/OpenPaths.cpp", "view/ViewState.h", true},
        {"view/chrome/ButtonSet.h", "engine/VideoEngine.h", false},
        {"view/ChildView.cpp", "view/input/InputRouter.h", true},
        {"app/MainFrame.cpp", "view/ChildView.h", true},
        {"server/Api.cpp", "platform/Shell.h", false},
        {"server/Api.cpp", "platform/json/JsonText.h", true},
    };
    for (const Case& c : cases) {
        const Rule* rule = RuleFor(c.file);
        ASSERT_NE(rule, nullptr) << c.file;
        EXPECT_EQ(Permitted(*rule, c.include), c.permitted) << c.file << " -> " << c.include;
    }
}

}  // namespace
