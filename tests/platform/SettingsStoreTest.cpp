// The settings store: value kinds, byte-exact texts, the read limit, atomic
// owner-only writes, damaged files and unusable locations.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QtGlobal>
#include <cstdint>
#include <string>

#include "platform/IniFormat.h"
#include "platform/SettingsStore.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Returns an empty string when the file cannot be opened, so a missing file and an empty file read
// the same here.
std::string ReadFileBytes(const std::string& path) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// Truncates before writing, so the file holds exactly `bytes`. A failed open ends only this helper
// through ASSERT_TRUE; the calling test goes on.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// Values are written by one store and read back by a fresh one, so every text has to survive
// escaping into the file and parsing back out.
TEST(SettingsStore, TextsReadBackByteForByte) {
    test::TempDir dir;
    const std::string path = dir.File("Tarvox/Tarvox.ini");
    std::string everyByte;
    // Holds each byte value from 0 to 255 once, the NUL included, so the store must handle texts
    // by length rather than by terminator.
    for (int i = 0; i < 256; ++i) everyByte += static_cast<char>(i);
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"ascii", "http://example.org/live?a=1&b=2"},
        {"utf8",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5"},
        {"invalid_utf8", "\xFF\xFE\xC3(\xE2\x82\xED\xA0\x80\xF4\x90\x80\x80"},
        {"controls", std::string("a\0b\nc\rd\te\x1b\x7f", 11)},
        {"quotes_and_escapes", "\"quoted\" \\x41 \\\\ \\n ; [Tarvox] name=value"},
        {"every_byte", everyByte},
        {"trailing_blanks", "value with trailing blanks \t "},
        {"json", R"({"auto_login":1,"output_dir":"/home/u/Documents/QNB/Tarvox"})"
                 "\n"},
    };
    {
        // The block scope ends this store before the second one opens the same path, so the reads
        // below come from the file on disk.
        auto store = SettingsStore::OpenSettingsKey(path);
        ASSERT_TRUE(store->IsUsable());
        for (const auto& c : cases) store->WriteText(c.name, c.text);
    }
    auto store = SettingsStore::OpenSettingsKey(path);
    // The case name is streamed into the failure message so a mismatch shows which text broke.
    for (const auto& c : cases) EXPECT_EQ(store->ReadText(c.name), c.text) << c.name;
}

TEST(SettingsStore, NumbersAreUnsigned32BitAndMissingValuesReadAsDefaults) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    // A name that was never written reads as 0 for a number and as an empty text.
    EXPECT_EQ(store->ReadNumber("WLeft"), 0u);
    EXPECT_EQ(store->ReadText("config"), "");
    // The values sit on both sides of the sign bit (0x7FFFFFFF and 0x80000000) and at the maximum.
    // Each is read through a newly opened store, so it comes from the file.
    for (std::uint32_t value : {0u, 1u, 320u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        store->WriteNumber("WLeft", value);
        EXPECT_EQ(SettingsStore::OpenSettingsKey(dir.File("s.ini"))->ReadNumber("WLeft"), value);
    }
    // A negative position stored as its 32-bit pattern comes back as the same int.
    store->WriteNumber("WTop", static_cast<std::uint32_t>(-200));
    // -200 is stored as 4294967096, and on two's-complement targets converting it back to int
    // gives -200.
    EXPECT_EQ(static_cast<int>(store->ReadNumber("WTop")), -200);
}

TEST(SettingsStore, KindMismatchReadsAsDefault) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    store->WriteText("AlwaysOnTop", "1");
    store->WriteNumber("config", 7);
    // The text "1" is not parsed as a number: a value written as text reads as 0 through
    // ReadNumber. A number written under "config" likewise reads as an empty text.
    EXPECT_EQ(store->ReadNumber("AlwaysOnTop"), 0u);
    EXPECT_EQ(store->ReadText("config"), "");
    // The last write decides the kind.
    store->WriteNumber("AlwaysOnTop", 1);
    EXPECT_EQ(store->ReadNumber("AlwaysOnTop"), 1u);
}

TEST(SettingsStore, ReadFetchesAtMost5024BytesAndDropsTheLast) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    const struct {
        std::size_t written;
        std::size_t read;
    } cases[] = {{5022, 5022}, {5023, 5023}, {5024, 5023}, {20000, 5023}};
    for (const auto& c : cases) {
        std::string text(c.written, 'x');
        // The letters cycle from a to z, so a cut at the wrong offset would give a different
        // string rather than the same run of one letter.
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
        store->WriteText("config", text);
        EXPECT_EQ(store->ReadText("config"), text.substr(0, c.read)) << c.written;
    }
}

