// The media tool: one run reads a source, feeds the two packet queues of the
// decoding threads and stream-copies the source into a recording file.
//
// Usage (the engine's stream thread):
//   auto run = std::make_shared<MediaToolRun>(hooks);   // one object per attempt
//   int r = run->Run({"ffmpeg", "-i", url, "-acodec", "copy", ..., "-y", path}, videoEnabled);
// Decoding threads keep their own shared_ptr to the run, so a late thread only
// ever touches the state of its own run.
//
// Threads
//  - Run: the stream thread, once per object. It calls onInputOpened.
//  - PeekPacket/PopPacket: each queue has one consumer thread. PeekPacket may
//    call onBufferingStarted/onBufferingProgress on that thread (never with a
//    queue lock held).
//  - RequestSeek, SetRecording, RequestStop, StopMediaTool, FinishOutput and the
//    getters: any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/mediatool/FfmpegHandles.h"
#include "engine/mediatool/MediaToolArgs.h"
#include "engine/mediatool/PacketQueue.h"
#include "engine/mediatool/RecordingOutput.h"

namespace tvx {

enum class QueueKind { Audio, Video };

// Why a run has no recording output (it plays all the same).
enum class OutputProblem {
    None,          // the output is set up (or not yet: before the input opened)
    CannotCreate,  // the file cannot be created: folder missing, not a folder,
                   // not writable, or no output was wanted
    CannotHold,    // neither the container asked for nor the fall-back holds
                   // the source's streams
    WriteFailed,   // the file failed to take a write (a full disk): the
                   // recording ended; see RecordingWriteError
};

// Set by the engine. Empty functions are skipped.
struct MediaToolHooks {
    // A decoding thread found its queue empty and starts waiting for it to fill.
    std::function<void()> onBufferingStarted;
    // The waiting thread's queue is `percent` full of its threshold.
    std::function<void(int percent, bool isAudio)> onBufferingProgress;
    // Stream thread, right after the source's stream information was found.
    // Not called when the run was stopped before.
    std::function<void(AVFormatContext* input)> onInputOpened;
    // Stream thread. A recording ended on its own while the run goes on:
    // `error` is the AVERROR of the failed write (AVERROR(ENOSPC) for a full
    // disk), or AVERROR_EOF when recording was on but the input ended before
    // anything was recorded (the empty file is removed). `path` is the file.
    std::function<void(int error, const std::string& path)> onRecordingStopped;
};

class MediaToolRun {
public:
    static constexpr int kAudioThreshold = 16;  // packets before audio decoding resumes
    static constexpr int kVideoThreshold = 50;  // packets before video decoding resumes
    static constexpr std::chrono::milliseconds kAudioStep{50};
    static constexpr std::chrono::milliseconds kVideoStep{40};
    // Before the video queue's first packet: one packet is enough, looked for often.
    static constexpr std::chrono::milliseconds kStartStep{5};
    static constexpr std::chrono::milliseconds kPushStep{40};  // reader wait on a full queue
    // End of input: the run waits until the decoding threads took every
    // queued packet (then they drain their decoders; see DecodingSession).
    static constexpr int kDrainLevel = 0;

    explicit MediaToolRun(MediaToolHooks hooks);
    ~MediaToolRun();
    MediaToolRun(const MediaToolRun&) = delete;
    MediaToolRun& operator=(const MediaToolRun&) = delete;

    // Runs the tool once. `args` is a full argument vector: args[0] is the
    // program name and is ignored, as for a process's main. Only stream copy is
    // supported (see MediaToolArgs.h). Playback never depends on the
    // recording output: when it cannot be created, or the container cannot
    // hold the source's streams (and the fall-back output cannot either), the
    // run plays without one and says why in RecordingProblem(). Returns
    //   -1          options or opening failed: unknown option, missing value,
    //               input cannot be opened;
    //   AVERROR_EOF the input ended, or it dropped (a read error, or no packet
    //               for the stall time-out). A recording gets its trailer at
    //               once; then the run waits until every queue that was fed and
    //               is not ignored holds at most kDrainLevel packets (a seek
    //               meanwhile resumes reading);
    //   0           stopped (StopMediaTool/RequestStop), whatever the input did.
    // The output file is created before the input is opened (a fall-back
    // output only once the input's streams are known) and is removed at the
    // end unless the run recorded.
    int Run(const std::vector<std::string>& args, bool videoEnabled);

