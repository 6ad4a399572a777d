// Real media peers on 127.0.0.1 for engine tests. Each server runs as a child
// process in its own temporary folder, is started on free ports, waited for
// with `ss` (no probing connection), and stopped by PID in the destructor.
// Test thread only.
#pragma once

#include <memory>
#include <string>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx::test {

// nginx with the rtmp module (live application "live") and an HTTP server
// whose root is httpRoot() (serves progressive files and HLS playlists).
class NginxServer {
public:
    // How a reader sees a publisher that went away:
    //  Default        - nginx defaults: the reader blocks (no more data, no EOF)
    //  PlayRestart    - play_restart on: the reader gets end of file at once
    //  IdleStreamsOff - idle_streams off: the reader gets an I/O error
    enum class DropBehaviour { Default, PlayRestart, IdleStreamsOff };

    explicit NginxServer(DropBehaviour behaviour = DropBehaviour::Default);
    ~NginxServer();
    bool Start();
    void Stop();
    void Suspend() { process_.Suspend(); }  // a stall mid-stream
    void Resume() { process_.Resume(); }

    int rtmpPort() const { return rtmpPort_; }
    int httpPort() const { return httpPort_; }
    const std::string& httpRoot() const { return root_; }
    std::string RtmpUrl(const std::string& name) const;
    std::string HttpUrl(const std::string& relativePath) const;

private:
    DropBehaviour behaviour_;
    TempDir dir_;
    std::string root_;
    int rtmpPort_ = 0;
    int httpPort_ = 0;
    Process process_;
};

// `ffmpeg -re -stream_loop -1 -i file -c copy -f flv rtmp://...`: a live
// publisher. Kill() drops it abruptly; Start() again brings the stream back.
class RtmpPublisher {
public:
    RtmpPublisher(std::string file, std::string rtmpUrl);
    bool Start();
    void Kill() { process_.Kill(); }
    bool Running() { return process_.Running(); }
    // Waits until a reader can open the stream (ffprobe succeeds).
    bool WaitUntilPlayable(std::chrono::seconds timeout = std::chrono::seconds(30));

private:
    std::string file_, url_;
    Process process_;
};

// A live HLS sliding window written into `folder` by ffmpeg -f hls
// (1 s segments, 4 in the list, old ones deleted). The playlist is
// folder/<name>.m3u8.
class HlsLiveGenerator {
public:
    HlsLiveGenerator(std::string file, std::string folder, std::string name);
    bool Start();
    void Kill() { process_.Kill(); }
    bool WaitUntilPlaylist(std::chrono::seconds timeout = std::chrono::seconds(30));
    std::string PlaylistPath() const { return folder_ + "/" + name_ + ".m3u8"; }

private:
    std::string file_, folder_, name_;
    Process process_;
};

// Writes a VOD HLS copy of `file` into folder/<name>.m3u8. True on success.
bool MakeHlsVod(const std::string& file, const std::string& folder, const std::string& name);

// GStreamer's RTSP server serving a live test pattern (H.264 + AAC) at
// rtsp://127.0.0.1:<port>/live; clients may use TCP or UDP transport.
class RtspServer {
public:
    RtspServer();
    bool Start();  // on the same port again after a Stop
    void Stop() { process_.Stop(); }
    void Kill() { process_.Kill(); }
    void Suspend() { process_.Suspend(); }
    void Resume() { process_.Resume(); }
    std::string Url() const;
    int port() const { return port_; }

private:
    int port_;
    TempDir dir_;
    Process process_;
};

// VLC serving an ASF stream over MMSH at mmsh://127.0.0.1:<port>/ from an
// ffmpeg-fed FIFO, run as user nobody (VLC refuses root). The FIFO has
// exactly one reader (VLC's input; its preparser is off), so the feeder never
// loses its reader while VLC starts.
class MmshServer {
public:
    explicit MmshServer(std::string file);
    bool Start();
    void Stop();
    std::string Url() const;
    // VLC listens before it has the stream header; waits until a reader
    // gets the streams.
    bool WaitUntilPlayable(std::chrono::seconds timeout = std::chrono::seconds(40));

private:
    std::string file_;
    int port_ = 0;
    TempDir dir_;
    Process feeder_, vlc_;
};

// A TCP listener on 127.0.0.1 that accepts connections and never answers:
// connects succeed, reads block forever. Runs in a thread of the test.
class DeadPeer {
public:
    DeadPeer();
    ~DeadPeer();
    int port() const { return port_; }
    int accepted() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

}  // namespace tvx::test