TEST(SettingsStore, FileIsOwnerOnlyAndReplacedAtomically) {
    test::TempDir dir;
    const std::string path = dir.File("cfg/Tarvox/Tarvox.ini");
    auto store = SettingsStore::OpenSettingsKey(path);
    store->WriteText("pass", "0123456789abcdef0123456789abcdef");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Masking with 0777 drops the file-type bits, leaving only the permission bits, which must be
    // exactly rw for the owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.File("cfg/Tarvox").c_str(), &st), 0);
    // The created folder must have no group or other bits at all.
    EXPECT_EQ(st.st_mode & 077, 0u);

    // Every write leaves a complete file and no temporary files behind.
    for (int i = 0; i < 50; ++i) store->WriteNumber("n" + std::to_string(i), i);
    // Any temporary file used for an atomic replace must be gone after each of the 50 writes.
    EXPECT_EQ(QDir(QString::fromStdString(dir.File("cfg/Tarvox"))).entryList(QDir::Files),
              QStringList{"Tarvox.ini"});
    const IniEntries entries = ParseIni(ReadFileBytes(path));
    // 51 entries are "pass" plus n0 through n49, so no write lost an earlier value.
    EXPECT_EQ(entries.size(), 51u);
}

TEST(SettingsStore, TwoStoresOnOneFileKeepEachOthersValues) {
    test::TempDir dir;
    auto a = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    auto b = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    // Each store must read the current file before writing, or b's write would save its own stale
    // view and drop a's WLeft.
    a->WriteNumber("WLeft", 10);
    b->WriteNumber("WTop", 20);
    a->WriteText("email", "a@b.c");
    EXPECT_EQ(b->ReadNumber("WLeft"), 10u);
    EXPECT_EQ(a->ReadNumber("WTop"), 20u);
    EXPECT_EQ(b->ReadText("email"), "a@b.c");
}

// The store keeps what it read, yet a file replaced by someone else (another
// process, an editor: a new file renamed over it) is read again, even at the
// same size.
TEST(SettingsStore, AFileReplacedFromOutsideIsReadAgain) {
    test::TempDir dir;
    const std::string path = dir.File("s.ini");
    WriteFileBytes(path, "[Tarvox]\nWLeft=dword:1\n");
    auto store = SettingsStore::OpenSettingsKey(path);
    EXPECT_EQ(store->ReadNumber("WLeft"), 1u);
    for (std::uint32_t value : {2u, 3u, 4u}) {
        // Each new file is as long as the old one ("dword:2" against "dword:1"). The rename gives
        // the path a new file, so only that change, not the size, can show that it must be read
        // again.
        WriteFileBytes(dir.File("new.ini"),
                       "[Tarvox]\nWLeft=dword:" + std::to_string(value) + "\n");
        ASSERT_EQ(::rename(dir.File("new.ini").c_str(), path.c_str()), 0);
        EXPECT_EQ(store->ReadNumber("WLeft"), value);
    }
    // A write keeps the outside change it did not make.
    WriteFileBytes(dir.File("new.ini"), "[Tarvox]\nWLeft=dword:5\nWTop=dword:6\n");
    ASSERT_EQ(::rename(dir.File("new.ini").c_str(), path.c_str()), 0);
    // This write must merge onto the replaced file, not onto the store's earlier copy, or WLeft=5
    // and WTop=6 would be lost.
    store->WriteNumber("WWidth", 7);
    const IniEntries entries = ParseIni(ReadFileBytes(path));
    EXPECT_EQ(entries.at("WLeft").number, 5u);
    EXPECT_EQ(entries.at("WTop").number, 6u);
    EXPECT_EQ(entries.at("WWidth").number, 7u);
}

// A store whose file can no longer be written says so once, keeps what it
// has, and loses nothing that was saved.
TEST(SettingsStore, AFailedSaveIsReportedOnce) {
    test::TempDir dir;
    const std::string folder = dir.File("cfg");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    auto store = SettingsStore::OpenSettingsKey(folder + "/s.ini");
    store->WriteNumber("WLeft", 1);
    // Static because the handler is a plain function pointer: the lambda cannot capture, so it
    // reaches the list through static storage.
    static QStringList warnings;
    // Cleared so that a repeated run of the test starts from an empty list.
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& text) { warnings << text; });
    // The folder is taken away (a file in its place): nothing can be saved.
    ASSERT_TRUE(QDir(QString::fromStdString(folder)).removeRecursively());
    // A regular file now stands where the folder was, so neither the settings file nor any file
    // beside it can be created.
    WriteFileBytes(folder, "not a folder");
    store->WriteNumber("WTop", 2);
    store->WriteNumber("WWidth", 3);
    // The previous handler is restored before the checks, so later log output goes where it
    // normally does.
    qInstallMessageHandler(previous);
    // Two failed writes must produce exactly one warning.
    ASSERT_EQ(warnings.size(), 1) << warnings.join("\n").toStdString();
    EXPECT_TRUE(warnings.front().contains("changed settings are not saved"))
        << warnings.front().toStdString();
    EXPECT_EQ(ReadFileBytes(folder), "not a folder");
}

