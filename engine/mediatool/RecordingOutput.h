// The recording file of one media-tool run: the muxer, the mapping of the
// input's audio and video streams, their bitstream filters, and the stream
// copy's time stamps.
//
// Lifecycle: Create (the file exists from here on) -> Start (streams mapped,
// header written) -> Write while recording -> Finish (trailer when recorded;
// file removed when no packet was ever recorded). Finish is idempotent.
//
// A write error of the file (a full disk, a quota, an I/O error) ends the
// recording at once: the file is cut back to the end of its last complete
// flush (a key frame's fragment; a second of sound), so that it stays
// readable up to there, and closed without a trailer (nothing more can be
// written). WriteError() then says why. Removed when nothing was recorded. Create may be
// called again while nothing was recorded (another container when the first
// cannot hold the streams): the earlier file is removed first.
//
// The process-wide RecordingJournal (if one runs) lists the file from Create
// to Finish and learns when recording was switched on, so that a file left
// by a crash can be told apart.
//
// Threads: Create, Start and Write run on the stream thread; SetRecording,
// Discontinuity, Finish and the getters on any thread. mutex_ guards all
// state after construction.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/mediatool/FfmpegHandles.h"

namespace tvx {

class RecordingJournal;

class RecordingOutput {
public:
    struct Config {
        std::string path;
        std::string format;  // muxer name; empty: guessed from the path
        bool overwrite = false;
        std::vector<std::string> audioFilters;
        std::vector<std::string> videoFilters;
    };

    RecordingOutput() = default;
    ~RecordingOutput();  // closes the output without a trailer; see Finish
    RecordingOutput(const RecordingOutput&) = delete;
    RecordingOutput& operator=(const RecordingOutput&) = delete;

    // Allocates the muxer and creates the file. False (with *error) when the
    // muxer is unknown, the file exists without overwrite, or cannot be
    // created, or something was recorded already.
    bool Create(const Config& config, std::string* error);
    // Maps the best audio and the best video stream the muxer can hold (at most one of
    // each kind), sets up the filters that fit each stream, and
    // writes the header. False (with *error) when nothing can be muxed or the
    // header fails. `input` must outlive this object.
    bool Start(AVFormatContext* input, std::string* error);
    // Streams Start left out because the muxer cannot hold them.
    int StreamsLeftOut() const;

    // Switching on marks the output as recorded and makes every stream wait for
    // its next key frame. False when the output is not started or finished.
    bool SetRecording(bool on);
    // The input's time line jumps (a seek): the next packets continue the
    // output's time line, each stream from its next key frame.
    void Discontinuity();
    // Stream copy of one packet as read from the input (input time base). Does
    // nothing unless recording. `packet` is left blank.
    void Write(AVPacket* packet);
    // Idempotent. Writes the trailer when recorded, closes the file, removes it
    // when no packet was recorded (nothing playable would be left).
    void Finish();

    bool IsRecording() const;
    bool WasRecorded() const;
    bool IsFinished() const;
    // The AVERROR of the file write that ended the recording (e.g.
    // AVERROR(ENOSPC)); 0 while none failed.
    int WriteError() const;
    // Recording was switched on, yet the output ended without a packet
    // recorded, so the file was removed.
    bool DiscardedEmpty() const;
    // The path of the latest Create (kept after Finish).
    std::string Path() const;
    // The file being written: created and not yet finished; empty otherwise.
    std::string OpenPath() const;

private:
    struct OutStream {
        int inputIndex = -1;
        AVStream* in = nullptr;
        AVStream* out = nullptr;
        std::vector<BsfPtr> filters;          // applied in order
        bool started = false;                 // a key frame was written since recording began
        int64_t lastMuxDts = AV_NOPTS_VALUE;  // output time base
        int64_t nextOutUs = AV_NOPTS_VALUE;   // expected next dts, µs, output time line
        int64_t lastEndUs = AV_NOPTS_VALUE;   // end of the latest packet, µs, output time line
    };

    bool SetUpStream(AVStream* in, const std::vector<std::string>& filterNames, std::string* error);
    void WriteLocked(OutStream& os, AVPacket* packet);
    void FilterLocked(OutStream& os, size_t stage, AVPacket* packet);  // null: flush
    void MuxLocked(OutStream& os, AVPacket* packet);
    // Hands what the muxer holds to the file (a crash keeps it).
    void FlushToFileLocked();
    // The file failed to take a write: cut it back, close it, end recording.
    void FailLocked(int error);
    // Writes the trailer (when `trailer` and recorded), closes the file,
    // removes it when nothing was recorded.
    void FinishLocked(bool trailer);
    void FlushFiltersLocked();
    void RemoveFile();
    // Closes and removes an unrecorded file of an earlier Create.
    void DiscardLocked();

    mutable std::mutex mutex_;
    Config config_;
    OutputFormatPtr ctx_;
    AVFormatContext* input_ = nullptr;
    std::vector<OutStream> streams_;
    std::vector<int> map_;                       // input stream index -> streams_ index or -1
    std::shared_ptr<RecordingJournal> journal_;  // lists the file from Create to Finish
    int leftOut_ = 0;                            // streams the muxer cannot hold
    bool created_ = false;                       // the file was created by Create
    bool headerWritten_ = false;
    bool recording_ = false;
    bool recorded_ = false;
    bool finished_ = false;
    bool discontinuousInput_ = false;       // the input format may jump (AVFMT_TS_DISCONT)
    bool hasVideo_ = false;                 // a video stream is recorded
    int64_t lastFlushUs_ = AV_NOPTS_VALUE;  // output time of the last flush (sound only)
    int64_t writtenPackets_ = 0;            // packets the muxer took since Start
    int64_t flushedPackets_ = 0;            // of which were handed on by the last flush
    int64_t flushedBytes_ = 0;              // file size after the last complete flush
    int writeError_ = 0;                    // see WriteError
    bool discardedEmpty_ = false;           // see DiscardedEmpty
    bool rebase_ = true;                    // next packet sets offsetUs_
    int64_t offsetUs_ = 0;                  // subtracted from input time stamps
};

}  // namespace tvx