    // Consumer side of a queue. Returns the head packet (still queued) or null:
    // null when the run is not running, or when the queue stayed empty after
    // buffering. An empty queue before the end of input buffers: calls
    // onBufferingStarted, then, while fewer than the threshold (16 audio /
    // 50 video; 1 before the video queue's first packet, so a picture
    // comes as soon as it can) packets are queued, the queue is under its byte budget and
    // the run runs, reports the fill percentage every step (50 ms audio /
    // 40 ms video; 5 ms before the first packet). `generation`, when
    // given, receives the packet's seek generation (see QueueGeneration).
    AVPacket* PeekPacket(QueueKind q, int* generation = nullptr);
    // The seek generation of `q`: each applied seek starts a new one. A packet
    // of an older generation was read before the seek and is not to be
    // decoded; the first packet of a newer one means: flush the decoder.
    int QueueGeneration(QueueKind q) const { return Queue(q).Generation(); }
    // Releases the head packet of `q` (only while running).
    void PopPacket(QueueKind q);
    // The engine will not consume `q`: the reader stops feeding it and the end
    // of input does not wait for it. Call from onInputOpened, e.g. when the
    // stream's decoder could not be opened.
    void IgnoreQueue(QueueKind q);

    // Seeks the input to `targetMicroseconds` before the next read and empties
    // both queues, which starts a new generation in each (the decoding threads
    // learn of the seek from the packets' generations; the reader does not
    // wait for them). Also resumes reading when the input had ended.
    void RequestSeek(float targetMicroseconds);
    // Starts or stops passing read packets to the output. Only while running
    // and before the output was finished; returns the resulting value. Each
    // switch-on starts every output stream again at its next key frame.
    // Switched on after the input ended (a file read ahead to its end), the
    // run records what the queues still hold for playing and then finishes
    // the file.
    bool SetRecording(bool on);

    // Asks the run to end and breaks any blocked input call; returns at once.
    void RequestStop();
    // RequestStop, then waits up to 500 ms for the run to finish. Returns 1
    // when it finished, else 0. Do not call it from a thread the run waits
    // for (e.g. while a hook blocks on this thread); use RequestStop there.
    int StopMediaTool();
    // Waits up to `timeout` for Run to return; true when it has.
    bool WaitFinished(std::chrono::milliseconds timeout) const;
    // Writes the trailer when anything was recorded and closes the output;
    // removes the file when nothing was ever recorded. Idempotent, any thread;
    // Run calls it at its end.
    void FinishOutput();

    bool IsRunning() const { return running_.load(); }
    bool IsFinished() const { return finished_.load(); }
    bool InputEnded() const { return inputEnded_.load(); }
    // Why the input could not be opened: the AVERROR of the open, or
    // AVERROR_INVALIDDATA when it opened without any stream; 0 otherwise.
    int OpenError() const { return openError_.load(); }
    // Packets read from the input and queued for playing so far.
    std::int64_t PacketsQueued() const { return packetsQueued_.load(); }
    bool IsRecording() const { return output_.IsRecording(); }
    bool WasRecorded() const { return output_.WasRecorded(); }
    bool StopRequested() const { return stopRequested_.load(); }
    // The recording file being written (created, not yet finished); empty
    // when there is none.
    std::string OutputPath() const { return output_.OpenPath(); }
    // The opened source; owned by the run and valid until the run object dies.
    // Null before the input is open and after a failed open.
    AVFormatContext* Input() const { return inputPtr_.load(); }
    int QueuedPackets(QueueKind q) const { return Queue(q).Count(); }
    // Number of seeks applied so far.
    int SeekCount() const { return seekCount_.load(); }

