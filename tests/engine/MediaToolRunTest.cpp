// Media-tool runs on generated local files: remuxing into every recording
// container, the output file's lifecycle, queues, seeking and the end of input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "engine/mediatool/MediaTool.h"
#include "support/MediaFixtures.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using test::Media;
using test::MediaFile;

// Builds hooks in which only onInputOpened is set.
MediaToolHooks OnInputOpened(std::function<void(AVFormatContext*)> hook) {
    MediaToolHooks hooks;
    hooks.onInputOpened = std::move(hook);
    return hooks;
}

// Drives one run like the engine does: Run on a "stream thread" and, while
// consuming is on, one consumer thread per queue that peeks and pops.
class ToolRun {
public:
    // The hooks are passed into the run, which is shared so tests and threads hold the same
    // object.
    explicit ToolRun(MediaToolHooks hooks = {}) : run(std::make_shared<MediaToolRun>(hooks)) {}
    // quit_ is set before any join, so the consumers stop on their own. threads_[0] is the stream
    // thread, which RequestStop lets finish.
    ~ToolRun() {
        run->RequestStop();
        quit_ = true;
        for (auto& t : threads_) t.join();
    }

    // Start is meant to be called once. It pushes the stream thread, then one consumer per queue.
    // videoEnabled is passed to Run as given.
    void Start(std::vector<std::string> args, bool videoEnabled = true) {
        threads_.emplace_back([this, args, videoEnabled] {
            result = run->Run(args, videoEnabled);
            done = true;
        });
        for (QueueKind q : {QueueKind::Audio, QueueKind::Video})
            threads_.emplace_back([this, q] { Consume(q); });
    }
    // With consuming off, the consumers keep looping but never peek, so the queues fill up and the
    // reader waits at a full queue.
    void SetConsuming(bool on) { consuming_ = on; }
    bool WaitDone(std::chrono::milliseconds timeout = 60s) {
        return test::WaitFor([&] { return done.load(); }, timeout);
    }
    int Consumed(QueueKind q) const { return consumed_[q == QueueKind::Audio ? 0 : 1]; }

    std::shared_ptr<MediaToolRun> run;
    std::atomic<int> result{INT_MIN};
    std::atomic<bool> done{false};

private:
    // A packet is counted before it is popped. When consuming is off or the queue is empty, the
    // thread sleeps 5 ms.
    void Consume(QueueKind q) {
        while (!quit_) {
            AVPacket* p = consuming_ ? run->PeekPacket(q) : nullptr;
            if (p) {
                ++consumed_[q == QueueKind::Audio ? 0 : 1];
                run->PopPacket(q);
            } else {
                std::this_thread::sleep_for(5ms);
            }
        }
    }
    std::atomic<bool> consuming_{true};
    std::atomic<bool> quit_{false};
    std::atomic<int> consumed_[2] = {0, 0};
    std::vector<std::thread> threads_;
};

// Maps a row name to an argument vector; any unknown name falls through to matroska. The flv-http
// and mp4 rows add aac_adtstoasc, mpegts adds h264_mp4toannexb, and plain flv adds no filter.
std::vector<std::string> Vector(const std::string& url, const std::string& row,
                                const std::string& path) {
    if (row == "flv-http")
        return {"ffmpeg",        "-i", url,   "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
                "aac_adtstoasc", "-f", "flv", "-y",      path};
    if (row == "flv")
        return {"ffmpeg", "-i", url, "-acodec", "copy", "-vcodec", "copy", "-f", "flv", "-y", path};
    if (row == "mpegts")
        return {"ffmpeg",           "-i", url,      "-acodec", "copy", "-vcodec", "copy", "-bsf",
                "h264_mp4toannexb", "-f", "mpegts", "-y",      path};
    if (row == "mp4")
        return {"ffmpeg",        "-i", url,   "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
                "aac_adtstoasc", "-f", "mp4", "-y",      path};
    return {"ffmpeg",  "-i",   url,  "-acodec",  "copy", "-bsf:a", "aac_adtstoasc",
            "-vcodec", "copy", "-f", "matroska", "-y",   path};
}

