/*
 * Starts and stops local media peers for engine tests: nginx with the RTMP module serving RTMP and
 * HTTP, ffmpeg processes that publish a looped file live over RTMP or into a live HLS folder, a
 * Python RTSP server script, VLC serving MMSH from a FIFO that ffmpeg feeds, and an in-process TCP
 * listener that never answers. Each child runs through a Process handle and keeps its files in a
 * TempDir. Start launches the child and waits for its port, and the Wait methods then poll until a
 * reader gets streams. MakeHlsVod and the polling helpers run ffmpeg or ffprobe to completion
 * through RunCommand.
 */
#include "support/MediaServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "support/MediaFixtures.h"

namespace tvx::test {
namespace {

// Overwrites the whole file. A failed open or write is not reported here.
void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

}  // namespace

// ---------------------------------------------------------------- nginx

NginxServer::NginxServer(DropBehaviour behaviour) : behaviour_(behaviour) {
    // The config written by Start uses these folders: www as the HTTP root, logs for the error
    // log, and tmp for every nginx temporary path, so nginx's files stay inside the temporary
    // folder.
    root_ = dir_.File("www");
    std::filesystem::create_directories(root_);
    std::filesystem::create_directories(dir_.File("logs"));
    std::filesystem::create_directories(dir_.File("tmp"));
}

NginxServer::~NginxServer() {
    Stop();
}

bool NginxServer::Start() {
    // Ports are chosen only on the first Start, so a Start after Stop listens on the same ports
    // and URLs built earlier stay valid. The loop keeps the two ports different, since two calls
    // may return the same number.
    if (rtmpPort_ == 0) {
        rtmpPort_ = FreeTcpPort();
        httpPort_ = FreeTcpPort();
        while (httpPort_ == rtmpPort_) httpPort_ = FreeTcpPort();
    }
    std::string rtmpOptions;
    // Each behaviour adds at most one directive inside the live application block; Default adds
    // none.
    switch (behaviour_) {
        case DropBehaviour::Default:
            break;
        case DropBehaviour::PlayRestart:
            rtmpOptions = "play_restart on;";
            break;
        case DropBehaviour::IdleStreamsOff:
            rtmpOptions = "idle_streams off;";
            break;
    }
    const std::string tmp = dir_.File("tmp");
    // daemon off and master_process off keep nginx as a single foreground process, so process_
    // refers to the server itself and Suspend, Resume and Stop act on it directly. The pid file
    // and all temp paths lie in the temporary folder, and m3u8 responses carry no-cache so a live
    // playlist is fetched afresh each time.
    std::string conf =
        "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
        "error_log " +
        dir_.File("logs/error.log") +
        " warn;\n"
        "pid " +
        dir_.File("nginx.pid") +
        ";\n"
        "events { worker_connections 256; }\n"
        "rtmp { server { listen 127.0.0.1:" +
        std::to_string(rtmpPort_) +
        ";\n"
        "  chunk_size 4096;\n"
        "  application live { live on; " +
        rtmpOptions +
        " } } }\n"
        "http {\n  access_log off;\n"
        "  client_body_temp_path " +
        tmp + "/body; proxy_temp_path " + tmp +
        "/proxy;\n"
        "  fastcgi_temp_path " +
        tmp + "/fcgi; uwsgi_temp_path " + tmp +
        "/uwsgi;\n"
        "  scgi_temp_path " +
        tmp +
        "/scgi;\n"
        "  types { application/vnd.apple.mpegurl m3u8; video/mp2t ts; video/mp4 mp4;\n"
        "          video/x-flv flv; video/x-matroska mkv; audio/mpeg mp3; audio/aac aac; }\n"
        "  server { listen 127.0.0.1:" +
        std::to_string(httpPort_) + "; root " + root_ +
        ";\n"
        "    location ~ \\.m3u8$ { add_header Cache-Control no-cache; } } }\n";
    WriteFile(dir_.File("nginx.conf"), conf);
    // -p makes the temporary folder nginx's prefix; its output goes to logs/stdout.log.
    if (!process_.Start({"nginx", "-p", dir_.path(), "-c", dir_.File("nginx.conf")},
                        dir_.File("logs/stdout.log")))
        return false;
    // Succeeds only when both listeners are up, waiting up to 20 s for each.
    return WaitForListeningPort(rtmpPort_, std::chrono::seconds(20)) &&
           WaitForListeningPort(httpPort_, std::chrono::seconds(20));
}

void NginxServer::Stop() {
    process_.Stop();
}

// live is the application name in the config that Start writes, so name becomes the stream key.
std::string NginxServer::RtmpUrl(const std::string& name) const {
    return "rtmp://127.0.0.1:" + std::to_string(rtmpPort_) + "/live/" + name;
}

std::string NginxServer::HttpUrl(const std::string& relativePath) const {
    return "http://127.0.0.1:" + std::to_string(httpPort_) + "/" + relativePath;
}

// ---------------------------------------------------------------- publishers

RtmpPublisher::RtmpPublisher(std::string file, std::string rtmpUrl)
    : file_(std::move(file)), url_(std::move(rtmpUrl)) {}

bool RtmpPublisher::Start() {
    // -re reads the input at its own frame rate so the push behaves like a live source.
    // -stream_loop -1 repeats it forever, and -c copy sends the packets unchanged in FLV, the
    // container RTMP carries.
    return process_.Start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop",
                           "-1", "-i", file_, "-c", "copy", "-f", "flv", url_});
}

