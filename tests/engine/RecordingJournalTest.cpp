// The journal of recording outputs in progress: what a start after a crash
// removes and what it keeps, the lock between instances, and the entries a
// media tool run leaves while it plays.
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/mediatool/MediaTool.h"
#include "engine/mediatool/RecordingJournal.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;

// Writes exactly `bytes` filler bytes. Here only a file's size matters to the cleanup, not its
// content.
void WriteFile(const std::string& path, size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out << std::string(bytes, 'x');
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(RecordingJournalTest, AStartRemovesWhatWasNeverRecordedAndKeepsTheRest) {
    test::TempDir dir;
    const std::string unrecorded = dir.File("2026_12_13_10_00_00.mp4");  // a bare header
    const std::string empty = dir.File("2026_12_13_10_00_01.mkv");
    const std::string recorded = dir.File("2026_12_13_10_00_02.mp4");
    const std::string large = dir.File("2026_12_13_10_00_03.flv");  // more than a header
    const std::string notOurs = dir.File("notes.txt");
    const std::string link = dir.File("2026_12_13_10_00_04.mpeg");
    WriteFile(unrecorded, 48);
    WriteFile(empty, 0);
    WriteFile(recorded, 48);
    WriteFile(large, RecordingJournal::kMaxUnrecordedBytes + 1);
    WriteFile(notOurs, 10);
    ASSERT_EQ(::symlink(notOurs.c_str(), link.c_str()), 0);
    const std::string journalPath = dir.File("journal");
    {
        std::ofstream j(journalPath);
        // N marks an output not yet marked recorded; R marks one that was. The missing file, the
        // relative path and the malformed line are expected in neither the removed nor the kept
        // list.
        j << "N " << unrecorded << "\n"
          << "N " << empty << "\n"
          << "R " << recorded << "\n"
          << "N " << large << "\n"
          << "N " << notOurs << "\n"
          << "N " << link << "\n"
          << "N " << dir.File("gone.mp4") << "\n"
          << "N relative.mp4\n"
          << "garbage\n";
    }
    RecordingJournal::Cleanup cleanup;
    auto journal = RecordingJournal::Open(journalPath, &cleanup);
    ASSERT_TRUE(journal);
    // Only the two small N files named like recordings are removed. notes.txt stays despite its
    // size, the oversized file stays, and the symlink stays as a link with its target untouched.
    EXPECT_EQ(cleanup.removed, (std::vector<std::string>{unrecorded, empty}));
    EXPECT_EQ(cleanup.kept, (std::vector<std::string>{recorded, large, notOurs, link}));
    EXPECT_FALSE(fs::exists(unrecorded));
    EXPECT_FALSE(fs::exists(empty));
    for (const std::string& path : {recorded, large, notOurs}) EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(fs::is_symlink(link));
    // After settling the leftovers, Open rewrites the journal empty, so entries from the last run
    // are not handled a second time.
    EXPECT_EQ(ReadText(journalPath), "") << "settled: the journal starts empty";

    // A second instance finds the journal held and keeps none.
    EXPECT_FALSE(RecordingJournal::Open(journalPath));

    // Begin appends an N line, MarkRecorded turns that entry into R, and End drops it. The file is
    // rewritten each time so it matches the entries in progress, in Begin order.
    journal->Begin("/r/a.mp4");
    journal->Begin("/r/b.mkv");
    journal->MarkRecorded("/r/b.mkv");
    EXPECT_EQ(ReadText(journalPath), "N /r/a.mp4\nR /r/b.mkv\n");
    journal->End("/r/a.mp4");
    EXPECT_EQ(ReadText(journalPath), "R /r/b.mkv\n");
    // Destroying the holder releases the lock, so a later Open succeeds.
    journal.reset();
    EXPECT_TRUE(RecordingJournal::Open(journalPath)) << "free again once its holder is gone";
}

TEST(RecordingJournalTest, ARunListsItsOutputUntilItEnds) {
    test::TempDir dir;
    const std::string journalPath = dir.File("journal");
    ASSERT_TRUE(StartRecordingJournal(journalPath));
    const std::string output = dir.File("run.mkv");
    // The run is shared with the reader thread. INT_MIN marks a result that has not been set yet.
    auto tool = std::make_shared<MediaToolRun>(MediaToolHooks{});
    std::atomic<int> result{INT_MIN};
    std::thread reader([&] {
        result = tool->Run({"ffmpeg", "-i", test::MediaFile(test::Media::Mp4), "-c", "copy", "-f",
                            "matroska", "-y", output},
                           true);
    });
    // Nobody consumes: the run waits at the end of the input.
    ASSERT_TRUE(test::WaitFor([&] { return tool->InputEnded(); }));
    // While the run is alive, its output is listed as N because nothing has marked it recorded.
    EXPECT_EQ(ReadText(journalPath), "N " + output + "\n");
    // What a crash now would leave: settled by the next start.
    const std::string left = ReadText(journalPath);

    // RequestStop ends the wait at the end of input. The run then returns 0 and removes its entry.
    tool->RequestStop();
    reader.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadText(journalPath), "") << "the run ended: nothing in progress";
    StopRecordingJournal();

    // A zero-byte output plus the journal text saved mid-run imitate a killed run. The next start
    // must remove that empty file and report it as removed.
    WriteFile(output, 0);  // as a kill -9 leaves it
    { std::ofstream(journalPath) << left; }
    RecordingJournal::Cleanup cleanup;
    ASSERT_TRUE(StartRecordingJournal(journalPath, &cleanup));
    EXPECT_EQ(cleanup.removed, (std::vector<std::string>{output}));
    EXPECT_FALSE(fs::exists(output));
    StopRecordingJournal();
}

}  // namespace
}  // namespace tvx