// Video packets of a file as ffprobe lists them: (pts seconds, key frame).
std::vector<std::pair<double, bool>> VideoPackets(const std::string& path) {
    // With csv=p=0, ffprobe prints one "pts_time,flags" line per packet. For example,
    // "0.040000,K__" becomes (0.04, true).
    std::string out;
    EXPECT_EQ(test::RunCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "packet=pts_time,flags", "-of", "csv=p=0", path},
                               &out),
              0);
    std::vector<std::pair<double, bool>> packets;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        // Lines without a comma are skipped.
        if (comma == std::string::npos) continue;
        // The first character of the flags field is 'K' for a key frame.
        packets.emplace_back(std::atof(line.substr(0, comma).c_str()), line[comma + 1] == 'K');
    }
    return packets;
}

// 40 s of 64x36 video at 50 fps with a key frame every 10 frames and 8 kHz
// audio: more video packets than a queue holds, few audio packets.
const std::string& ManyPacketsFile() {
    // Both statics are built once per test process and shared by every test that uses the file.
    // The TempDir lives until the process exits.
    static test::TempDir dir;
    static const std::string path = [] {
        const std::string file = dir.File("many.mp4");
        // 40 s at 50 fps gives 2000 video packets, and -g 10 gives a key frame every 10 packets,
        // or 0.2 s.
        int rc = test::RunCommand({"ffmpeg",
                                   "-hide_banner",
                                   "-loglevel",
                                   "error",
                                   "-y",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "testsrc2=size=64x36:rate=50",
                                   "-f",
                                   "lavfi",
                                   "-i",
                                   "sine=sample_rate=8000",
                                   "-t",
                                   "40",
                                   "-c:v",
                                   "libx264",
                                   "-preset",
                                   "ultrafast",
                                   "-g",
                                   "10",
                                   "-c:a",
                                   "aac",
                                   "-b:a",
                                   "16k",
                                   file});
        // An empty path marks a failed ffmpeg run; every caller asserts it is not empty.
        return rc == 0 ? file : std::string();
    }();
    return path;
}

// Every row records from its first packet to the end of the file. The output must probe with the
// expected container name, the source's codecs, a duration within 0.5 s of the source, and a first
// video packet that is a key frame near zero.
TEST(MediaToolRunTest, RemuxesIntoEveryContainerWithCodecsUnchanged) {
    struct Row {
        Media source;
        const char* row;
        const char* extension;
        // ffprobe reports comma-joined demuxer names, hence the long mp4 and matroska strings.
        const char* formatName;  // what ffprobe reports
    };
    const Row rows[] = {
        {Media::Mp4, "flv-http", ".flv", "flv"},
        {Media::Mp4, "flv", ".flv", "flv"},
        {Media::Mp4, "mpegts", ".mpeg", "mpegts"},
        {Media::Mp4, "mp4", ".mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {Media::Mp4, "matroska", ".mkv", "matroska,webm"},
        // ADTS audio from a transport stream needs the header filter.
        {Media::Ts, "mp4", ".mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
        {Media::Ts, "flv-http", ".flv", "flv"},
    };
    test::TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.row) + " from " + MediaFile(row.source));
        const std::string source = MediaFile(row.source);
        ASSERT_FALSE(source.empty());
        const test::ProbeInfo in = test::Probe(source);
        ASSERT_TRUE(in.ok);
        const std::string path = dir.File(std::string("rec_") + row.row + row.extension);
        ToolRun tool;
        // Set before Start, so recording covers the run from its first packet.
        tool.run->SetRecordingAtStart(true);
        tool.Start(Vector(source, row.row, path));
        ASSERT_TRUE(tool.WaitDone());
        // AVERROR_EOF marks a run that reached the end of its input. A stopped run returns 0 and a
        // failed open returns -1.
        EXPECT_EQ(tool.result, AVERROR_EOF);
        EXPECT_TRUE(tool.run->WasRecorded());
        const test::ProbeInfo out = test::Probe(path);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.formatName, row.formatName);
        EXPECT_EQ(out.codecs, in.codecs);
        EXPECT_NEAR(out.durationSeconds, in.durationSeconds, 0.5);
        const auto packets = VideoPackets(path);
        // The Mp4 fixture gives 150 video packets in other tests here, so more than 140 means
        // nearly all of them were kept.
        ASSERT_GT(packets.size(), 140u);
        EXPECT_TRUE(packets.front().second) << "starts at a key frame";
        EXPECT_LT(packets.front().first, 0.2);
    }
}

