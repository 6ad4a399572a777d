// Media-tool runs against silent and stalling network peers on 127.0.0.1:
// stopping breaks blocked connects and reads, and a peer that stops
// delivering ends the run as a drop.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "engine/mediatool/MediaTool.h"
#include "support/MediaFixtures.h"
#include "support/MediaServers.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

// Run on its own thread, with consumers that empty the queues.
struct BackgroundRun {
    // Works like LiveRun but keeps no packet counts and no done flag; the stall timeout defaults
    // to 10 s.
    explicit BackgroundRun(std::vector<std::string> args,
                           std::chrono::milliseconds stallTimeout = 10s) {
        run->SetStallTimeout(stallTimeout);
        thread = std::thread([this, args] { result = run->Run(args, true); });
        for (QueueKind q : {QueueKind::Audio, QueueKind::Video})
            consumers.emplace_back([this, q] {
                while (!quit) {
                    if (run->PeekPacket(q))
                        run->PopPacket(q);
                    else
                        std::this_thread::sleep_for(5ms);
                }
            });
    }
    // The order matches LiveRun. After ExpectStopsWithinASecond, thread is a finished no-op
    // thread, so this join still has a joinable thread to act on.
    ~BackgroundRun() {
        run->RequestStop();
        thread.join();
        quit = true;
        for (auto& t : consumers) t.join();
    }
    std::shared_ptr<MediaToolRun> run = std::make_shared<MediaToolRun>(MediaToolHooks{});
    std::atomic<int> result{INT_MIN};
    std::atomic<bool> quit{false};
    std::thread thread;
    std::vector<std::thread> consumers;
};

// These are the same mp4 recording arguments that LiveRun builds.
std::vector<std::string> Mp4Vector(const std::string& url, const std::string& path) {
    return {"ffmpeg",        "-i", url,   "-acodec", "copy", "-vcodec", "copy", "-bsf:a",
            "aac_adtstoasc", "-f", "mp4", "-y",      path};
}

