// A recording whose file stops taking writes (a full disk: a small tmpfs in
// this test process's own mount namespace; a write error: the file size
// limit) ends with a clear message while playback goes on, and the file plays
// up to where it ended. Also: recording switched on after the reader of a
// short file reached its end records what was still to be played.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "EngineHarness.h"
#include "engine/RecordTarget.h"
#include "engine/mediatool/MediaTool.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A tmpfs of `bytes` mounted on `dir` in a mount namespace of the calling
// thread (and of the threads and processes it starts from then on); the rest
// of the system never sees it. Needs root (CI runs as root).
class SmallDisk {
public:
    SmallDisk(const std::string& dir, long bytes) {
        if (::unshare(CLONE_NEWNS) != 0) {
            why_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            return;
        }
        // Nothing mounted from here on reaches the namespace this one came from.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why_ = std::string("making mounts private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tarvox-small-disk", dir.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            why_ = std::string("mounting a tmpfs: ") + std::strerror(errno);
            return;
        }
        dir_ = dir;
    }
    ~SmallDisk() {
        if (!dir_.empty()) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return !dir_.empty(); }
    const std::string& why() const { return why_; }

private:
    std::string dir_;
    std::string why_;
};

// Seconds of each kind of stream in the file ("video", "audio"), from the
// first to the last packet as a reader finds them, and ffprobe's verdict.
struct FileSpans {
    bool readCleanly = false;  // exit 0 and no error printed
    std::map<std::string, double> seconds;
    std::string errors;
};

FileSpans Spans(const std::string& path) {
    FileSpans spans;
    std::string out;
    const int status = RunCommand({"sh", "-c",
                                   "ffprobe -v error -show_entries packet=codec_type,pts_time "
                                   "-of csv=p=0 \"$0\" 2>&1",
                                   path},
                                  &out, 60s);
    std::map<std::string, std::pair<double, double>> range;
    std::istringstream lines(out);
    std::string line;
    bool clean = true;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;  // after a packet's side data
        const auto comma = line.find(',');
        const std::string kind = line.substr(0, comma);
        if (comma == std::string::npos || (kind != "video" && kind != "audio")) {
            clean = false;
            spans.errors += line + "\n";
            continue;
        }
        const std::string time = line.substr(comma + 1);
        if (time.empty() || time == "N/A") continue;
        const double t = std::stod(time);
        auto [it, fresh] = range.try_emplace(kind, t, t);
        it->second.first = std::min(it->second.first, t);
        it->second.second = std::max(it->second.second, t);
    }
    spans.readCleanly = status == 0 && clean;
    for (const auto& [kind, r] : range) spans.seconds[kind] = r.second - r.first;
    return spans;
}

// A media tool run of a local file recorded from its first packet, with two
// consumers that take packets as fast as they come (the reader reads the
// whole file), counting what they took.
struct ToolRecording {
    int result = 0;
    int stoppedError = 0;  // as onRecordingStopped said; 0 when it was not called
    std::string stoppedPath;
    int takenBeforeStop = -1;  // packets taken when the recording stopped
    int taken = 0;             // packets taken in all
    OutputProblem problem = OutputProblem::None;
};

ToolRecording RecordFile(int container, const std::string& source, const std::string& output) {
    ToolRecording rec;
    std::atomic<int> taken{0};
    MediaToolHooks hooks;
    hooks.onRecordingStopped = [&](int error, const std::string& path) {
        rec.stoppedError = error;
        rec.stoppedPath = path;
        rec.takenBeforeStop = taken.load();
    };
    auto run = std::make_shared<MediaToolRun>(hooks);
    run->SetRecordingAtStart(true);
    std::atomic<bool> quit{false};
    std::vector<std::thread> consumers;
    for (QueueKind q : {QueueKind::Audio, QueueKind::Video}) {
        consumers.emplace_back([&, q] {
            while (!quit.load()) {
                if (run->PeekPacket(q)) {
                    run->PopPacket(q);
                    taken.fetch_add(1);
                } else {
                    std::this_thread::sleep_for(5ms);
                }
            }
        });
    }
    rec.result = run->Run(MediaToolArguments(container, source, output), /*videoEnabled=*/true);
    quit = true;
    for (auto& t : consumers) t.join();
    rec.taken = taken.load();
    rec.problem = run->RecordingProblem();
    return rec;
}

struct ContainerCase {
    int container;
    const char* extension;
    const char* name;
};

class FullDiskTest : public ::testing::TestWithParam<ContainerCase> {};

