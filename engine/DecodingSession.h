// DecodingSession: the decoders, the sound device and the two decoding
// threads of one media tool run (one attempt of a playback run).
//
//   auto s = std::make_shared<DecodingSession>(tool, context);
//   s->Open(input, videoEnabled, hwRequested);   // in the input-opened hook
//   s->StartThreads();
//   ...
//   s->Shutdown(1000ms);   // teardown: threads, decoders, sound device
//
// Sound and picture start together (StartGate): the first sound waits for
// the first picture, the first picture for the sound, each at most 1 s.
// VideoDecodingThread: peek a video packet, decode (frame threads for the
// picture size and rate, DecoderThreads; or VAAPI), convert once straight to
// the presenter's picture rectangle, pace against the audio clock and present
// (PictureDelivery). 11 packets in a row without a picture set the
// presenter's paint-itself mark.
// AudioDecodingThread: peek an audio packet, decode, resample to s16 stereo
// 44,100 Hz and write into the AudioOutput ring; silence while paused.
// Both take their packets through FeedDecoder: packets read before a seek are
// dropped, the decoder is flushed once per seek, and at the end of the input
// the decoder gives out what it still holds.
//
// Threading contract
//  - Open and StartThreads: the stream thread (inside the input-opened hook),
//    once, in that order.
//  - Shutdown, JoinIfDone, JoinBlocking: whoever tears the attempt down (the
//    stream thread or the UI thread). Shutdown is idempotent; the waits
//    handle synchronous sends (tvx::WaitUntil), so a decoding thread blocked
//    in a notification never deadlocks the waiter.
//  - The position fields and the stream facts are atomics (or fixed after
//    Open) and may be read from any thread.
//  - The session's owner keeps it alive until its threads have been joined;
//    a thread that outlives Shutdown's wait only touches this session, its
//    media tool run, the presenter and the view.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "engine/StartGate.h"
#include "engine/mediatool/FfmpegHandles.h"

namespace tvx {

class AudioOutput;
class EngineView;
class HwDecoder;
class MediaToolRun;
class Presenter;
enum class QueueKind;

// What the decoding threads need from the engine; the referenced objects
// outlive every session (the engine joins all threads before it goes).
struct SessionContext {
    Presenter* presenter = nullptr;  // may be null: pictures are decoded, not shown
    EngineView* view = nullptr;      // may be null
    const std::atomic<bool>* paused = nullptr;
    std::atomic<int>* bufferingPercent = nullptr;
    // Video thread, after each presented picture.
    std::function<void()> onPicturePresented;
    // Once, on the decoding thread that gets the first packet: the media
    // tool is running now (switches made before it ran can be applied).
    std::function<void()> onToolRunning;
};

// The packet intake of one decoding thread: its queue, the stream its
// decoder takes and the seek generation of the packets the decoder holds.
struct PacketIntake {
    QueueKind kind;
    int streamIndex = -1;
    AVCodecContext* codec = nullptr;
    int generation = 0;
    bool ended = false;  // the decoder was told the input ended (until a flush)
};

// What one FeedDecoder call did.
struct FedPacket {
    enum Kind { Nothing, Sent, Skipped, Ended } kind = Nothing;
    int result = -1;                      // avcodec_send_packet's result (Sent, Ended)
    std::int64_t stamp = AV_NOPTS_VALUE;  // the packet's dts, else its pts
    bool flushed = false;                 // the decoder was flushed for a seek
};

// Takes the head packet of the intake's queue and hands it to the decoder.
// A packet read before the latest seek (also a head borrowed before the
// queue was cleared) is popped unseen: Skipped. The first packet of a newer
// generation flushes the decoder once before it is sent. A packet of another
// stream is popped with result -1. Once the input has ended and the queue
// is empty, the decoder is told so (an empty packet), once: Ended, after
// which it gives out the pictures or sound it still holds and then
// AVERROR_EOF. Nothing when the queue gave no packet. `onTaken` sees every
// packet that is about to be sent. Runs on the queue's consumer thread.
FedPacket FeedDecoder(MediaToolRun& tool, PacketIntake& intake,
                      const std::function<void(const AVPacket&)>& onTaken = {});
// A seek came in after the packets the decoder holds were read: what it
// still returns is not to be shown or heard.
bool Overtaken(const MediaToolRun& tool, const PacketIntake& intake);

class DecodingSession {
public:
    DecodingSession(std::shared_ptr<MediaToolRun> tool, SessionContext context);
    ~DecodingSession();  // JoinBlocking, then frees everything
    DecodingSession(const DecodingSession&) = delete;
    DecodingSession& operator=(const DecodingSession&) = delete;

    struct OpenResult {
        bool audio = false;      // an audio decoder runs
        bool video = false;      // a video decoder runs
        bool audioOnly = false;  // no video decoder, or an audio-only format name
        bool hwFailed = false;   // hardware decoding was asked for and not set up
        bool hwActive = false;
    };
    // Chooses the first video stream (only when videoEnabled) and the first
    // audio stream, opens their decoders and, with audio, the sound device.
    // Queues of streams without a decoder are ignored by the media tool.
    OpenResult Open(AVFormatContext* input, bool videoEnabled, bool hwRequested);
    void StartThreads();