TEST(SettingsStore, DamagedLinesAreSkippedAndTheRestIsRead) {
    test::TempDir dir;
    const std::string path = dir.File("s.ini");
    // The file holds one damaged line of each sort: a line with no '=', a value before any
    // section, a negative number, 2^32 which overflows 32 bits, trailing junk after digits, an
    // unterminated quote, an unknown escape, and an empty name. It also holds a CRLF line, a valid
    // \x41 escape, and a section other than [Tarvox].
    WriteFileBytes(path,
                   "garbage without equals\n"
                   "before=dword:5\n"  // outside the section
                   "[Tarvox]\r\n"
                   "WLeft=dword:12\r\n"
                   "WTop=dword:-3\n"
                   "WWidth=dword:4294967296\n"
                   "WHeight=dword:12abc\n"
                   "config=\"unterminated\n"
                   "email=\"bad \\q escape\"\n"
                   "user_name=\"ok \\x41\"\n"
                   "=\"no name\"\n"
                   "[Other]\n"
                   "fullScreen=dword:1\n");
    auto store = SettingsStore::OpenSettingsKey(path);
    EXPECT_EQ(store->ReadNumber("before"), 0u);
    EXPECT_EQ(store->ReadNumber("WLeft"), 12u);
    EXPECT_EQ(store->ReadNumber("WTop"), 0u);
    EXPECT_EQ(store->ReadNumber("WWidth"), 0u);
    EXPECT_EQ(store->ReadNumber("WHeight"), 0u);
    EXPECT_EQ(store->ReadText("config"), "");
    EXPECT_EQ(store->ReadText("email"), "");
    // \x41 unescapes to 'A'.
    EXPECT_EQ(store->ReadText("user_name"), "ok A");
    // A value under a section other than [Tarvox] is not read.
    EXPECT_EQ(store->ReadNumber("fullScreen"), 0u);
    // A write changes its own line and keeps every other line byte for byte,
    // the damaged ones included.
    const std::string before = ReadFileBytes(path);
    store->WriteNumber("AlwaysOnTop", 1);
    store->WriteNumber("WLeft", 13);
    const std::string after = ReadFileBytes(path);
    std::string expected = before;
    // 16 is the length of "WLeft=dword:12\r\n". The rewritten line keeps its CRLF ending.
    expected.replace(expected.find("WLeft=dword:12\r\n"), 16, "WLeft=dword:13\r\n");
    // A new name goes after the last line of the [Tarvox] section, just before the next section
    // header, and ends in a plain \n.
    expected.insert(expected.find("[Other]"), "AlwaysOnTop=dword:1\n");
    EXPECT_EQ(after, expected);
    auto again = SettingsStore::OpenSettingsKey(path);
    EXPECT_EQ(again->ReadNumber("WLeft"), 13u);
    EXPECT_EQ(again->ReadText("user_name"), "ok A");
    EXPECT_EQ(again->ReadNumber("AlwaysOnTop"), 1u);
}

// One bad escape in the preference record used to lose the whole record at
// the next write; now the line stays as the person wrote it, and a value
// written under the same name goes after it and is the one read.
TEST(SettingsStore, AnUnreadableRecordStaysUntilAReadableOneReplacesIt) {
    test::TempDir dir;
    const std::string path = dir.File("s.ini");
    const std::string bad = R"(preference="{\"output_dir\":\"/media/rec\u0022\"}")";
    WriteFileBytes(path, "[Tarvox]\n" + bad + "\n");
    auto store = SettingsStore::OpenSettingsKey(path);
    EXPECT_EQ(store->ReadText("preference"), "");
    for (const char* name : {"WLeft", "WTop", "WWidth", "WHeight"}) store->WriteNumber(name, 7);
    // Four unrelated writes leave the unreadable line in place, byte for byte.
    EXPECT_NE(ReadFileBytes(path).find("\n" + bad + "\n"), std::string::npos);
    // The new value is added after the unreadable line rather than replacing it. Reads take the
    // later, readable line.
    store->WriteText("preference", "{}");
    EXPECT_EQ(store->ReadText("preference"), "{}");
    EXPECT_NE(ReadFileBytes(path).find("\n" + bad + "\n"), std::string::npos);
}