// The output file must already exist when the input opens, and it must be gone at the end because
// recording was never switched on. Playback still delivers packets to both queues.
TEST(MediaToolRunTest, OutputExistsDuringTheRunAndGoesWhenNeverRecorded) {
    test::TempDir dir;
    const std::string path = dir.File("never.mp4");
    bool existedWhenOpened = false;
    // The hook runs on the stream thread. Its flag is read only after WaitDone has seen done, the
    // atomic set after Run returns.
    ToolRun tool(OnInputOpened(
        [&](AVFormatContext*) { existedWhenOpened = std::filesystem::exists(path); }));
    tool.Start(Vector(MediaFile(Media::Mp4), "mp4", path));
    ASSERT_TRUE(tool.WaitDone());
    EXPECT_EQ(tool.result, AVERROR_EOF);
    EXPECT_TRUE(existedWhenOpened);
    EXPECT_FALSE(tool.run->WasRecorded());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_GT(tool.Consumed(QueueKind::Video), 140);
    EXPECT_GT(tool.Consumed(QueueKind::Audio), 200);
}

// A missing input ends the run with -1 and no output file.
TEST(MediaToolRunTest, FailedOpenReturnsMinusOneAndLeavesNothing) {
    test::TempDir dir;
    const std::string path = dir.File("x.mp4");
    {
        ToolRun tool;
        tool.Start(Vector(dir.File("missing.mp4"), "mp4", path));
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, -1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

// A FIFO would block the open in the kernel, out of reach of any interrupt;
// a device or a folder reads nothing playable. All are refused at once, as
// a path or as a file: address.
TEST(MediaToolRunTest, SourcesThatAreNoRegularFilesAreRefusedBeforeOpening) {
    test::TempDir dir;
    const std::string fifo = dir.File("pipe.mp4");
    // A FIFO with owner read and write access.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& source :
         {fifo, "file://" + fifo, "file:" + fifo, std::string("/dev/zero"), dir.File("")}) {
        SCOPED_TRACE(source);
        const std::string path = dir.File("x.mp4");
        ToolRun tool;
        tool.Start(Vector(source, "mp4", path));
        ASSERT_TRUE(tool.WaitDone(10s));
        EXPECT_EQ(tool.result, -1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST(MediaToolRunTest, AnOutputThatCannotBeCreatedLeavesPlaybackAlone) {
    test::TempDir dir;
    {
        // The record folder does not exist: the source plays all the same.
        bool opened = false;
        ToolRun tool(OnInputOpened([&](AVFormatContext*) { opened = true; }));
        // The nested folders do not exist. The run must neither create them nor stop playing.
        tool.Start(Vector(MediaFile(Media::Mp4), "mp4", dir.File("no/such/folder/x.mp4")));
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        EXPECT_TRUE(opened);
        // Exactly the fixture's 150 video packets reach the consumer, so playback is complete.
        EXPECT_EQ(tool.Consumed(QueueKind::Video), 150);
        EXPECT_EQ(tool.run->RecordingProblem(), OutputProblem::CannotCreate);
        EXPECT_FALSE(std::filesystem::exists(dir.File("no")));
    }
    {
        // Without -y an existing file is left alone, and the source plays.
        const std::string existing = dir.File("keep.mp4");
        { std::ofstream(existing) << "precious"; }
        ToolRun tool;
        // Consumers stay off so the run is still running while SetRecording and OutputPath are
        // checked.
        tool.SetConsuming(false);
        // The argument vector has no -y, so the existing file must not be overwritten.
        tool.Start({"ffmpeg", "-i", MediaFile(Media::Mp4), "-c", "copy", existing});
        ASSERT_TRUE(test::WaitFor([&] { return tool.run->IsRunning(); }));
        EXPECT_FALSE(tool.run->SetRecording(true)) << "nothing to record into";
        EXPECT_EQ(tool.run->OutputPath(), "");
        tool.SetConsuming(true);
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        // Still 8 bytes, so the file was never touched.
        EXPECT_EQ(std::filesystem::file_size(existing), 8u);
        EXPECT_EQ(tool.run->RecordingProblem(), OutputProblem::CannotCreate);
    }
}

// Each source is tried twice. With a matroska fall-back, the mp4 output is refused, the recording
// lands in the .mkv and no problem is reported. Without a fall-back, playback goes on, nothing is
// recorded and the problem is CannotHold.
TEST(MediaToolRunTest, AStreamTheContainerCannotHoldIsRecordedToTheFallback) {
    struct Row {
        Media source;
        const char* codec;
    };
    // A PCM .wav (mp4 cannot hold PCM) and an 8 kHz MP3 (mp4 refuses the
    // header); both fit Matroska.
    for (const Row& row : {Row{Media::PcmWav, "pcm_s16le"}, Row{Media::Mp3Mono8k, "mp3"}}) {
        const std::string source = MediaFile(row.source);
        ASSERT_FALSE(source.empty());
        SCOPED_TRACE(source);
        test::TempDir dir;
        const std::string mp4 = dir.File("rec.mp4");
        const std::string mkv = dir.File("rec.mkv");
        {
            ToolRun tool;
            // The fall-back config points at rec.mkv in matroska format and may overwrite the
            // file.
            RecordingOutput::Config fallback;
            fallback.path = mkv;
            fallback.format = "matroska";
            fallback.overwrite = true;
            tool.run->SetFallbackOutput(fallback);
            tool.run->SetRecordingAtStart(true);
            // Consumers stay off so the run is still running when OutputPath is read.
            tool.SetConsuming(false);
            tool.Start(Vector(source, "mp4", mp4));
            ASSERT_TRUE(test::WaitFor([&] { return tool.run->IsRunning(); }));
            // A short source may be read to its end already, and the
            // recording finished with it: then the path is no longer open.
            const std::string open = tool.run->OutputPath();
            if (!open.empty()) {
                EXPECT_EQ(open, mkv);
            }
            tool.SetConsuming(true);
            ASSERT_TRUE(tool.WaitDone());
            EXPECT_EQ(tool.result, AVERROR_EOF);
            EXPECT_GT(tool.Consumed(QueueKind::Audio), 10);
            EXPECT_EQ(tool.run->RecordingProblem(), OutputProblem::None);
            EXPECT_TRUE(tool.run->WasRecorded());
        }
        // The refused mp4 path is left with no file.
        EXPECT_FALSE(std::filesystem::exists(mp4));
        const test::ProbeInfo out = test::Probe(mkv);
        ASSERT_TRUE(out.ok);
        EXPECT_EQ(out.codecs, (std::vector<std::string>{row.codec}));
        // The recording is expected to last about 4 s, give or take 0.3 s.
        EXPECT_NEAR(out.durationSeconds, 4.0, 0.3);

        // Without a fall-back the source plays and nothing is recorded.
        ToolRun tool;
        tool.Start(Vector(source, "mp4", mp4));
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        EXPECT_GT(tool.Consumed(QueueKind::Audio), 10);
        // With no fall-back, the stream the container cannot hold is reported as CannotHold.
        EXPECT_EQ(tool.run->RecordingProblem(), OutputProblem::CannotHold);
        EXPECT_FALSE(std::filesystem::exists(mp4));
    }
}

// With consumers off, the reader fills the video queue and waits there. Recording is then switched
// on mid-run, so only packets read from then on are recorded, starting at a key frame.
TEST(MediaToolRunTest, QueueBackPressureAndRecordingSwitchedOnMidRun) {
    ASSERT_FALSE(ManyPacketsFile().empty());
    test::TempDir dir;
    const std::string path = dir.File("mid.mkv");
    ToolRun tool;
    tool.SetConsuming(false);
    tool.Start(Vector(ManyPacketsFile(), "matroska", path));
    // The reader stops at a full video queue and waits there.
    ASSERT_TRUE(test::WaitFor(
        [&] { return tool.run->QueuedPackets(QueueKind::Video) == PacketQueue::kCapacity; }));
    EXPECT_TRUE(tool.run->IsRunning());
    EXPECT_FALSE(tool.run->InputEnded());
    // Audio stays below capacity, so the wait is at the full video queue, not the audio one.
    EXPECT_LT(tool.run->QueuedPackets(QueueKind::Audio), PacketQueue::kCapacity);

    EXPECT_TRUE(tool.run->SetRecording(true));
    tool.SetConsuming(true);
    ASSERT_TRUE(tool.WaitDone());
    EXPECT_EQ(tool.result, AVERROR_EOF);
    // 2000 is the 40 s × 50 fps of the fixture.
    EXPECT_EQ(tool.Consumed(QueueKind::Video), 2000);

    const test::ProbeInfo out = test::Probe(path);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.codecs, (std::vector<std::string>{"h264", "aac"}));
    const auto packets = VideoPackets(path);
    // Packets 1,024 onwards were read while recording: from the next key frame.
    EXPECT_GE(packets.size(), 2000u - 1024u - 10u);
    EXPECT_LE(packets.size(), 2000u - 1024u);
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(packets.front().second);
    // The time line starts at zero with the first stream (audio may lead the
    // video's first key frame by up to a GOP).
    EXPECT_LT(packets.front().first, 0.25);
}

// Two cases: a clock that jumps forward inside the source, and a seek back while recording. Both
// must go on in one file without a gap or an overlap.
TEST(MediaToolRunTest, TimeLineJumpsContinueTheRecording) {
    test::TempDir dir;
    {
        // A transport stream whose clock jumps 100 s ahead half way.
        const std::string later = dir.File("later.ts");
        // -output_ts_offset 100 shifts every timestamp of the copy 100 s later. The copy is
        // appended to the original below.
        ASSERT_EQ(test::RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                                    MediaFile(Media::Ts), "-c", "copy", "-output_ts_offset", "100",
                                    later}),
                  0);
        const std::string jump = dir.File("jump.ts");
        {
            std::ofstream out(jump, std::ios::binary);
            for (const std::string& part : {MediaFile(Media::Ts), later}) {
                std::ifstream in(part, std::ios::binary);
                // rdbuf streams the whole part into the output file.
                out << in.rdbuf();
            }
        }
        const std::string path = dir.File("jump.mkv");
        ToolRun tool;
        tool.run->SetRecordingAtStart(true);
        tool.Start(Vector(jump, "matroska", path));
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        // About 12 s rather than more than 100 s: the 100 s jump does not become time in the
        // recording.
        EXPECT_NEAR(test::Probe(path).durationSeconds, 12.0, 1.0);
    }
    {
        // Seeking back while recording: the file goes on after what it has.
        ASSERT_FALSE(ManyPacketsFile().empty());
        const std::string path = dir.File("seek.mp4");
        ToolRun tool;
        tool.SetConsuming(false);
        tool.run->SetRecordingAtStart(true);
        tool.Start(Vector(ManyPacketsFile(), "mp4", path));
        ASSERT_TRUE(test::WaitFor(
            [&] { return tool.run->QueuedPackets(QueueKind::Video) == PacketQueue::kCapacity; }));
        // Seek targets are in AV_TIME_BASE units, so 0.0f is the start.
        tool.run->RequestSeek(0.0f);
        ASSERT_TRUE(test::WaitFor([&] { return tool.run->SeekCount() == 1; }));
        tool.SetConsuming(true);
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        const auto packets = VideoPackets(path);
        // 1024 packets recorded before the seek, plus all 2000 after it, give about 3024.
        EXPECT_NEAR(packets.size(), 1024u + 2000u, 12u);
        // 1024 / 50 = 20.48 s before the seek, plus 40 s after it, gives about 60.5 s.
        EXPECT_NEAR(test::Probe(path).durationSeconds, 60.5, 1.0);
    }
}

TEST(MediaToolRunTest, SeekFlushesTheQueuesAndLandsAtTheTarget) {
    ASSERT_FALSE(ManyPacketsFile().empty());
    test::TempDir dir;
    ToolRun tool;
    tool.SetConsuming(false);
    tool.Start(Vector(ManyPacketsFile(), "mp4", dir.File("seek.mp4")));
    ASSERT_TRUE(test::WaitFor(
        [&] { return tool.run->QueuedPackets(QueueKind::Video) == PacketQueue::kCapacity; }));
    // With consumers off, the test thread peeks directly; the head of the full queue is near the
    // start of the file.
    AVPacket* first = tool.run->PeekPacket(QueueKind::Video);
    ASSERT_NE(first, nullptr);
    // Input() gives the demuxer's context; its stream time_base turns pts into seconds through
    // av_q2d.
    const AVRational tb = tool.run->Input()->streams[first->stream_index]->time_base;
    EXPECT_LT(first->pts * av_q2d(tb), 0.1);
    tool.run->PopPacket(QueueKind::Video);

    // 30 s in AV_TIME_BASE units is 30 × 1,000,000.
    tool.run->RequestSeek(30.0f * AV_TIME_BASE);
    ASSERT_TRUE(test::WaitFor([&] { return tool.run->SeekCount() == 1; }));
    AVPacket* head = nullptr;
    // The assignment inside the lambda keeps the peeked packet, and the pointer's truth ends the
    // wait.
    ASSERT_TRUE(test::WaitFor([&] { return (head = tool.run->PeekPacket(QueueKind::Video)); }));
    // Without the flush, the head would be the packet just after the popped one, near 0.02 s.
    EXPECT_NEAR(head->pts * av_q2d(tb), 30.0, 0.5) << "old packets were flushed";
    // 10 s remain: 500 video packets, all queued now.
    ASSERT_TRUE(test::WaitFor([&] { return tool.run->InputEnded(); }));
    // 10 s × 50 fps = 500 packets.
    EXPECT_NEAR(tool.run->QueuedPackets(QueueKind::Video), 500, 10);
}

// All 150 video packets of the Mp4 fixture fit in the queue, so the input ends while the run keeps
// running and waits for the queues to drain.
TEST(MediaToolRunTest, EndOfInputWaitsForTheQueuesAndASeekResumesReading) {
    test::TempDir dir;
    ToolRun tool;
    tool.SetConsuming(false);
    tool.Start(Vector(MediaFile(Media::Mp4), "mp4", dir.File("end.mp4")));
    ASSERT_TRUE(test::WaitFor([&] { return tool.run->InputEnded(); }));
    const int video = tool.run->QueuedPackets(QueueKind::Video);
    EXPECT_EQ(video, 150);
    EXPECT_TRUE(tool.run->IsRunning()) << "the run waits for the decoders";

    // A seek while waiting at the end reads the file again from the start.
    tool.run->RequestSeek(0.0f);
    ASSERT_TRUE(test::WaitFor([&] { return tool.run->SeekCount() == 1; }));
    ASSERT_TRUE(test::WaitFor([&] { return tool.run->InputEnded(); }));
    EXPECT_EQ(tool.run->QueuedPackets(QueueKind::Video), video);
    EXPECT_FALSE(tool.done);

    tool.SetConsuming(true);
    ASSERT_TRUE(tool.WaitDone());
    EXPECT_EQ(tool.result, AVERROR_EOF);
    // The run returns once each queue is down to kDrainLevel or fewer packets.
    EXPECT_LE(tool.run->QueuedPackets(QueueKind::Video), MediaToolRun::kDrainLevel);
    EXPECT_LE(tool.run->QueuedPackets(QueueKind::Audio), MediaToolRun::kDrainLevel);
}

TEST(MediaToolRunTest, VideoDisabledAndIgnoredQueuesAreNotWaitedFor) {
    test::TempDir dir;
    {
        ToolRun tool;
        // With videoEnabled false, nothing reaches the video queue, yet the run ends once audio is
        // consumed.
        tool.Start(Vector(MediaFile(Media::Mp4), "mp4", dir.File("novideo.mp4")), false);
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        EXPECT_EQ(tool.Consumed(QueueKind::Video), 0);
        EXPECT_GT(tool.Consumed(QueueKind::Audio), 200);
    }
    {
        // Nobody consumes audio; the engine said so.
        std::shared_ptr<MediaToolRun>* self = nullptr;
        ToolRun tool(
            OnInputOpened([&](AVFormatContext*) { (*self)->IgnoreQueue(QueueKind::Audio); }));
        self = &tool.run;
        tool.SetConsuming(false);
        tool.Start(Vector(MediaFile(Media::Mp4), "mp4", dir.File("noaudio.mp4")));
        ASSERT_TRUE(test::WaitFor([&] { return tool.run->InputEnded(); }));
        // An ignored queue receives no packets at all.
        EXPECT_EQ(tool.run->QueuedPackets(QueueKind::Audio), 0);
        // The test thread drains video itself while the consumers stay idle. Input has already
        // ended, so the loop empties the queue.
        while (AVPacket* p = tool.run->PeekPacket(QueueKind::Video)) {
            (void)p;
            tool.run->PopPacket(QueueKind::Video);
        }
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
    }
}

TEST(MediaToolRunTest, BufferingHooksReportTheWaitingQueue) {
    // The source arrives from a local HTTP server in two parts, held apart
    // until the decoders caught up with the first.
    test::TempDir dir;
    std::ifstream in(MediaFile(Media::Ts), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(data.size(), 10000u);
    // 60% of the file goes out at once. For example, 1,000,000 bytes gives 600,000.
    const size_t firstPart = data.size() * 6 / 10;
    std::atomic<bool> sendRest{false};
    std::atomic<bool> quit{false};
    httplib::Server server;
    server.Get("/source.ts", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            data.size(), "video/mp2t", [&](size_t offset, size_t, httplib::DataSink& sink) {
                // The first call, at offset 0, writes the whole first part. Later calls wait for
                // sendRest, or for quit so the server can stop, before sending the rest from their
                // offset.
                if (offset < firstPart) return sink.write(data.data(), firstPart);
                while (!sendRest.load() && !quit.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return !quit.load() && sink.write(data.data() + offset, data.size() - offset);
            });
    });
    // bind_to_any_port returns the port it chose, or a value of 0 or less on failure.
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    // Declared after the server and its thread, so on every exit path, a failed ASSERT included,
    // it is destroyed first. It releases the held response, stops the server and joins the thread
    // before they are destroyed.
    struct Stop {
        httplib::Server& server;
        std::atomic<bool>& quit;
        std::thread& serving;
        ~Stop() {
            quit = true;
            server.stop();
            serving.join();
        }
    } stop{server, quit, serving};

    // The hooks run on the run's threads, so the mutex guards both the count and the progress
    // list.
    std::mutex mutex;
    int started = 0;
    std::vector<std::pair<int, bool>> progress;
    MediaToolHooks hooks;
    hooks.onBufferingStarted = [&] {
        std::lock_guard lock(mutex);
        ++started;
    };
    hooks.onBufferingProgress = [&](int percent, bool isAudio) {
        std::lock_guard lock(mutex);
        progress.emplace_back(percent, isAudio);
    };
    {
        ToolRun tool(hooks);
        tool.Start(Vector("http://127.0.0.1:" + std::to_string(port) + "/source.ts", "mp4",
                          dir.File("buf.mp4")));
        auto reported = [&](bool isAudio) {
            std::lock_guard lock(mutex);
            for (const auto& p : progress)
                if (p.second == isAudio) return true;
            return false;
        };
        // Both queues must report progress while the rest of the file is held back.
        EXPECT_TRUE(test::WaitFor([&] { return reported(true) && reported(false); }));
        sendRest = true;
        ASSERT_TRUE(tool.WaitDone());
        EXPECT_EQ(tool.result, AVERROR_EOF);
        // All 150 video packets arrive once the rest is sent.
        EXPECT_EQ(tool.Consumed(QueueKind::Video), 150);
    }
    std::lock_guard lock(mutex);
    EXPECT_GE(started, 2) << "both queues ran dry";
    // Every reported percentage lies in [0, 100).
    for (const auto& [percent, isAudio] : progress) {
        EXPECT_GE(percent, 0);
        EXPECT_LT(percent, 100);
    }
}

// Recording is switched on at a full video queue, 300 packets are popped, and the reader refills
// them. Those 300 packets are what the stop keeps: 300 / 50 fps gives the expected 6 s.
TEST(MediaToolRunTest, StopEndsARunningRunWithZeroAndKeepsARecording) {
    ASSERT_FALSE(ManyPacketsFile().empty());
    test::TempDir dir;
    const std::string path = dir.File("stopped.mp4");
    ToolRun tool;
    tool.SetConsuming(false);
    tool.Start(Vector(ManyPacketsFile(), "mp4", path));
    ASSERT_TRUE(test::WaitFor(
        [&] { return tool.run->QueuedPackets(QueueKind::Video) == PacketQueue::kCapacity; }));
    ASSERT_TRUE(tool.run->SetRecording(true));
    // Make room for 300 more video packets and wait until the reader has read
    // (and recorded) them.
    for (int i = 0; i < 300; ++i) {
        ASSERT_NE(tool.run->PeekPacket(QueueKind::Video), nullptr);
        tool.run->PopPacket(QueueKind::Video);
    }
    ASSERT_TRUE(test::WaitFor(
        [&] { return tool.run->QueuedPackets(QueueKind::Video) == PacketQueue::kCapacity; }));
    EXPECT_FALSE(tool.run->InputEnded());
    // StopMediaTool returns 1 for a run that was running.
    EXPECT_EQ(tool.run->StopMediaTool(), 1);
    ASSERT_TRUE(tool.WaitDone());
    EXPECT_EQ(tool.result, 0);
    // The stop leaves no packets queued.
    EXPECT_EQ(tool.run->PeekPacket(QueueKind::Video), nullptr);
    // SetRecording is refused once the run has ended.
    EXPECT_FALSE(tool.run->SetRecording(true)) << "only while running";
    const test::ProbeInfo out = test::Probe(path);
    ASSERT_TRUE(out.ok) << "the mp4 got its trailer";
    EXPECT_EQ(out.codecs, (std::vector<std::string>{"h264", "aac"}));
    EXPECT_NEAR(out.durationSeconds, 6.0, 0.5);
}

}  // namespace
}  // namespace tvx