    // Asks the threads to end and waits up to `wait` for each; then closes
    // the decoders and the sound device. Returns true when both threads
    // ended (a late thread keeps the decoders until JoinIfDone/JoinBlocking).
    bool Shutdown(std::chrono::milliseconds wait);
    // Joins threads that have ended and frees what they used; true when no
    // thread is left.
    bool JoinIfDone();
    // Waits (handling synchronous sends) until every thread has ended.
    void JoinBlocking();
    bool Stopping() const { return stop_.load(); }

    // ---- Position and stream facts -----------------------------------------
    bool HasAudio() const { return audioIndex_ >= 0; }
    bool HasVideo() const { return videoIndex_ >= 0; }
    std::int64_t DurationUs() const { return durationUs_; }
    bool HasFiniteDuration() const;
    double StartOffset() const { return startOffset_.load(); }
    // The start offset, fixed at the source's start time when no packet was
    // decoded yet.
    double EnsureStartOffset();
    double Position() const;  // seconds, from the last decoded stamps
    std::int64_t LastAudioStamp() const { return lastAudioStamp_.load(); }
    std::int64_t LastVideoStamp() const { return lastVideoStamp_.load(); }
    double FrameRate() const { return frameRate_; }
    int VideoWidth() const { return videoWidth_; }
    int VideoHeight() const { return videoHeight_; }
    int VideoBitRate() const { return videoBitRate_; }
    int AudioBitRate() const { return audioBitRate_; }
    const std::string& VideoCodecName() const { return videoCodecName_; }
    const std::string& AudioCodecName() const { return audioCodecName_; }
    std::int64_t PicturesPresented() const { return picturesPresented_.load(); }
    std::int64_t AudioBytesWritten() const { return audioBytesWritten_.load(); }

    // Buffering hooks: 8,192 bytes of silence to the sound device, if any.
    void WriteSilence();
    // End of a file: waits (at most `limit`, and only while `keepWaiting`
    // holds) until the sound already written has been played, so that the
    // end of the file is heard before the device closes. Stream thread.
    // Both end waits hold while the run is paused: time spent paused does
    // not count against `limit`, and a run paused at its end stays (its
    // state, its position) until it is resumed or stopped.
    void WaitForSoundToPlayOut(std::chrono::milliseconds limit,
                               const std::function<bool()>& keepWaiting);
    // End of a file: waits (at most `limit`, and only while `keepWaiting`
    // holds) until each decoding thread has taken every queued packet and
    // handed out what its decoder still held (the file's last pictures are
    // presented). Stream thread.
    void WaitForDecodersToDrain(std::chrono::milliseconds limit,
                                const std::function<bool()>& keepWaiting);

private:
    void VideoThreadMain();
    void AudioThreadMain();
    void CloseDecoders();  // after both threads ended
    bool Paused() const;
    // The end waits: until `done` holds while not paused, at most `limit` of
    // time not paused, only while `keepWaiting` holds and the session runs.
    void WaitAtTheEnd(std::chrono::milliseconds limit, const std::function<bool()>& keepWaiting,
                      const std::function<bool()>& done);
    void SetStartOffset(const AVPacket* packet, double timeBase);
    void NoteFirstPacket();

    const std::shared_ptr<MediaToolRun> tool_;
    const SessionContext context_;

    // Fixed after Open.
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    double videoTimeBase_ = 0.0;
    double audioTimeBase_ = 0.0;
    double frameRate_ = 0.0;
    std::int64_t durationUs_ = 0;
    double startTimeSeconds_ = 0.0;  // the input's start time (0 when unknown)
    int videoWidth_ = 0, videoHeight_ = 0, videoBitRate_ = 0, audioBitRate_ = 0;
    std::string videoCodecName_ = "N/A";
    std::string audioCodecName_ = "N/A";
    bool audioOnlySource_ = false;

    // Owned; used by the decoding threads, freed after they ended.
    CodecContextPtr videoCodec_;
    CodecContextPtr audioCodec_;
    std::unique_ptr<HwDecoder> hw_;
    std::unique_ptr<AudioOutput> audioOut_;
    // Sound waits for the first picture; made by StartThreads.
    std::unique_ptr<StartGate> gate_;

    std::atomic<bool> stop_{false};
    std::atomic<double> startOffset_{-1.0};
    std::atomic<std::int64_t> lastAudioStamp_{0};
    std::atomic<std::int64_t> lastVideoStamp_{0};
    std::atomic<std::int64_t> picturesPresented_{0};
    std::atomic<std::int64_t> audioBytesWritten_{0};
    std::atomic<bool> sawPacket_{false};
    // Set by a decoding thread once its decoder gave out everything after the
    // end of input; cleared when it takes a packet again (a seek).
    std::atomic<bool> videoDrained_{false};
    std::atomic<bool> audioDrained_{false};

    std::mutex threadMutex_;  // guards the thread handles, their done flags and closed_
    std::thread videoThread_;
    std::thread audioThread_;
    std::atomic<bool> videoDone_{true};
    std::atomic<bool> audioDone_{true};
    bool closed_ = false;
    std::mutex startOffsetMutex_;  // first-packet race between the two threads
};

}  // namespace tvx