// Polls every 200 ms until ffprobe lists an h264 stream through the server, and returns false at
// once if the publisher has exited. Each probe may take up to 15 s, so the result can come later
// than the deadline.
bool RtmpPublisher::WaitUntilPlayable(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!process_.Running()) return false;
        std::string out;
        // A short read through the server proves a reader gets packets.
        int rc = RunCommand({"ffprobe", "-v", "error", "-rw_timeout", "3000000", "-show_entries",
                             "stream=codec_name", "-of", "csv=p=0", url_ + " live=1"},
                            &out, std::chrono::seconds(15));
        if (rc == 0 && out.find("h264") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

HlsLiveGenerator::HlsLiveGenerator(std::string file, std::string folder, std::string name)
    : file_(std::move(file)), folder_(std::move(folder)), name_(std::move(name)) {}

// With -hls_time 1 and -hls_list_size 4, the playlist keeps about four one-second segments.
// delete_segments removes files that have left the list, and omit_endlist never writes an end tag,
// so readers treat the stream as live. Segments are named <name>-00000.ts, <name>-00001.ts and so
// on.
bool HlsLiveGenerator::Start() {
    std::filesystem::create_directories(folder_);
    return process_.Start({"ffmpeg",
                           "-hide_banner",
                           "-loglevel",
                           "error",
                           "-re",
                           "-stream_loop",
                           "-1",
                           "-i",
                           file_,
                           "-c",
                           "copy",
                           "-f",
                           "hls",
                           "-hls_time",
                           "1",
                           "-hls_list_size",
                           "4",
                           "-hls_flags",
                           "delete_segments+omit_endlist",
                           "-hls_segment_filename",
                           folder_ + "/" + name_ + "-%05d.ts",
                           PlaylistPath()});
}

// A missing or half-written playlist yields fewer matches and is polled again every 100 ms. Each
// occurrence of .ts counts as one segment, so a list naming name-00000.ts and name-00001.ts gives
// 2 and ends the wait.
bool HlsLiveGenerator::WaitUntilPlaylist(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(PlaylistPath());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        size_t segments = 0;
        for (size_t pos = 0; (pos = text.find(".ts", pos)) != std::string::npos; pos += 3)
            ++segments;
        if (segments >= 2) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Runs to completion and writes two-second segments named <name>-000.ts onward, with a VOD
// playlist listing every segment. -y lets it overwrite an earlier copy.
bool MakeHlsVod(const std::string& file, const std::string& folder, const std::string& name) {
    std::filesystem::create_directories(folder);
    return RunCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", file, "-c",
                       "copy", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                       "-hls_segment_filename", folder + "/" + name + "-%03d.ts",
                       folder + "/" + name + ".m3u8"}) == 0;
}

// ---------------------------------------------------------------- RTSP

RtspServer::RtspServer() : port_(FreeTcpPort()) {}

// The port was chosen in the constructor, so a Start after Stop reuses it. The script path is
// built from TARVOX_SOURCE_DIR, its output goes to rtsp.log, and Start waits up to 30 s for the
// port.
bool RtspServer::Start() {
    std::string script = std::string(TARVOX_SOURCE_DIR) + "/tests/support/rtsp_server.py";
    if (!process_.Start({"/usr/bin/python3", script, std::to_string(port_)}, dir_.File("rtsp.log")))
        return false;
    return WaitForListeningPort(port_, std::chrono::seconds(30));
}

std::string RtspServer::Url() const {
    return "rtsp://127.0.0.1:" + std::to_string(port_) + "/live";
}

// ---------------------------------------------------------------- MMSH

MmshServer::MmshServer(std::string file) : file_(std::move(file)) {}