    // Before Run: the run records from its first packet on, as if recording
    // had been switched on the moment the output started.
    void SetRecordingAtStart(bool on) { recordAtStart_ = on; }
    // Before Run: the output to use instead when the one of the arguments
    // cannot hold the source's streams (all of them, or some of them while
    // the fall-back holds all).
    void SetFallbackOutput(RecordingOutput::Config config) { fallback_ = std::move(config); }
    // Before Run: play without any recording output.
    void DisableOutput() { outputDisabled_ = true; }
    // Why the run has no output; None while it has one.
    OutputProblem RecordingProblem() const { return problem_.load(); }
    // With WriteFailed: the AVERROR of the failed write and the file.
    int RecordingWriteError() const { return output_.WriteError(); }
    std::string RecordingPath() const { return output_.Path(); }
    // No packet for this long, once the input is open, ends the run as a drop.
    // Set before Run. Default 10 s.
    void SetStallTimeout(std::chrono::milliseconds t) { stallTimeout_ = t; }

private:
    static int InterruptCallback(void* opaque);
    bool ShouldInterrupt() const;
    int OpenInput(const MediaToolArgs& args);
    int ReadLoop();
    int DrainAfterEnd();
    void ApplySeek();
    void QueuePacket(const AVPacket& packet);
    int FinishRun(int result);
    // Tells onRecordingStopped (once) when the output ended on its own.
    void CheckRecordingEnded();
    // After the end of input: records the packets still queued for playing.
    void RecordQueuedRest();
    // Maps the input to the output (or the fall-back); false, with
    // problem_ set, when the run goes on without one.
    bool StartOutput(const RecordingOutput::Config& config);
    // Running and not asked to stop.
    bool Active() const { return running_.load() && !stopRequested_.load(); }
    bool Ignored(QueueKind q) const {
        return (q == QueueKind::Audio ? ignoreAudio_ : ignoreVideo_).load();
    }
    static constexpr int kResumeReading = 1;  // DrainAfterEnd: a seek came in
    PacketQueue& Queue(QueueKind q) { return q == QueueKind::Audio ? audio_ : video_; }
    const PacketQueue& Queue(QueueKind q) const { return q == QueueKind::Audio ? audio_ : video_; }

    const MediaToolHooks hooks_;
    std::chrono::milliseconds stallTimeout_{10000};    // written before Run only
    std::optional<RecordingOutput::Config> fallback_;  // written before Run only
    bool outputDisabled_ = false;                      // written before Run only
    std::atomic<OutputProblem> problem_{OutputProblem::None};
    bool videoEnabled_ = true;       // stream thread only
    bool recordAtStart_ = false;     // written before Run only
    bool recordingEndTold_ = false;  // stream thread only: onRecordingStopped was called

    InputFormatPtr input_;  // stream thread; lives as long as the run
    std::atomic<AVFormatContext*> inputPtr_{nullptr};
    RecordingOutput output_;  // own lock; see RecordingOutput.h
    PacketQueue audio_;
    PacketQueue video_;
    std::atomic<bool> ignoreAudio_{false};
    std::atomic<bool> ignoreVideo_{false};

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> inputEnded_{false};
    std::atomic<int> openError_{0};
    std::atomic<std::int64_t> packetsQueued_{0};
    std::atomic<bool> seekRequested_{false};
    std::atomic<float> seekTarget_{0.0f};
    std::atomic<int> seekCount_{0};
    // Steady-clock nanoseconds when the current blocking read began; 0 outside
    // reads. Lets the interrupt callback end a read that delivers nothing.
    std::atomic<long long> readStartedNs_{0};
    mutable std::atomic<bool> stalled_{false};

    mutable std::mutex finishMutex_;
    mutable std::condition_variable finishCv_;
};

}  // namespace tvx