// The source (6 s, about 650 KB) does not fit: the disk fills after about two seconds.
constexpr long kSmallDiskBytes = 256 * 1024;

TEST_P(FullDiskTest, TheRecordingStopsThePlayingGoesOnAndTheFilePlaysUpToThere) {
    const ContainerCase& c = GetParam();
    const std::string source = MediaFile(Media::Mp4);
    ASSERT_FALSE(source.empty());
    TempDir dir;
    SmallDisk disk(dir.path(), kSmallDiskBytes);
    if (!disk.ok()) GTEST_SKIP() << "no small disk to fill (" << disk.why() << ")";
    const std::string path = dir.File(std::string("rec") + c.extension);

    const ToolRecording rec = RecordFile(c.container, source, path);

    EXPECT_EQ(rec.stoppedError, AVERROR(ENOSPC));
    EXPECT_EQ(rec.stoppedPath, path);
    EXPECT_EQ(rec.problem, OutputProblem::WriteFailed);
    // The reader went on to the end of the file and the consumers got it all.
    EXPECT_EQ(rec.result, AVERROR_EOF);
    EXPECT_GT(rec.taken, rec.takenBeforeStop + 50);
    // The file ends at its last complete flush, which reads cleanly.
    ASSERT_TRUE(fs::is_regular_file(path));
    EXPECT_LT(fs::file_size(path), static_cast<uintmax_t>(kSmallDiskBytes));
    FileSpans spans = Spans(path);
    EXPECT_TRUE(spans.readCleanly) << spans.errors;
    EXPECT_GE(spans.seconds["video"], 0.9);
    EXPECT_GE(spans.seconds["audio"], 0.9);
}

