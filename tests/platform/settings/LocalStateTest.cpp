// Settings and local state: placement rule, preference record, block lists,
// recent-streams file and the stored account.
#include <gtest/gtest.h>
#include <json/json.h>

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <optional>

#include "platform/Folders.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/settings/BlockLists.h"
#include "platform/settings/LocalFiles.h"
#include "platform/settings/Preferences.h"
#include "platform/settings/RecentFile.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/WindowPlacement.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Each case uses a 1920x1080 screen. A placement is replaced only when it is empty or covers the
// whole screen in both directions. The replacement is 320,180,1280,720: a sixth of the screen as
// the offset and two thirds as the size.
TEST(WindowPlacement, RuleReplacesEmptyAndScreenFillingPlacements) {
    const struct {
        WindowPlacement stored;
        WindowPlacement expected;
    } cases[] = {
        {{0, 0, 0, 0}, {320, 180, 1280, 720}},          // first start
        {{10, 10, 1910, 1070}, {320, 180, 1280, 720}},  // fills the screen
        {{10, 10, 1910, 800}, {10, 10, 1910, 800}},     // only wide: kept
        {{10, 10, 900, 1070}, {10, 10, 900, 1070}},     // only tall: kept
        {{-100, 50, 50, 0}, {320, 180, 1280, 720}},     // sums to zero
        {{100, 100, 800, 600}, {100, 100, 800, 600}},
        {{-2000, 10, 1000, 1000}, {-2000, 10, 1000, 1000}},
        // Sizes beyond the screen are clamped to it, wrapped negative ones to
        // zero (the frame applies its minimum), positions to 16 bits.
        {{10, 10, 16777215, 600}, {10, 10, 1920, 600}},
        {{10, 10, 800, 2147483647}, {10, 10, 800, 1080}},
        {{10, 10, -1, 600}, {10, 10, 0, 600}},
        {{2147483647, -2147483647, 800, 600}, {32767, -32767, 800, 600}},
    };
    // All four fields are compared one by one, so a failure names the field that differs.
    for (const auto& c : cases) {
        const WindowPlacement p = ApplyPlacementRule(c.stored, 1920, 1080);
        EXPECT_EQ(p.left, c.expected.left);
        EXPECT_EQ(p.top, c.expected.top);
        EXPECT_EQ(p.width, c.expected.width);
        EXPECT_EQ(p.height, c.expected.height);
    }
    // Integer arithmetic on odd sizes.
    const WindowPlacement odd = ApplyPlacementRule({}, 1366, 769);
    EXPECT_EQ(odd.left, 227);
    EXPECT_EQ(odd.top, 128);
    EXPECT_EQ(odd.width, 910);
    EXPECT_EQ(odd.height, 512);
}

TEST(WindowPlacement, LoadReadsTheStoredValuesAndSaveWritesThem) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    // An empty store gives the rule's default placement, which has left 320, and both flags off.
    WindowPlacement p = LoadPlacement(*store, 1920, 1080);
    EXPECT_EQ(p.left, 320);
    EXPECT_FALSE(p.maximised);
    EXPECT_FALSE(p.alwaysOnTop);

    SavePlacementRect(*store, -50, 40, 700, 500);
    // Full screen stored as 1 is read back as maximised.
    store->WriteNumber(settings::kFullScreen, 1);
    store->WriteNumber(settings::kAlwaysOnTop, 2);  // only 1 means on
    p = LoadPlacement(*store, 1920, 1080);
    EXPECT_EQ(p.left, -50);
    EXPECT_EQ(p.top, 40);
    EXPECT_EQ(p.width, 700);
    EXPECT_EQ(p.height, 500);
    EXPECT_TRUE(p.maximised);
    EXPECT_FALSE(p.alwaysOnTop);
}