TEST(SettingsStore, OnlyARegularFileIsOpened) {
    test::TempDir dir;
    const std::string fifo = dir.File("Tarvox.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening must not wait for a writer.
    auto store = SettingsStore::OpenSettingsKey(fifo);
    EXPECT_FALSE(store->IsUsable());
    store->WriteNumber("WLeft", 5);
    EXPECT_EQ(store->ReadNumber("WLeft"), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(fifo.c_str(), &st), 0);
    // The write was ignored: the FIFO was not replaced by a regular file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // A link to a regular file is fine.
    WriteFileBytes(dir.File("real.ini"), "[Tarvox]\nWLeft=dword:9\n");
    ASSERT_EQ(::symlink(dir.File("real.ini").c_str(), dir.File("link.ini").c_str()), 0);
    // A symbolic link is followed to its regular target, and the target's value is read.
    EXPECT_EQ(SettingsStore::OpenSettingsKey(dir.File("link.ini"))->ReadNumber("WLeft"), 9u);
}

TEST(SettingsStore, UnusableLocationReadsDefaultsAndIgnoresWrites) {
    test::TempDir dir;
    // The file's place is taken by a folder.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.File("Tarvox.ini"))));
    auto store = SettingsStore::OpenSettingsKey(dir.File("Tarvox.ini"));
    EXPECT_FALSE(store->IsUsable());
    store->WriteNumber("WLeft", 5);
    store->WriteText("config", "x");
    EXPECT_EQ(store->ReadNumber("WLeft"), 0u);
    EXPECT_EQ(store->ReadText("config"), "");

    // The folder's place is taken by a file.
    WriteFileBytes(dir.File("plain"), "x");
    // A path component that is a regular file makes the location unusable too.
    EXPECT_FALSE(SettingsStore::OpenSettingsKey(dir.File("plain/Tarvox.ini"))->IsUsable());
}

TEST(SettingsStore, DefaultLocationFollowsXdgConfigHome) {
    test::TempDir dir;
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.path()));
    auto store = SettingsStore::OpenSettingsKey();
    // With XDG_CONFIG_HOME set, the default file is $XDG_CONFIG_HOME/Tarvox/Tarvox.ini.
    EXPECT_EQ(store->FilePath(), dir.File("Tarvox/Tarvox.ini"));
    store->WriteNumber("ThemeColorID", 1);
    // The file and its Tarvox folder are created by the first write.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.File("Tarvox/Tarvox.ini"))));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(IniFormat, SettingAValueChangesOnlyItsLine) {
    IniValue number;
    number.kind = IniValue::Kind::Number;
    number.number = 5;
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "; Tarvox settings\n[Tarvox]\nn=dword:5\n"},
        {"; mine\n[Other]\nx=1", "; mine\n[Other]\nx=1\n[Tarvox]\nn=dword:5\n"},
        {"[Tarvox]\nn=dword:1\r\nm=\"a\"\r\n", "[Tarvox]\nn=dword:5\r\nm=\"a\"\r\n"},
        {"[Tarvox]\nn=dword:1\nn=dword:2\n", "[Tarvox]\nn=dword:1\nn=dword:5\n"},
        {"[Tarvox]\nm=dword:1", "[Tarvox]\nm=dword:1\nn=dword:5\n"},
        {"[Tarvox]\nm=dword:1\n\n[Other]\nn=dword:1\n",
         "[Tarvox]\nm=dword:1\nn=dword:5\n\n[Other]\nn=dword:1\n"},
        {"[Tarvox]\nn=\"bad \\q\"\n", "[Tarvox]\nn=\"bad \\q\"\nn=dword:5\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SetIniValue(c.before, "n", number), c.after) << c.before;
        // Every result must parse back to the number 5.
        EXPECT_EQ(ParseIni(SetIniValue(c.before, "n", number)).at("n").number, 5u) << c.before;
    }
    // A name containing '=' is refused and the text is returned unchanged.
    EXPECT_EQ(SetIniValue("[Tarvox]\n", "bad=name", number), "[Tarvox]\n");
    EXPECT_EQ(UnreadableIniLines("x=1\n[Tarvox]\n; c\n\nn=dword:x\nm=dword:1\nq=\"\\u\"\n[B]\ny"),
              (std::vector<std::size_t>{5, 7}));
}

TEST(IniFormat, EscapingKeepsValidUtf8ReadableAndRejectsBrokenEscapes) {
    EXPECT_EQ(EscapeIniText("caf\xC3\xA9"), "caf\xC3\xA9");
    // A lone UTF-8 lead byte is escaped in lowercase hex.
    EXPECT_EQ(EscapeIniText("\xC3"), "\\xc3");
    EXPECT_EQ(EscapeIniText("\xED\xA0\x80"), "\\xed\\xa0\\x80");  // a surrogate is not UTF-8
    // NUL, the double quote and the backslash are always escaped, even inside otherwise plain
    // ASCII.
    EXPECT_EQ(EscapeIniText(std::string("a\0\"\\", 4)), "a\\x00\\\"\\\\");
    std::string out;
    for (const char* bad : {"\\", "\\x4", "\\xZZ", "a\"b", "\\u0041"})
        EXPECT_FALSE(UnescapeIniText(bad, out)) << bad;
}

}  // namespace
}  // namespace tvx