INSTANTIATE_TEST_SUITE_P(ContainerTable, FullDiskTest,
                         ::testing::Values(ContainerCase{kContainerMp4, ".mp4", "Mp4"},
                                           ContainerCase{kContainerMatroska, ".mkv", "Matroska"},
                                           ContainerCase{kContainerFlv, ".flv", "Flv"},
                                           ContainerCase{kContainerMpegTs, ".ts", "MpegTs"}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// The file size limit stands in for any other write error (an I/O error, a
// vanished disk): it needs no root.
TEST(RecordingWriteErrorTest, AnyWriteErrorEndsTheRecordingTheSameWay) {
    const std::string source = MediaFile(Media::Mp4);
    ASSERT_FALSE(source.empty());
    TempDir dir;
    const std::string path = dir.File("rec.mkv");
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // A write past the limit fails with EFBIG instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = before;
    limit.rlim_cur = kSmallDiskBytes;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ToolRecording rec = RecordFile(kContainerMatroska, source, path);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(rec.stoppedError, AVERROR(EFBIG));
    EXPECT_EQ(rec.result, AVERROR_EOF);
    EXPECT_GT(rec.taken, rec.takenBeforeStop + 50);
    FileSpans spans = Spans(path);
    EXPECT_TRUE(spans.readCleanly) << spans.errors;
    EXPECT_GE(spans.seconds["video"], 0.9);
    EXPECT_GE(spans.seconds["audio"], 0.9);
}

// Through the engine, for every record format: the view is told, its
// recording mark cleared, and the pictures keep coming.
class EngineFullDiskTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EngineFullDiskTest, TheEngineTellsTheViewAndPlaysOn) {
    const std::string format = GetParam();
    EngineHarness h;
    SmallDisk disk(h.records.path(), kSmallDiskBytes);
    if (!disk.ok()) GTEST_SKIP() << "no small disk to fill (" << disk.why() << ")";
    h.view.SetRecordFormat(format);
    // Recording from the start, so that the disk fills while the file plays.
    h.frame.onNotify = [&h](int w, int l) {
        if (w == 0 && l == 4 && !h.engine.IsRecording()) {
            h.view.recordingMark = true;
            h.engine.ToggleRecording();
        }
    };
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(WaitFor([&] { return !h.view.RecordingUnavailableTexts().empty(); }, 30s));
    const QString expected = QStringLiteral("Recording stopped: no space left on ") +
                             QString::fromStdString(h.records.path());
    EXPECT_EQ(h.view.RecordingUnavailableTexts().front(), expected);
    EXPECT_FALSE(h.engine.IsRecording());
    EXPECT_FALSE(h.view.recordingMark.load());
    // Playback goes on.
    const auto pictures = h.view.PictureCount();
    EXPECT_TRUE(h.WaitPictures(pictures + 25));
    EXPECT_EQ(h.engine.State(), kEnginePlaying);
    EXPECT_EQ(h.engine.CurrentOutputPath(), "");  // the file is no longer in use
    h.engine.Stop();
    FileSpans spans = Spans(h.RecordPath(format));
    EXPECT_TRUE(spans.readCleanly) << spans.errors;
    EXPECT_GE(spans.seconds["video"], 0.9);
}

INSTANTIATE_TEST_SUITE_P(RecordFormats, EngineFullDiskTest,
                         ::testing::Values(".mp4", ".mkv", ".flv", ".mpeg"),
                         [](const auto& testInfo) { return std::string(testInfo.param + 1); });

// A run whose consumers take nothing until told, so that the reader of a
// short file reaches its end with everything still queued.
class HeldRun {
public:
    HeldRun(const std::string& source, const std::string& output) {
        MediaToolHooks hooks;
        hooks.onRecordingStopped = [this](int error, const std::string&) {
            stoppedError_.store(error);
        };
        run_ = std::make_shared<MediaToolRun>(hooks);
        reader_ = std::thread([this, source, output] {
            result_.store(run_->Run(MediaToolArguments(kContainerMp4, source, output), true));
        });
    }
    ~HeldRun() {
        run_->RequestStop();
        reader_.join();
    }
    MediaToolRun& run() { return *run_; }
    int StoppedError() const { return stoppedError_.load(); }
    int Result() const { return result_.load(); }
    // Consumes both queues to their end, on this thread.
    void PlayOut() {
        for (QueueKind q : {QueueKind::Audio, QueueKind::Video})
            while (run_->PeekPacket(q)) run_->PopPacket(q);
    }

private:
    std::shared_ptr<MediaToolRun> run_;
    std::thread reader_;
    std::atomic<int> stoppedError_{0};
    std::atomic<int> result_{1};
};

TEST(RecordingAfterTheEndOfInputTest, RecordsWhatIsStillToBePlayed) {
    TempDir dir;
    const std::string path = dir.File("rec.mp4");
    HeldRun held(MediaFile(Media::Mp4), path);
    ASSERT_TRUE(WaitFor([&] { return held.run().InputEnded(); }, 30s));
    ASSERT_TRUE(held.run().SetRecording(true));
    // The rest is written and the file finished without a packet consumed.
    ASSERT_TRUE(WaitFor([&] { return held.run().OutputPath().empty(); }, 10s));
    EXPECT_EQ(held.StoppedError(), 0);
    held.PlayOut();
    ASSERT_TRUE(WaitFor([&] { return held.Result() == AVERROR_EOF; }, 10s));
    FileSpans spans = Spans(path);
    EXPECT_TRUE(spans.readCleanly) << spans.errors;
    EXPECT_GE(spans.seconds["video"], 5.0);
    EXPECT_GE(spans.seconds["audio"], 5.0);
}

TEST(RecordingAfterTheEndOfInputTest, NothingLeftToRecordKeepsNoFileAndSaysSo) {
    TempDir dir;
    const std::string path = dir.File("rec.mp4");
    HeldRun held(MediaFile(Media::Mp4), path);
    ASSERT_TRUE(WaitFor([&] { return held.run().InputEnded(); }, 30s));
    // Played up to the last few pictures (after the last key frame; one
    // each 25) and all of the sound.
    while (held.run().PeekPacket(QueueKind::Audio)) held.run().PopPacket(QueueKind::Audio);
    while (held.run().QueuedPackets(QueueKind::Video) > 3) held.run().PopPacket(QueueKind::Video);
    ASSERT_TRUE(held.run().SetRecording(true));
    ASSERT_TRUE(WaitFor([&] { return held.StoppedError() == AVERROR_EOF; }, 10s));
    EXPECT_FALSE(fs::exists(path));
}

// Recording pressed a second into a short file (whose reader has read it to
// its end by then) keeps the rest of the file, not a header alone.
TEST(RecordingAfterTheEndOfInputTest, TheEngineRecordsTheRestOfAShortFile) {
    EngineHarness h;
    h.view.SetRecordFormat(".mp4");
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent(kPlayingEvent));
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, 20s));
    h.engine.ToggleRecording();
    ASSERT_TRUE(h.WaitEvent(kIdleEvent, 60s));
    EXPECT_TRUE(h.view.RecordingUnavailableTexts().empty());
    FileSpans spans = Spans(h.RecordPath(".mp4"));
    EXPECT_TRUE(spans.readCleanly) << spans.errors;
    EXPECT_GE(spans.seconds["video"], 2.0);
    EXPECT_GE(spans.seconds["audio"], 2.0);
}

}  // namespace
}  // namespace tvx::test