// Asks the run to stop and checks that it ends, stopped, within a second.
void ExpectStopsWithinASecond(BackgroundRun& bg) {
    // Time is measured from just before the stop request, so the elapsed check covers the whole
    // stop.
    const auto stopAt = std::chrono::steady_clock::now();
    bg.run->RequestStop();
    EXPECT_TRUE(bg.run->WaitFinished(1000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - stopAt, 1000ms);
    // Joins the real run thread, then puts a no-op thread in its place. Otherwise the destructor
    // would call join on a thread that is not joinable, which throws std::system_error.
    bg.thread.join();
    bg.thread = std::thread([] {});
    // A result of 0 shows the run ended as a stop and not as a drop or a failed open.
    EXPECT_EQ(bg.result, 0);
}

// Connections this process has waiting in SYN-SENT towards `port`.
int SynSentTo(int port) {
    // ss lists TCP sockets in SYN-SENT with destination `port`. -H drops the header line, so each
    // newline counts one connection.
    std::string out;
    test::RunCommand({"ss", "-tnH", "state", "syn-sent", "dport", "= :" + std::to_string(port)},
                     &out, 10s);
    int lines = 0;
    for (char c : out) lines += c == '\n';
    return lines;
}

// For each scheme, a DeadPeer accepts the connection and the run then waits on it. A stop must end
// the run within a second and remove the output file, which was created early but has no recording
// in it.
TEST(MediaToolNetworkTest, StopBreaksABlockedReadOnEveryProtocol) {
    test::TempDir dir;
    for (const char* scheme : {"http", "rtmp", "rtsp", "mmsh"}) {
        SCOPED_TRACE(scheme);
        test::DeadPeer peer;
        const std::string url =
            std::string(scheme) + "://127.0.0.1:" + std::to_string(peer.port()) + "/live/x";
        const std::string output = dir.File(std::string(scheme) + ".mp4");
        BackgroundRun bg(Mp4Vector(url, output));
        // Waiting for the accept ensures the run is past connecting and is waiting for data when
        // stop is requested.
        ASSERT_TRUE(test::WaitFor([&] { return peer.accepted() >= 1; }));
        EXPECT_TRUE(std::filesystem::exists(output)) << "created before the source opens";
        ExpectStopsWithinASecond(bg);
        // The output that existed before the source opened is gone, because nothing was recorded.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST(MediaToolNetworkTest, StopBreaksABlockedConnect) {
    // A listener whose accept queue is full: further connects hang in SYN-SENT.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves sin_port at 0, so bind takes any free loopback port; getsockname
    // then reads the chosen port back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // A backlog of 0 lets the queue fill with very few connections.
    ASSERT_EQ(listen(listener, 0), 0);
    const int port = ntohs(addr.sin_port);
    // This connection is never accepted and fills the queue. The assert below checks that no
    // SYN-SENT connection exists yet, so later counts belong to the run.
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(filler, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(SynSentTo(port), 0);

    test::TempDir dir;
    for (const char* scheme : {"http", "rtmp"}) {
        SCOPED_TRACE(scheme);
        const std::string url =
            std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + "/a/b";
        const std::string output = dir.File(std::string(scheme) + ".mp4");
        BackgroundRun bg(Mp4Vector(url, output));
        // The run's connect is now hanging, so the stop has to break a blocked connect.
        ASSERT_TRUE(test::WaitFor([&] { return SynSentTo(port) >= 1; }));
        ExpectStopsWithinASecond(bg);
        EXPECT_FALSE(std::filesystem::exists(output));
        // Waiting for the hanging connect to go away makes the next scheme's count start from
        // zero.
        ASSERT_TRUE(test::WaitFor([&] { return SynSentTo(port) == 0; }));
    }
    close(filler);
    close(listener);
}

// Serves `head` bytes of a transport stream over HTTP to one client, then
// keeps the connection open and says nothing more.
class StallingHttpPeer {
public:
    // Binds a loopback listener on a port the kernel picks, reads the port back, and starts one
    // thread that serves a single client.
    explicit StallingHttpPeer(std::string body) : body_(std::move(body)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        listen(listener_, 4);
        thread_ = std::thread([this] { Serve(); });
    }
    // Serve polls in 50 ms steps, so the join returns soon even when no client has connected. The
    // client socket stays open until here, and that open connection is the stall.
    ~StallingHttpPeer() {
        quit_ = true;
        thread_.join();
        if (client_ >= 0) close(client_);
        close(listener_);
    }
    // Serve never looks at the request path.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/live.ts"; }
    bool Sent() const { return sent_; }

private:
    // Serve accepts one client, reads its request headers, and sends the status line, headers and
    // body. It then returns while leaving the socket open.
    void Serve() {
        pollfd p{listener_, POLLIN, 0};
        // poll returns 0 on a timeout and a negative value on an error; both cases loop until a
        // connection is waiting or quit_ is set.
        while (!quit_ && poll(&p, 1, 50) <= 0) {
        }
        if (quit_) return;
        client_ = accept(listener_, nullptr, nullptr);
        std::string request;
        char buf[1024];
        // Reads until the blank line that ends the headers. A closed or failed connection returns
        // without a reply.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = read(client_, buf, sizeof buf);
            if (n <= 0) return;
            request.append(buf, n);
        }
        // The reply has no Content-Length and no chunking, so its body ends only when the
        // connection closes. The client keeps waiting for more.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n" + body_;
        size_t done = 0;
        while (done < reply.size() && !quit_) {
            // MSG_NOSIGNAL keeps a gone client from raising SIGPIPE. The loop resumes after
            // partial sends and stops when quit_ is set.
            const ssize_t n = send(client_, reply.data() + done, reply.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += n;
        }
        // sent_ is set only once the whole reply has gone out.
        sent_ = true;
    }
    std::string body_;
    int listener_ = -1, client_ = -1, port_ = 0;
    std::atomic<bool> quit_{false}, sent_{false};
    std::thread thread_;
};

// Reads the transport-stream fixture and keeps its first half, rounded down to whole 188-byte TS
// packets. For example, 1,000,000 bytes becomes 500,000 / 188 = 2659 packets, which is 499,892
// bytes.
std::string HalfATransportStream() {
    std::ifstream in(test::MediaFile(test::Media::Ts), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    data.resize(data.size() / 2 / 188 * 188);
    return data;
}

// Two passes. Left alone, the stalled run must end after its 1.5 s stall timeout as a drop, with a
// playable file. A stop during the stall, with a 10 s timeout so the stall cannot end the run
// first, must end it as a stop.
TEST(MediaToolNetworkTest, APeerThatGoesSilentIsADropUnlessStopped) {
    const std::string body = HalfATransportStream();
    ASSERT_GT(body.size(), 100000u);
    test::TempDir dir;
    for (bool stop : {false, true}) {
        SCOPED_TRACE(stop ? "stopped while stalled" : "stalled");
        StallingHttpPeer peer(body);
        const std::string output = dir.File(stop ? "stopped.mp4" : "stalled.mp4");
        BackgroundRun bg(Mp4Vector(peer.Url(), output), stop ? 10s : 1500ms);
        // Recording is only switched on once the run is running.
        ASSERT_TRUE(test::WaitFor([&] { return bg.run->IsRunning(); }));
        ASSERT_TRUE(bg.run->SetRecording(true));
        if (stop) {
            // With the whole body sent, the run can only be stalled waiting for more.
            ASSERT_TRUE(test::WaitFor([&] { return peer.Sent(); }));
            ExpectStopsWithinASecond(bg);
            // Kept when anything was recorded (the reader may have taken the
            // whole body before recording began): never a header alone.
            if (std::filesystem::exists(output)) {
                EXPECT_TRUE(test::Probe(output).ok) << "a kept recording plays";
            }
        } else {
            // The 1.5 s stall timeout is what ends this run, well inside the 30 s wait.
            ASSERT_TRUE(test::WaitFor([&] { return bg.run->IsFinished(); }, 30s));
            // Same join-and-replace as in ExpectStopsWithinASecond, so the destructor's join stays
            // valid.
            bg.thread.join();
            bg.thread = std::thread([] {});
            // AVERROR_EOF together with InputEnded marks the stall as a drop.
            EXPECT_EQ(bg.result, AVERROR_EOF);
            EXPECT_TRUE(bg.run->InputEnded());
            const test::ProbeInfo out = test::Probe(output);
            EXPECT_TRUE(out.ok) << "the trailer was written at the drop";
        }
    }
}

}  // namespace
}  // namespace tvx