TEST(Preferences, LenientReadKeepsCurrentValuesForMissingOrBadKeys) {
    const PreferenceRecord defaults = DefaultPreferences();
    EXPECT_TRUE(defaults.autoLogin);
    EXPECT_FALSE(defaults.disableVideo);
    EXPECT_EQ(defaults.timeout, 120);
    EXPECT_FALSE(defaults.useHardware);
    EXPECT_EQ(defaults.outputDir, DataFolder().toStdString());
    EXPECT_EQ(defaults.recordFormat, ".mp4");

    // The load updates an existing record in place; keys missing from the text leave its fields as
    // they were.
    PreferenceRecord r = defaults;
    ASSERT_TRUE(LoadPreferences(R"({"timeout":30})", r));
    EXPECT_TRUE(r.autoLogin);
    EXPECT_FALSE(r.disableVideo);
    EXPECT_EQ(r.timeout, 30);
    EXPECT_FALSE(r.useHardware);
    EXPECT_EQ(r.outputDir, defaults.outputDir);
    EXPECT_EQ(r.recordFormat, ".mp4");

    // Flags as integers or booleans; comments allowed.
    ASSERT_TRUE(
        LoadPreferences("// saved\n{\"auto_login\":0,\"disable_video\":true,"
                        "\"use_hardware\":1,\"record_format\":\".mkv\","
                        "\"output_dir\":\"/media/rec \xC3\xA9\"}",
                        r));
    EXPECT_FALSE(r.autoLogin);
    EXPECT_TRUE(r.disableVideo);
    EXPECT_TRUE(r.useHardware);
    EXPECT_EQ(r.recordFormat, ".mkv");
    EXPECT_EQ(r.outputDir, "/media/rec \xC3\xA9");
    EXPECT_EQ(r.timeout, 30);

    // Corrupt texts change nothing; values of the wrong type keep the current one.
    const PreferenceRecord before = r;
    // Each bad text makes the load return false. Comparing SavePreferences output compares every
    // field, showing the record was left unchanged.
    for (const char* bad : {"", "{", "not json", "[1,2]", "null"}) {
        EXPECT_FALSE(LoadPreferences(bad, r)) << bad;
        EXPECT_EQ(SavePreferences(r), SavePreferences(before)) << bad;
    }
    // The text parses, so the load returns true. But each value has the wrong type or is out of
    // range, including a second timeout key of 1e300, so no field changes.
    ASSERT_TRUE(LoadPreferences(R"({"timeout":"60","auto_login":"yes","output_dir":5,)"
                                R"("timeout":1e300,"record_format":null})",
                                r));
    EXPECT_EQ(SavePreferences(r), SavePreferences(before));
    // A timeout too large for its field keeps the current 30. A flag whose value is non-zero still
    // reads as true, even at 2^64-1.
    ASSERT_TRUE(LoadPreferences(
        R"({"timeout":99999999999999999999,"disable_video":18446744073709551615})", r));
    EXPECT_EQ(r.timeout, 30);
    EXPECT_TRUE(r.disableVideo);
}

// The output is compact JSON with keys in alphabetical order, flags written as 0 or 1, and a
// closing line feed.
TEST(Preferences, WriteIsCompactAlphabeticalWithIntegerFlagsAndALineFeed) {
    PreferenceRecord r;
    r.outputDir = "/home/u/Documents/QNB/Tarvox";
    EXPECT_EQ(SavePreferences(r),
              "{\"auto_login\":1,\"disable_video\":0,"
              "\"output_dir\":\"/home/u/Documents/QNB/Tarvox\",\"record_format\":\".mp4\","
              "\"timeout\":120,\"use_hardware\":0}\n");
    r.useHardware = true;
    // A backslash and quotes in the folder must survive a save followed by a load.
    r.outputDir = "C:\\\"quoted\"";
    PreferenceRecord back = DefaultPreferences();
    ASSERT_TRUE(LoadPreferences(SavePreferences(r), back));
    EXPECT_EQ(SavePreferences(back), SavePreferences(r));
}