bool MmshServer::Start() {
    // Unlike RtspServer, this server takes a fresh port on every Start.
    port_ = FreeTcpPort();
    ::chmod(dir_.path().c_str(), 0755);
    // VLC runs as user nobody, so the folder is made traversable (0755), its HOME is writable by
    // anyone (0777), and the FIFO is readable and writable by all. The chmod after mkfifo is
    // needed because the umask may strip bits from the mode passed to mkfifo.
    std::string fifo = dir_.File("feed.ts");
    std::string home = dir_.File("home");
    std::filesystem::create_directories(home);
    ::chmod(home.c_str(), 0777);
    ::unlink(fifo.c_str());
    // mkfifo fails when the name already exists, which is why any FIFO left by an earlier Start is
    // unlinked first.
    if (::mkfifo(fifo.c_str(), 0666) != 0) return false;
    ::chmod(fifo.c_str(), 0666);
    // --no-auto-preparse: VLC's playlist preparser would otherwise open the
    // FIFO as a second reader beside the input. Whichever opens first gets
    // the feeder's first bytes, and when the preparser closes its end while
    // the input has not opened yet, the feeder dies of a broken pipe and VLC
    // listens with nothing to serve. How the two race depends on the load.
    if (!vlc_.Start(
            {"runuser", "-u", "nobody", "--", "env", "HOME=" + home, "cvlc", "-I", "dummy",
             "--no-auto-preparse", "--no-video-title-show", fifo,
             "--sout=#std{access=mmsh,mux=asfh,dst=127.0.0.1:" + std::to_string(port_) + "}"},
            dir_.File("vlc.log")))
        return false;
    // The feeder starts after VLC because opening a FIFO for writing blocks until a reader has it
    // open. -y lets ffmpeg write to the existing FIFO path instead of asking, and MPEG-TS is a
    // container that needs no seeking on output.
    if (!feeder_.Start({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-stream_loop", "-1",
                        "-i", file_, "-c", "copy", "-f", "mpegts", "-y", fifo},
                       dir_.File("feeder.log")))
        return false;
    return WaitForListeningPort(port_, std::chrono::seconds(30));
}

void MmshServer::Stop() {
    feeder_.Stop();
    vlc_.Stop();
}

// Polls every 250 ms, allowing up to 20 s per probe, so the result can come later than the
// deadline. It returns false once either child has exited.
bool MmshServer::WaitUntilPlayable(std::chrono::seconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Probe(Url(), 20).ok) return true;
        if (!feeder_.Running() || !vlc_.Running()) return false;  // it can no longer start
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return false;
}

std::string MmshServer::Url() const {
    return "mmsh://127.0.0.1:" + std::to_string(port_) + "/";
}

// ---------------------------------------------------------------- dead peer

struct DeadPeer::Impl {
    // Listening socket on an ephemeral loopback port; the destructor closes it only after the
    // thread has ended.
    int listenFd = -1;
    // Set by the destructor; the accept thread checks it at least every 50 ms.
    std::atomic<bool> stop{false};
    // Number of accepted connections, which accepted() reads from another thread without taking
    // the mutex.
    std::atomic<int> accepted{0};
    // Guards clients while the accept thread appends to it.
    std::mutex mutex;
    std::vector<int> clients;  // kept open, never answered
    std::thread thread;
};

DeadPeer::DeadPeer() : impl_(std::make_unique<Impl>()) {
    // The zeroed address has port 0, so bind takes any free loopback port, which getsockname then
    // reads back into port_.
    impl_->listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(impl_->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(impl_->listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(impl_->listenFd, 16);
    // The thread captures the raw Impl pointer, which stays valid because the destructor joins the
    // thread before impl_ is freed.
    impl_->thread = std::thread([impl = impl_.get()] {
        while (!impl->stop) {
            // select waits at most 50 ms, so a stop request is noticed within about that time even
            // when no connection arrives. accept runs only when a connection is pending.
            timeval tv{0, 50000};
            fd_set set;
            FD_ZERO(&set);
            FD_SET(impl->listenFd, &set);
            if (::select(impl->listenFd + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
            int fd = ::accept(impl->listenFd, nullptr, nullptr);
            if (fd < 0) continue;
            std::lock_guard lock(impl->mutex);
            // Accepted sockets are kept open and are never read or written, so a client's connect
            // succeeds and its reads wait with no data and no EOF.
            impl->clients.push_back(fd);
            ++impl->accepted;
        }
    });
}

DeadPeer::~DeadPeer() {
    // The thread is stopped and joined before any socket is closed, so clients is read without the
    // lock and nothing can be appended to it afterwards.
    impl_->stop = true;
    impl_->thread.join();
    for (int fd : impl_->clients) ::close(fd);
    ::close(impl_->listenFd);
}

// Counts every connection accepted so far, including ones the client has since closed, because
// entries are never removed.
int DeadPeer::accepted() const {
    return impl_->accepted;
}

}  // namespace tvx::test
