// A recording process killed mid-recording (SIGKILL: no trailer, no clean
// up) leaves a file every container's readers can play up to about the kill.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "engine/RecordTarget.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// Seconds of each stream in the file (first to last packet time, by
// stream index), read packet by packet as a player reads them.
std::map<int, double> StreamSpans(const std::string& path) {
    // ffprobe prints one line per packet: stream index, a comma, then presentation time. A
    // non-zero exit yields an empty map, which the caller treats as not enough yet.
    std::string out;
    if (test::RunCommand({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time",
                          "-of", "csv=p=0", path},
                         &out, 60s) != 0)
        return {};
    std::map<int, std::pair<double, double>> range;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        const auto comma = line.find(',');
        // Lines with no comma, or with an empty or N/A time, are skipped, so packets without a pts
        // do not affect the span.
        if (comma == std::string::npos || line.substr(comma + 1).empty() ||
            line.substr(comma + 1) == "N/A")
            continue;
        const int index = std::stoi(line.substr(0, comma));
        const double t = std::stod(line.substr(comma + 1));
        // try_emplace seeds a new stream's range with its first time at both ends, and later
        // packets only widen it, so out-of-order times still give the true min and max. Example:
        // times 2.0, 1.5 and 4.0 give a span of 2.5.
        auto [it, fresh] = range.try_emplace(index, t, t);
        if (!fresh) {
            it->second.first = std::min(it->second.first, t);
            it->second.second = std::max(it->second.second, t);
        }
    }
    std::map<int, double> spans;
    // The span is last time minus first time. A stream with a single timed packet gets 0.
    for (const auto& [index, r] : range) spans[index] = r.second - r.first;
    return spans;
}

TEST(RecordingCrashTest, AKilledRecorderLeavesAPlayableFileInEveryContainer) {
    test::NginxServer nginx;
    ASSERT_TRUE(nginx.Start());
    const std::string source = test::MediaFile(test::Media::LiveSource);
    ASSERT_FALSE(source.empty());
    const std::string url = nginx.RtmpUrl("crash");
    test::RtmpPublisher publisher(source, url);
    ASSERT_TRUE(publisher.Start());
    ASSERT_TRUE(publisher.WaitUntilPlayable());

    test::TempDir dir;
    // The recorder runs as a separate child binary so it can be killed outright without taking the
    // test down. It gets the container id, the stream URL and its output path, and its output goes
    // to a log beside the file.
    const std::string child = std::string(TARVOX_BINARY_DIR) + "/tests/engine/tarvox-record-child";
    struct Recorder {
        int container;
        std::string path;
        test::Process process;
    };
    std::vector<Recorder> recorders;
    for (int container : {kContainerFlv, kContainerMpegTs, kContainerMp4, kContainerMatroska}) {
        // The container is mapped back to the setting that selects it. The assert confirms the
        // table yields that container and not the MP4 fallback.
        const RecordTarget target = RecordTargetFor(container == kContainerFlv        ? ".flv"
                                                    : container == kContainerMpegTs   ? ".mpeg"
                                                    : container == kContainerMatroska ? ".mkv"
                                                                                      : ".mp4");
        ASSERT_EQ(target.container, container);
        recorders.push_back({container, dir.File("rec" + target.extension), {}});
    }
    for (Recorder& r : recorders)
        ASSERT_TRUE(
            r.process.Start({child, std::to_string(r.container), url, r.path}, r.path + ".log"));

    // About ten seconds of the live source go into every file.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    // One 90 s deadline is shared by all four recorders, so a slow first file leaves less time for
    // the rest. Each file is re-probed every half second until its longest stream spans 10 s.
    for (Recorder& r : recorders) {
        bool enough = false;
        while (!enough && std::chrono::steady_clock::now() < deadline) {
            const std::map<int, double> spans = StreamSpans(r.path);
            enough = !spans.empty() &&
                     std::max_element(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                     })->second >= 10.0;
            if (!enough) std::this_thread::sleep_for(500ms);  // polling the file's growth
        }
        EXPECT_TRUE(enough) << r.path;
    }
    // Each recorder must still be running when it is killed. One that had already exited would not
    // show what a kill leaves behind.
    for (Recorder& r : recorders) {
        ASSERT_TRUE(r.process.Running()) << r.path;
        r.process.Kill();
    }

    for (const Recorder& r : recorders) {
        SCOPED_TRACE(r.path);
        const test::ProbeInfo info = test::Probe(r.path);
        std::ifstream logFile(r.path + ".log");
        const std::string log((std::istreambuf_iterator<char>(logFile)),
                              std::istreambuf_iterator<char>());
        // The recorder's log is attached to any failure below; it also states which streams its
        // input had.
        SCOPED_TRACE("recorder's log:\n" + log);
        ASSERT_TRUE(info.ok);
        // Every stream the recorder's input had is in the file. (A live
        // source's short probe can miss a stream that starts late: then the
        // run plays and records without it.)
        std::vector<std::string> types = info.codecTypes;
        std::sort(types.begin(), types.end());
        // The expected stream types follow what the recorder logged about its input: audio and
        // video, or audio alone. Any other input line fails the test.
        const bool inputHadVideo = log.find("input: video 1 audio 1") != std::string::npos;
        ASSERT_TRUE(inputHadVideo || log.find("input: video 0 audio 1") != std::string::npos);
        const std::vector<std::string> expected = inputHadVideo
                                                      ? std::vector<std::string>{"audio", "video"}
                                                      : std::vector<std::string>{"audio"};
        EXPECT_EQ(types, expected);
        const std::map<int, double> spans = StreamSpans(r.path);
        // Every probed stream must have timed packets, and each must span at least 8 s. This
        // allows for some loss around the kill, since 10 s had been reached before it.
        ASSERT_EQ(spans.size(), types.size());
        for (const auto& [index, seconds] : spans) EXPECT_GE(seconds, 8.0) << "stream " << index;
    }
}

}  // namespace
}  // namespace tvx