// Blocking needs a selected account; before one is selected, Block returns false. A second Block
// of the same id also returns false.
TEST(BlockLists, TwoAccountsAreWrittenAsTwoElements) {
    BlockLists lists;
    lists.Load("");
    EXPECT_EQ(lists.Save(), "");
    EXPECT_FALSE(lists.Block(1, "nobody signed in"));

    lists.SelectAccount(11);
    EXPECT_TRUE(lists.Block(501, "alice"));
    EXPECT_FALSE(lists.Block(501, "alice again"));  // already there
    lists.SelectAccount(22);
    EXPECT_TRUE(lists.Block(777,
                            "b\xC3\xB6"
                            "b"));
    // Selecting 33 adds an entry, but Save leaves it out because it has no pairs. Keys inside each
    // element are written in alphabetical order.
    lists.SelectAccount(33);  // an account with no pairs is not written
    EXPECT_EQ(lists.Save(),
              "{\"list_block\":[{\"blocks\":[{\"block_id\":501,\"block_user\":\"alice\"}],"
              "\"user_id\":11},{\"blocks\":[{\"block_id\":777,\"block_user\":\"b\xC3\xB6"
              "b\"}],\"user_id\":22}]}");

    BlockLists again;
    again.Load(lists.Save());
    ASSERT_EQ(again.Entries().size(), 2u);
    // Loading selects no account, so SelectAccount must come before IsBlocked and the other
    // account operations.
    EXPECT_EQ(again.Current(), nullptr);
    again.SelectAccount(22);
    EXPECT_TRUE(again.IsBlocked(777));
    EXPECT_FALSE(again.IsBlocked(501));
    EXPECT_TRUE(again.Unblock(777));
    again.SelectAccount(11);
    EXPECT_TRUE(again.IsBlocked(501));
    // Still 2, which shows that re-selecting account 11 reused its entry and that unblocking 777
    // kept account 22's now-empty entry.
    EXPECT_EQ(again.Entries().size(), 2u);  // selecting an existing one appends nothing
}

TEST(BlockLists, LenientReadAndCorruptText) {
    BlockLists lists;
    // Missing or wrong-typed fields fall back to 0 and an empty name. The four block elements
    // yield three pairs, and the four list elements yield three entries.
    lists.Load(R"({"list_block":[{"user_id":5,"blocks":[{"block_id":9},{"block_user":"x"},7,)"
               R"({"block_id":"str","block_user":3}]},{"blocks":"no"},"junk",)"
               R"({"user_id":1e300,"blocks":[]}]})");
    ASSERT_EQ(lists.Entries().size(), 3u);
    EXPECT_EQ(lists.Entries()[0].userId, 5);
    ASSERT_EQ(lists.Entries()[0].blocks.size(), 3u);
    EXPECT_EQ(lists.Entries()[0].blocks[0], std::make_pair(std::int64_t{9}, std::string()));
    EXPECT_EQ(lists.Entries()[0].blocks[1], std::make_pair(std::int64_t{0}, std::string("x")));
    EXPECT_EQ(lists.Entries()[0].blocks[2], std::make_pair(std::int64_t{0}, std::string()));
    EXPECT_EQ(lists.Entries()[1].userId, 0);
    EXPECT_EQ(lists.Entries()[2].userId, 0);

    // Each unusable text leaves no entries at all, dropping what the previous Load had read.
    for (const char* bad : {"{", "[]", "{\"list_block\":{}}", "\x01\x02"}) {
        lists.Load(bad);
        EXPECT_TRUE(lists.Entries().empty()) << bad;
    }
}

// UserId is left out when it is 0, so the round trip also checks that absent keys stay absent.
Json::Value Stream(const std::string& name, int userId) {
    Json::Value v(Json::objectValue);
    v["Name"] = name;
    v["URL"] = "rtmp://127.0.0.1/live/" + name;
    v["EncryptedPassword"] = 0;
    if (userId != 0) v["UserId"] = userId;
    return v;
}

