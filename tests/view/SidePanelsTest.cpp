// The info page (stream facts from the record and from the engine's
// threads, measuring, scrolling) and the My Streams / File Record page (the
// record folder's listing and order, switching lists, playing and deleting
// the file taken when the confirmation opened).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/MainFrame.h"
#include "engine/VideoEngine.h"
#include "panels/PopupMenus.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/info/InfoPage.h"
#include "panels/records/FileRecords.h"
#include "panels/records/RecordsPage.h"
#include "platform/settings/SettingsNames.h"
#include "service/Records.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"
#include "view/ViewFixture.h"
#include "view/chrome/ButtonSet.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// ---- Info page ---------------------------------------------------------------------

struct InfoFixture {
    // Every test starts from this 560 px high panel rect; later tests shrink it to 300 px so that
    // the rows overflow.
    InfoFixture() { page.SetRect(QRectF(900, 70, 380, 560)); }
    // This reads only a row's value text; labels and heights are read through page directly.
    QString Value(int row) const { return page.Row(row).value; }
    InfoPage page;
};

TEST(InfoPage, StartsWithEveryValueNotAvailable) {
    InfoFixture f;
    // Every row, whether it comes from the record or from the engine, begins as N/A.
    for (int i = 0; i < InfoPage::kRowCount; ++i) EXPECT_EQ(f.Value(i), "N/A") << i;
    EXPECT_EQ(f.page.Row(0).label, "Name");
    EXPECT_EQ(f.page.Row(12).label, "Hardware Acceleration");
    EXPECT_EQ(f.page.Row(13).label, "Link");
    // Row 12 is 28 high from the start, and the next test shows it keeps that height once engine
    // facts arrive.
    EXPECT_EQ(f.page.Row(12).height, 28);
    // For the fresh page the expected content height works out to 26 × 14 + 15 + 45 = 424.
    EXPECT_EQ(f.page.Scroll().Content(), (13 + 13) * 14 + 15 + 45);
}

TEST(InfoPage, EngineRowsForAVideoAndAnAudioOnlySource) {
    // Each case gives the raw engine facts and the texts expected in rows 7 to 12.
    struct Case {
        int width, height, videoKbps, audioKbps;
        const char *videoCodec, *audioCodec;
        bool hardware;
        const char *resolution, *video, *audio, *vcodec, *acodec, *hw;
    };
    // A zero width or height gives N/A for the resolution, a zero rate gives N/A for that rate,
    // and an empty codec gives N/A for that codec. The third case has width 1280 but height 0, so
    // one missing dimension is enough.
    const Case cases[] = {
        {1280, 720, 2500, 128, "h264", "aac", true, "1280 x 720", "2500 Kbps", "128 Kbps", "h264",
         "aac", "Yes"},
        {0, 0, 0, 96, "", "mp3", false, "N/A", "N/A", "96 Kbps", "N/A", "mp3", "No"},
        {1280, 0, 10, 0, "vp9", "", false, "N/A", "10 Kbps", "N/A", "vp9", "N/A", "No"},
    };
    for (const Case& c : cases) {
        InfoFixture f;
        // The codec names arrive as Latin-1 bytes and are converted before they reach the page.
        f.page.SetVideoInfo(c.width, c.height, c.videoKbps, c.audioKbps,
                            QString::fromLatin1(c.videoCodec), QString::fromLatin1(c.audioCodec));
        f.page.SetHardware(c.hardware);
        EXPECT_EQ(f.Value(7), c.resolution);
        EXPECT_EQ(f.Value(8), c.video);
        EXPECT_EQ(f.Value(9), c.audio);
        EXPECT_EQ(f.Value(10), c.vcodec);
        EXPECT_EQ(f.Value(11), c.acodec);
        EXPECT_EQ(f.Value(12), c.hw);
        EXPECT_EQ(f.Value(0), "N/A");  // the record's rows are left alone
        EXPECT_EQ(f.page.Row(12).height, 28);
        // Reset clears the engine rows along with all the others.
        f.page.Reset();
        for (int i = 0; i < InfoPage::kRowCount; ++i) EXPECT_EQ(f.Value(i), "N/A");
    }
}