// The file holds base64 of compact JSON with sorted keys, all on one line.
TEST(RecentFile, RoundTripsAsBase64OfCompactJson) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("recent.data"));
    const std::vector<Json::Value> streams = {Stream("newest \xE6\x97\xA5", 7), Stream("older", 0)};
    ASSERT_TRUE(WriteRecentFile(path, streams));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray raw = f.readAll();
    f.close();
    EXPECT_FALSE(raw.contains('\n'));
    EXPECT_EQ(
        QByteArray::fromBase64(raw).toStdString(),
        "{\"Streams\":[{\"EncryptedPassword\":0,\"Name\":\"newest \xE6\x97\xA5\","
        "\"URL\":\"rtmp://127.0.0.1/live/newest \xE6\x97\xA5\",\"UserId\":7},"
        "{\"EncryptedPassword\":0,\"Name\":\"older\",\"URL\":\"rtmp://127.0.0.1/live/older\"}]}");

    const std::vector<Json::Value> back = ReadRecentFile(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0], streams[0]);
    EXPECT_EQ(back[1], streams[1]);

    // An empty list writes an empty file, which reads as an empty list.
    ASSERT_TRUE(WriteRecentFile(path, {}));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_TRUE(ReadRecentFile(path).empty());
}

TEST(RecentFile, CorruptMissingOrHugeFilesGiveAnEmptyList) {
    test::TempDir dir;
    auto write = [&](const std::string& name, const QByteArray& content) {
        const QString path = QString::fromStdString(dir.File(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return path;
    };
    const QByteArray validJson = R"({"Streams":[{"Name":"a"}]})";
    // The name of one million characters makes the decoded text far larger than any recent list,
    // for the over_the_cap case.
    QByteArray huge = QByteArray(R"({"Streams":[{"Name":")") + QByteArray(1000000, 'x') + "\"}]}";
    const struct {
        const char* name;
        QByteArray content;
    } cases[] = {
        {"not_base64", "this is not base64 !!"},
        {"base64_of_garbage", QByteArray("{{{{").toBase64()},
        {"plain_json", validJson},
        {"no_streams", QByteArray(R"({"Other":[]})").toBase64()},
        {"streams_not_array", QByteArray(R"({"Streams":{"Name":"a"}})").toBase64()},
        {"binary", QByteArray("\x00\xff\xfe\x01", 4)},
        {"over_the_cap", huge.toBase64()},
    };
    // Each case is written to its own file, and each must read back as an empty list.
    for (const auto& c : cases)
        EXPECT_TRUE(ReadRecentFile(write(c.name, c.content)).empty()) << c.name;
    EXPECT_TRUE(ReadRecentFile(QString::fromStdString(dir.File("missing"))).empty());
    EXPECT_TRUE(ReadRecentFile(QString::fromStdString(dir.path())).empty());  // a folder
    // A trailing line break (an edited file) is tolerated.
    EXPECT_EQ(ReadRecentFile(write("newline", validJson.toBase64() + "\n")).size(), 1u);
}

// The minimal record type used to exercise the generic save and load through caller-supplied
// conversions.
struct TestRecord {
    std::string name;
};

TEST(RecentFile, RecordsPlugInThroughConversionFunctions) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("recent.data"));
    const std::vector<TestRecord> records = {{"one"}, {""}, {"three"}};
    ASSERT_TRUE(SaveRecent(path, records, [](const TestRecord& r) {
        Json::Value v(Json::objectValue);
        v["Name"] = r.name;
        return v;
    }));
    // Elements that do not parse as a record are skipped.
    const auto back = LoadRecent<TestRecord>(path, [](const Json::Value& v) {
        std::optional<TestRecord> r;
        if (v["Name"].isString() && !v["Name"].asString().empty())
            r = TestRecord{v["Name"].asString()};
        return r;
    });
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].name, "one");
    EXPECT_EQ(back[1].name, "three");
}

// Both local files sit directly in DataFolder under fixed names.
TEST(LocalFiles, LiveInTheDataFolder) {
    EXPECT_EQ(RecentFilePath(), DataFolder() + "/recent.data");
    EXPECT_EQ(CustomBackgroundPath(), DataFolder() + "/custom_bg.jpg");
}

}  // namespace
}  // namespace tvx