TEST(InfoPage, StreamRowsHonourShowUrlAndResetTheEngineRows) {
    InfoFixture f;
    // Engine facts are set first so that SetStream can be seen clearing them.
    f.page.SetVideoInfo(1280, 720, 1, 1, QStringLiteral("h264"), QStringLiteral("aac"));
    Channel c;
    c.Name = QStringLiteral("Harbour cam");
    c.Code = QStringLiteral("HC1");
    c.Language = QStringLiteral("English");
    c.LikeCount = QStringLiteral("12");
    c.ViewByAll = QStringLiteral("345");
    c.UserName = QStringLiteral("ana");
    c.LastOnline = QStringLiteral("2026-12-01 10:00:00");
    c.URL = QStringLiteral("rtmp://127.0.0.1/live/cam");
    c.ShowURL = QStringLiteral("1");
    // SetStream fills rows 0 to 6 from the record and row 13 from its URL, and it puts rows 7 to
    // 12 back to N/A.
    f.page.SetStream(c);
    const char* expected[] = {"Harbour cam",        "HC1", "English", "12", "345", "ana",
                              "2026-12-01 10:00:00"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(f.Value(i), expected[i]);
    for (int i = 7; i <= 12; ++i) EXPECT_EQ(f.Value(i), "N/A") << i;
    EXPECT_EQ(f.Value(13), c.URL);
    c.ShowURL = QStringLiteral("0");  // the owner hides the address
    // Only ShowURL changes between the two calls, so the address row alone shows what the flag
    // does.
    f.page.SetStream(c);
    EXPECT_EQ(f.Value(13), "N/A");
}

TEST(InfoPage, LongValuesAreMeasuredAndTheListScrolls) {
    InfoFixture f;
    f.page.SetRect(QRectF(900, 70, 380, 300));  // a short panel: the rows overflow
    Channel c;
    // A 300-character name and a 400-character address each need more than three 13 px lines, so
    // their rows grow.
    c.Name = QString(300, QLatin1Char('w'));
    c.URL = QStringLiteral("http://127.0.0.1/") + QString(400, QLatin1Char('a'));
    // The content height before the stream is kept to compare with the height after the rows have
    // grown.
    const int before = f.page.Scroll().Content();
    f.page.SetStream(c);
    EXPECT_GT(f.page.Row(0).height, 13 * 3);
    EXPECT_GT(f.page.Row(13).height, 13 * 3);
    EXPECT_GT(f.page.Scroll().Content(), before);
    EXPECT_TRUE(f.page.CanScroll());
    // The wheel moves half the list's height, and stops at the ends.
    const QPointF inside = f.page.ListRect().center();
    const double top = f.page.RowTop(0);
    // One notch down (delta -120) scrolls by half the list height, truncated to an int.
    EXPECT_TRUE(f.page.Wheel(inside, -120));
    EXPECT_EQ(f.page.Scroll().Offset(), static_cast<int>(f.page.ListRect().height() / 2));
    // Row tops move up by exactly the scroll offset.
    EXPECT_DOUBLE_EQ(f.page.RowTop(0), top - f.page.Scroll().Offset());
    // Fifty notches are more than enough to reach the clamp at content minus visible height.
    for (int i = 0; i < 50; ++i) f.page.Wheel(inside, -120);
    EXPECT_EQ(f.page.Scroll().Offset(), f.page.Scroll().Content() - f.page.Scroll().Height());
    for (int i = 0; i < 50; ++i) f.page.Wheel(inside, 120);
    EXPECT_EQ(f.page.Scroll().Offset(), 0);
    // A new stream goes back to the top.
    f.page.Wheel(inside, -120);
    // An empty record is enough to bring the offset back to zero.
    f.page.SetStream(Channel{});
    EXPECT_EQ(f.page.Scroll().Offset(), 0);
}

TEST(InfoPage, TheScrollBarJumpsAndDrags) {
    InfoFixture f;
    f.page.SetRect(QRectF(900, 70, 380, 300));
    const QRectF list = f.page.ListRect();
    ASSERT_TRUE(f.page.CanScroll());
    // A click low on the bar: the thumb's middle goes there (the end here).
    EXPECT_TRUE(f.page.MousePress(QPointF(list.right() - 6, list.bottom() - 1)));
    f.page.MouseRelease(QPointF(list.right() - 6, list.bottom() - 1));
    EXPECT_EQ(f.page.Scroll().Offset(), f.page.Scroll().Content() - f.page.Scroll().Height());
    // Dragging the thumb up to the top.
    const QRectF thumb = f.page.Scroll().ThumbRect(list.right()).translated(0, list.top());
    EXPECT_TRUE(f.page.MousePress(thumb.center()));
    // Moving by a whole list height is more than the thumb can travel, so the offset clamps at 0.
    EXPECT_TRUE(f.page.MouseMove(thumb.center() - QPointF(0, list.height())));
    EXPECT_TRUE(f.page.MouseRelease(thumb.center() - QPointF(0, list.height())));
    EXPECT_EQ(f.page.Scroll().Offset(), 0);
    // Outside the panel: not the page's.
    EXPECT_FALSE(f.page.MousePress(QPointF(10, 10)));
    EXPECT_FALSE(f.page.Wheel(QPointF(10, 10), -120));
}

TEST(InfoPage, EngineFactsFromAnotherThreadReachThePageOnTheUiThread) {
    ViewFixture f;
    // SetStreamInfo is called through the EngineView interface from a thread other than the UI
    // thread.
    std::thread engine([&] {
        static_cast<EngineView&>(*f.view).SetStreamInfo(1280, 720, 900, 64, "h264", "aac", false);
    });
    engine.join();
    EXPECT_EQ(f.view->Info().Row(7).value, "N/A");  // queued, not yet applied
    // This is polled until the queued call has been delivered on the UI thread.
    ASSERT_TRUE(WaitFor([&] { return f.view->Info().Row(7).value == "1280 x 720"; }));
    EXPECT_EQ(f.view->Info().Row(8).value, "900 Kbps");
    EXPECT_EQ(f.view->Info().Row(12).value, "No");
    // Facts of a run that has ended are dropped.
    std::thread late([&] {
        static_cast<EngineView&>(*f.view).SetStreamInfo(640, 360, 1, 1, "vp8", "opus", true);
    });
    late.join();
    // ResetForNewRun runs after the late facts were queued and before they are delivered, so those
    // facts belong to the ended run.
    f.view->ResetForNewRun();
    // Called on the UI thread, these facts apply immediately and belong to the new run.
    f.view->SetStreamInfo(320, 240, 2, 2, "mpeg4", "mp3", true);  // the UI thread: at once
    // Delivering the pending events now would let the late 640 x 360 facts overwrite the rows if
    // they had not been dropped.
    QApplication::processEvents();
    EXPECT_EQ(f.view->Info().Row(7).value, "320 x 240");
    EXPECT_EQ(f.view->Info().Row(12).value, "Yes");
}

// ---- File Record -----------------------------------------------------------------------

void Touch(const fs::path& path, std::time_t when) {
    // This writes one byte, creating or truncating the file, then sets both the access and
    // modification times to when, in seconds since the epoch.
    std::ofstream(path) << "x";
    const timespec times[2] = {{when, 0}, {when, 0}};
    // Flags 0 follows symlinks. A failing ASSERT here returns only from Touch, but the failure is
    // still recorded against the running test.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// This reduces the records to their names so that whole lists compare in one EXPECT.
std::vector<QString> Names(const std::vector<FileRecord>& files) {
    std::vector<QString> names;
    for (const FileRecord& f : files) names.push_back(f.name);
    return names;
}

// Only entries whose names are longer than 20 bytes are listed, counting UTF-8 bytes rather than
// characters. Folders are listed too, sorted by time with the newest first.
TEST(FileRecords, NamesLongerThanTwentyBytesNewestFirst) {
    TempDir dir;
    const fs::path root = dir.File("rec");
    fs::create_directories(root);
    const std::string e = "\xC3\xA9";                          // "é": two bytes
    Touch(root / "abcdefghijklmnopqrst", 1'600'000'000);       // 20 bytes: left out
    Touch(root / (e + "bcdefghijklmnopqrs"), 1'600'000'100);   // 20 bytes: left out
    Touch(root / "abcdefghijklmnopqrstu", 1'500'000'000);      // 21 bytes: oldest
    Touch(root / (e + "bcdefghijklmnopqrst"), 1'700'000'000);  // 21 bytes, 20 characters: newest
    Touch(root / "Harbour_2026_12_13_10_00_00.mp4", 1'600'000'000);
    // A folder with a long name is listed as well, and its older time puts it last.
    fs::create_directories(root / "a_folder_with_a_long_name");
    const timespec old[2] = {{1'400'000'000, 0}, {1'400'000'000, 0}};
    // The return value is not checked here; a failure would only change where the folder sorts.
    utimensat(AT_FDCWD, (root / "a_folder_with_a_long_name").c_str(), old, 0);

    const std::vector<FileRecord> files = ReadFileRecords(QString::fromStdString(root.string()));
    // Traced order: 1'700'000'000, then Harbour at 1'600'000'000 (the 20-byte entry with the same
    // time is left out), then 1'500'000'000, then the folder at 1'400'000'000.
    const std::vector<QString> expected = {QString::fromUtf8(e + "bcdefghijklmnopqrst"),
                                           QStringLiteral("Harbour_2026_12_13_10_00_00.mp4"),
                                           QStringLiteral("abcdefghijklmnopqrstu"),
                                           QStringLiteral("a_folder_with_a_long_name")};
    EXPECT_EQ(Names(files), expected);
    // created carries the time that Touch set, in seconds.
    EXPECT_EQ(files[0].created, 1'700'000'000);
    // A missing folder and an empty path both give an empty list.
    EXPECT_TRUE(ReadFileRecords(QString::fromStdString((root / "missing").string())).empty());
    EXPECT_TRUE(ReadFileRecords(QString()).empty());
}

TEST(FileRecords, LongNamesAreCutAtFiftyFiveCharacters) {
    // A name of exactly 55 characters passes unchanged; one more character cuts it to 55 and
    // appends three dots, 58 characters in all.
    EXPECT_EQ(FileRecordLabel(QString(55, QLatin1Char('a'))), QString(55, QLatin1Char('a')));
    EXPECT_EQ(FileRecordLabel(QString(56, QLatin1Char('a'))),
              QString(55, QLatin1Char('a')) + QStringLiteral("..."));
}

// Three recordings at rising times make the page list them third, second, first. The hooks only
// record what the page asks for, except deleteFile, which really removes the file.
struct RecordsFixture {
    RecordsFixture() {
        fs::create_directories(root());
        Touch(root() / "first_recording_2026.mp4", 1'500'000'000);
        Touch(root() / "second_recording_2026.mp4", 1'600'000'000);
        Touch(root() / "third_recording_2026.mp4", 1'700'000'000);
        RecordsPage::Hooks hooks;
        hooks.playFile = [this](const QString& path) { played.push_back(path); };
        hooks.deleteFile = [](const QString& path) { return QFile::remove(path); };
        hooks.playStream = [this](const Channel& c) { playedStreams.push_back(c.Code); };
        hooks.deleteStream = [this](const Channel& c) { deletedStreams.push_back(c.Code); };
        hooks.wantThumbnails = [this](const std::vector<QString>& codes) {
            thumbnailAsks.push_back(codes);
        };
        // The page is built with the folder, so it reads the three files at once.
        page = std::make_unique<RecordsPage>(std::move(hooks), Folder());
        page->SetRect(QRectF(900, 70, 380, 560));
        page->SelectTab(RecordsPage::kFileRecord);
        // Message boxes start empty and answer OK unless a test installs its own hook.
        ClearMessageBoxes();
        SetMessageBoxAnswer(IDOK);
    }
    // This puts the recorder and the OK answer back, so a hook set by one test does not outlive
    // its fixture.
    ~RecordsFixture() {
        InstallMessageBoxRecorder();
        SetMessageBoxAnswer(IDOK);
    }
    fs::path root() const { return dir.File("rec"); }
    QString Folder() const { return QString::fromStdString(root().string()); }
    bool Exists(const char* name) const { return fs::exists(root() / name); }
    // The centre of a row's rect in page coordinates, used for clicks and menus.
    QPointF RowPoint(int row) const { return page->RowRect(row).center(); }

    TempDir dir;
    std::unique_ptr<RecordsPage> page;
    std::vector<QString> played;
    std::vector<QString> playedStreams, deletedStreams;
    std::vector<std::vector<QString>> thumbnailAsks;
};

TEST(RecordsPage, HeaderSwitchesListsByPointerAndArrows) {
    RecordsFixture f;
    RecordsPage& page = *f.page;
    // A file is selected first so that the switch to My Streams can be seen dropping the
    // selection.
    page.SelectFile(1);
    const QPointF left = page.HalfRect(RecordsPage::kMyStreams).center();
    const QPointF right = page.HalfRect(RecordsPage::kFileRecord).center();
    // Pressed on one half and released on the other: nothing.
    page.MousePress(left);
    page.MouseRelease(right);
    EXPECT_EQ(page.Tab(), RecordsPage::kFileRecord);
    page.MousePress(left);
    page.MouseRelease(left);
    EXPECT_EQ(page.Tab(), RecordsPage::kMyStreams);
    EXPECT_EQ(page.SelectedFile(), -1);  // the hidden list lost its selection
    // Arrow keys report that they were handled and move to the half on that side.
    EXPECT_TRUE(page.Key(Qt::Key_Right));
    EXPECT_EQ(page.Tab(), RecordsPage::kFileRecord);
    EXPECT_TRUE(page.Key(Qt::Key_Left));
    EXPECT_EQ(page.Tab(), RecordsPage::kMyStreams);
}

TEST(RecordsPage, FilesPlayByDoubleClickEnterAndMenu) {
    RecordsFixture f;
    RecordsPage& page = *f.page;
    ASSERT_EQ(page.Files().size(), 3u);
    // The newest comes first, so row 0 is the third recording and row 1 the second.
    EXPECT_EQ(page.Files()[0].name, "third_recording_2026.mp4");
    EXPECT_TRUE(page.MouseDoubleClick(f.RowPoint(1)));
    ASSERT_EQ(f.played.size(), 1u);
    // The hook receives the folder joined to the name with a slash.
    EXPECT_EQ(f.played[0], f.Folder() + "/second_recording_2026.mp4");
    page.SelectFile(2);
    EXPECT_TRUE(page.Key(Qt::Key_Return));
    EXPECT_EQ(f.played.back(), f.Folder() + "/first_recording_2026.mp4");
    // The menu is opened on row 0, and the command then plays that row, not row 2, which was
    // selected earlier.
    EXPECT_EQ(page.BeginContextMenu(f.RowPoint(0)), popup::kRecordedFile);
    page.ContextCommand(32900);
    EXPECT_EQ(f.played.back(), f.Folder() + "/third_recording_2026.mp4");
    // Below the rows: no menu.
    EXPECT_EQ(page.BeginContextMenu(f.RowPoint(5)), 0);
}

TEST(RecordsPage, DeleteActsOnTheFileTakenWhenTheBoxOpened) {
    // Each case gives the answer, whether the list is reread while the box is open, and the files
    // that must survive.
    struct Case {
        const char* what;
        MbResult answer;
        bool reloadDuringBox;
        std::vector<const char*> kept;
    };
    const Case cases[] = {
        {"ok", IDOK, false, {"first_recording_2026.mp4", "third_recording_2026.mp4"}},
        {"cancel",
         IDCANCEL,
         false,
         {"first_recording_2026.mp4", "second_recording_2026.mp4", "third_recording_2026.mp4"}},
        {"reload", IDOK, true, {"first_recording_2026.mp4", "third_recording_2026.mp4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordsFixture f;
        RecordsPage& page = *f.page;
        page.SelectFile(1);  // second_recording
        std::vector<MessageBoxRequest> boxes;
        SetMessageBoxHook([&](const MessageBoxRequest& box) {
            boxes.push_back(box);
            if (c.reloadDuringBox) {
                // A newer recording arrives and the list is read again: the
                // selected row now holds another file.
                Touch(f.root() / "a_newer_recording_2026.mp4", 1'800'000'000);
                // After the reread the newer file takes row 0, so row 1 now holds third_recording
                // and second_recording moves to row 2.
                page.Reload();
                page.SelectFile(1);
            }
            return c.answer;
        });
        // Delete asks for confirmation once. The page has to hold on to second_recording from the
        // moment the box opened, because the reload case moves that file to row 2.
        EXPECT_TRUE(page.Key(Qt::Key_Delete));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Do you want to delete this file?");
        EXPECT_EQ(boxes[0].title, "Delete File");
        EXPECT_EQ(boxes[0].buttons, MbButtons::OkCancel);
        // Cancel is the default button of the confirmation.
        EXPECT_EQ(boxes[0].defaultButton, IDCANCEL);
        for (const char* name : c.kept) EXPECT_TRUE(f.Exists(name)) << name;
        const bool gone = c.answer == IDOK;
        // second_recording is gone only on OK. In the reload case third_recording, which was at
        // row 1 when the box closed, stays.
        EXPECT_EQ(f.Exists("second_recording_2026.mp4"), !gone);
        if (c.reloadDuringBox) {
            EXPECT_TRUE(f.Exists("a_newer_recording_2026.mp4"));
        }
        // The list is read again after the delete, so the removed name drops out of it too.
        bool listed = false;
        for (const FileRecord& r : page.Files()) listed |= r.name == "second_recording_2026.mp4";
        EXPECT_EQ(listed, !gone);
    }
}

TEST(RecordsPage, MenuDeleteUsesTheRowUnderThePointer) {
    RecordsFixture f;
    f.page->SelectFile(0);
    // Opening the menu on row 2 moves the selection there, away from row 0.
    EXPECT_EQ(f.page->BeginContextMenu(f.RowPoint(2)), popup::kRecordedFile);
    EXPECT_EQ(f.page->SelectedFile(), 2);
    // This command deletes the row under the menu; the fixture answers the box with OK, so
    // first_recording at row 2 is removed.
    f.page->ContextCommand(32901);
    EXPECT_FALSE(f.Exists("first_recording_2026.mp4"));
    EXPECT_TRUE(f.Exists("third_recording_2026.mp4"));
    EXPECT_EQ(f.page->Files().size(), 2u);
}

TEST(RecordsPage, WheelMovesHalfTheListOrTwoStreamRows) {
    RecordsFixture f;
    RecordsPage& page = *f.page;
    // Thirty more files with times near 1'000'000 are far older than the three, so they sort to
    // the end and make 33 rows.
    for (int i = 0; i < 30; ++i)
        Touch(f.root() / ("recording_number_" + std::to_string(100 + i) + ".mp4"), 1'000'000 + i);
    page.Reload();
    // The list begins 41 px below the panel's top at 70.
    EXPECT_EQ(page.ListRect().top(), 70 + 41);
    const QPointF inside = page.ListRect().center();
    ASSERT_TRUE(page.CanScroll());
    // One notch down moves half the list height; with the 519 px list given below, that is 259.
    EXPECT_TRUE(page.Wheel(inside, -120));
    EXPECT_EQ(page.Scroll().Offset(), static_cast<int>(page.ListRect().height() / 2));
    // The row at the list's top edge is the offset divided by the file row height, rounded down by
    // the integer division.
    EXPECT_EQ(page.RowAt(QPointF(inside.x(), page.ListRect().top() + 1)),
              page.Scroll().Offset() / RecordsPage::kFileRowHeight);
    page.SelectTab(RecordsPage::kMyStreams);
    // My Streams holds no rows yet, so the wheel is refused.
    EXPECT_FALSE(page.Wheel(inside, -120));  // nothing to scroll
    // Thirty streams, coded 0 to 29.
    std::vector<Channel> streams(30);
    for (int i = 0; i < 30; ++i) streams[static_cast<std::size_t>(i)].Code = QString::number(i);
    page.SetStreams(streams);
    // Thumbnails are asked for the stream rows on screen: the list holds
    // 519 px, so rows 0..8 from the top and 2..10 after two rows of scroll.
    auto asked = [&] {
        return f.thumbnailAsks.empty()
                   ? QStringList()
                   : QStringList(f.thumbnailAsks.back().begin(), f.thumbnailAsks.back().end());
    };
    EXPECT_EQ(asked().join(','), "0,1,2,3,4,5,6,7,8");
    // On the stream list one notch moves two stream rows, not half the list.
    EXPECT_TRUE(page.Wheel(inside, -120));
    EXPECT_EQ(page.Scroll().Offset(), 2 * RecordsPage::kStreamRowHeight);
    EXPECT_EQ(asked().join(','), "2,3,4,5,6,7,8,9,10");
    // One notch up returns to the top.
    EXPECT_TRUE(page.Wheel(inside, 120));
    EXPECT_EQ(page.Scroll().Offset(), 0);
}

TEST(RecordsPage, MyStreamsRowsPlayAndDeleteTheTakenStream) {
    RecordsFixture f;
    RecordsPage& page = *f.page;
    page.SelectTab(RecordsPage::kMyStreams);
    // With no streams, the menu is the empty-list one.
    EXPECT_EQ(page.BeginContextMenu(page.ListRect().center()), popup::kMyStreamsEmpty);
    std::vector<Channel> streams(3);
    for (int i = 0; i < 3; ++i) {
        streams[static_cast<std::size_t>(i)].Code = QStringLiteral("S%1").arg(i);
        streams[static_cast<std::size_t>(i)].SongId = QString::number(i);
        streams[static_cast<std::size_t>(i)].Name = QStringLiteral("Stream %1").arg(i);
    }
    page.SetStreams(streams);
    page.MouseDoubleClick(f.RowPoint(1));
    // The double click on row 1 plays S1 through the hook.
    EXPECT_EQ(f.playedStreams, std::vector<QString>{"S1"});
    EXPECT_EQ(page.BeginContextMenu(f.RowPoint(2)), popup::kMyStreamsRow);
    // The answer replaces the list while the box is open.
    SetMessageBoxHook([&](const MessageBoxRequest& box) {
        EXPECT_EQ(box.text, "Do you want to delete this stream?");
        EXPECT_EQ(box.title, "Delete Stream");
        // The list now holds only S0, yet the page deletes S2, the stream taken when the menu
        // opened.
        page.SetStreams({streams[0]});
        return IDOK;
    });
    // This command opens the delete box for the stream of row 2.
    page.ContextCommand(32850);
    EXPECT_EQ(f.deletedStreams, std::vector<QString>{"S2"});
}

// ---- In the view ------------------------------------------------------------------------

struct PanelsViewFixture : ViewFixture {
    // The base fixture's view is dropped and rebuilt after the preferences are written, so the new
    // view reads the record folder when it is constructed.
    PanelsViewFixture() {
        fs::create_directories(root());
        Touch(root() / "first_recording_2026.mp4", 1'500'000'000);
        Touch(root() / "second_recording_2026.mp4", 1'600'000'000);
        // A view whose preferences name the folder.
        view.reset();
        store->WriteText(settings::kPreference,
                         "{\"output_dir\":\"" + root().string() + "\",\"record_format\":\".mp4\"}");
        view = std::make_unique<CChildView>(nullptr, &ops, *store);
        view->resize(1280, 720);
        view->show();
        // The Search tab holds the records page, and Relayout places it before the tests use its
        // rects.
        view->State().selectedTab = SideTab::Search;
        view->Relayout();
    }
    fs::path root() const { return dir.File("rec"); }
    void Key(int key) {
        // Key presses go through the view's event handling, not straight to the page.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
};

// The first tab, selected at start, holds the channel list with its search
// box; the second the own streams and the recordings. Clicking the selected
// tab while nothing plays leaves the panel as it is.
TEST(SidePanelsInView, TheMenuTabHoldsTheChannelListAndTheSearchTabTheRecords) {
    test::ViewFixture f;
    CChildView& view = *f.view;
    ASSERT_EQ(view.State().selectedTab, SideTab::Menu);
    EXPECT_EQ(view.Page(SideTab::Menu), &view.Channels());
    EXPECT_EQ(view.Page(SideTab::Search), &view.Records());
    // The search box answers a click where it is drawn.
    f.Click(view.Channels().SearchBox().TextRect().center());
    EXPECT_TRUE(view.Channels().TextBoxFocused());

    const QPointF searchTab = view.Buttons().Find(button::kSearchTab)->Rect().center();
    const QPointF menuTab = view.Buttons().Find(button::kMenuTab)->Rect().center();
    f.Click(searchTab);
    ASSERT_EQ(view.State().selectedTab, SideTab::Search);
    // The My Streams / File Record header is under the pointer now.
    f.Click(view.Records().HalfRect(RecordsPage::kFileRecord).center());
    EXPECT_EQ(view.Records().Tab(), RecordsPage::kFileRecord);

    // The loop below relies on nothing playing.
    ASSERT_TRUE(view.State().idle.load());
    // Clicking Search again while it is selected, then Menu twice, never clears the tab or hides
    // the panel.
    for (const QPointF& tab : {searchTab, menuTab, menuTab}) {
        f.Click(tab);
        EXPECT_NE(view.State().selectedTab, SideTab::None);
        EXPECT_TRUE(view.State().sidePanelVisible);
    }
    EXPECT_EQ(view.State().selectedTab, SideTab::Menu);
}

TEST(SidePanelsInView, FileRecordRowsAreDrawnAndSelectedFromTheView) {
    PanelsViewFixture f;
    RecordsPage& page = f.view->Records();
    // A newly built view starts on My Streams.
    EXPECT_EQ(page.Tab(), RecordsPage::kMyStreams);
    f.Key(Qt::Key_Right);  // nothing plays: the arrow reaches the page
    ASSERT_EQ(page.Tab(), RecordsPage::kFileRecord);
    ASSERT_EQ(page.Files().size(), 2u);
    // A probe left of the row's icon, inside the row's fill.
    auto probe = [&](int row) {
        const QRectF r = page.RowRect(row);
        return QColor(
            f.Grab().pixel(static_cast<int>(r.left()) + 4, static_cast<int>(r.center().y())));
    };
    const QColor before = probe(0);
    f.Mouse(QEvent::MouseButtonPress, page.RowRect(0).center());
    f.Mouse(QEvent::MouseButtonRelease, page.RowRect(0).center());
    EXPECT_EQ(page.SelectedFile(), 0);
    // Selecting row 0 repaints its fill, which now differs from the unselected row 1.
    EXPECT_NE(probe(0), before);  // the selection fill
    EXPECT_NE(probe(1), probe(0));
    // The view reads the folder again when asked (an unrecorded run ended).
    Touch(f.root() / "third_recording_2026.mp4", 1'700'000'000);
    // Row 0 held second_recording. The newer file pushes it to row 1, and the selection follows
    // that file.
    f.view->RefreshRecordingsList();
    ASSERT_EQ(page.Files().size(), 3u);
    EXPECT_EQ(page.Files()[0].name, "third_recording_2026.mp4");
    EXPECT_EQ(page.SelectedFile(), 1);  // still on first_recording
}

TEST(SidePanelsInView, PlayingACatalogueEntryShowsItOnTheInfoPage) {
    ViewFixture f;
    Channel c;
    c.Name = QStringLiteral("Harbour cam");
    c.Code = QStringLiteral("HC1");
    c.URL = QStringLiteral("http://127.0.0.1:9/cam");
    // The channel list is handed to the opener before the entry is played by its index.
    f.view->Opens().SetChannels({c}, 0);
    f.view->Opens().PlayCatalogueEntry(0, 0);
    // Playing the entry fills the name, code and address rows at once, without waiting for the
    // engine.
    EXPECT_EQ(f.view->Info().Row(0).value, "Harbour cam");
    EXPECT_EQ(f.view->Info().Row(1).value, "HC1");
    EXPECT_EQ(f.view->Info().Row(13).value, c.URL);
    // Switching to the Info tab and grabbing only checks that the page paints.
    f.view->State().selectedTab = SideTab::Info;
    f.view->Relayout();
    EXPECT_FALSE(f.Grab().isNull());
}

// Through the whole program: the file the engine writes and the file it
// plays are refused with "File in use !" and kept.
TEST(RecordsPage, FilesInUseByTheRunAreRefused) {
    // The audio setup is the same as in the dialog test: the disk driver writes to /dev/null.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    TempDir dir;
    const fs::path records = dir.File("recordings");
    fs::create_directories(records);
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    // The preferences name the folder before the frame is built, so the records page starts in
    // that folder.
    store->WriteText(settings::kPreference, "{\"output_dir\":\"" + records.string() +
                                                "\",\"record_format\":\".mp4\",\"timeout\":120}");
    auto frame = std::make_unique<CMainFrame>(*store);
    frame->resize(960, 540);
    frame->show();
    CChildView& view = *frame->View();
    RecordsPage& page = view.Records();
    EXPECT_EQ(page.Folder().toStdString(), records.string());
    const fs::path clip = records / "a_copied_long_clip_2026.mp4";
    // A long clip is copied in so that playback is still going while both files are tried.
    fs::copy_file(MediaFile(Media::Long), clip);
    view.RefreshRecordingsList();
    ASSERT_EQ(page.Files().size(), 1u);
    page.SelectTab(RecordsPage::kFileRecord);
    // Playing the file starts a run that also writes an output file, whose path the engine
    // reports.
    ASSERT_TRUE(page.PlayFile(0));
    ASSERT_TRUE(WaitFor([&] { return frame->Engine()->State() == kEnginePlaying; }, seconds(40)));
    const fs::path output = frame->Engine()->CurrentOutputPath();
    ASSERT_TRUE(fs::exists(output));
    // The folder is read again so that the output file shows up as a row.
    view.RefreshRecordingsList();
    ClearMessageBoxes();
    SetMessageBoxAnswer(IDOK);
    // For the played clip and for the file being written, the row is found by name, because the
    // order depends on the file times.
    for (const fs::path& name : {clip, output}) {
        int row = -1;
        for (std::size_t i = 0; i < page.Files().size(); ++i)
            if (page.Files()[i].name.toStdString() == name.filename().string())
                row = static_cast<int>(i);
        ASSERT_GE(row, 0) << name;
        page.SelectFile(row);
        ClearMessageBoxes();
        page.Key(Qt::Key_Delete);
        const std::vector<RecordedBox> boxes = RecordedMessageBoxes();
        // There are two boxes: the confirmation, answered OK, then the refusal.
        ASSERT_EQ(boxes.size(), 2u) << name;
        EXPECT_EQ(boxes[1].text, "File in use !");
        EXPECT_EQ(boxes[1].title, "Error");
        EXPECT_TRUE(fs::exists(name));
        // The row still holds the same file, so the list was left unchanged.
        EXPECT_EQ(page.Files()[static_cast<std::size_t>(row)].name.toStdString(),
                  name.filename().string());
    }
    // The frame, and with it the running engine, is torn down here while the recordings folder
    // still exists.
    frame.reset();
}

}  // namespace
}  // namespace tvx::test
