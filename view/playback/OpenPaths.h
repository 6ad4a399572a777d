// OpenPaths: everything the user does to play something ends here. The open
// paths (a link, a catalogue entry, a decrypted entry, a local file, a link
// handed over by another start), the playback buttons of the control bar
// (stop, previous/next, +-10 s), the record button and the recordings list
// commands (play, delete).
//
// An open stops the engine first and waits for it (PlaybackSession: the
// engine's synchronous sends keep being served meanwhile), sets the
// recording base name, then either asks the playback session to play or hands
// the link to the link resolution of the service ("live:" kind 9,
// "decryptUrl=" kind 10) through the service seam.
//
// The playing stream's reports go out through the same seams: the viewing
// report (kind 15) at its first picture to the service seam, the playback
// state names ("CONNECTING", "PLAYING", ...) to the state seam, and its
// thumbnail (kind 28) to the snapshot seam.
//
// Threading: UI thread only, except UploadSnapshot (video decoding thread).
// The engine pointer is not owned (the frame creates the engine after the
// view and destroys it before); the seams are functions the service and
// messaging work set. snapshotMutex_ guards the snapshot seam and the code
// the video thread reads.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Presenter.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"

class CChildView;

namespace tvx {

class VideoEngine;

class OpenPaths {
public:
    // The forward and back buttons move this far.
    static constexpr int kSkipSeconds = 10;
    // List kind of the recent streams (any other value: the channel list).
    static constexpr int kRecentList = 3;

    explicit OpenPaths(CChildView& view) : view_(view) {}

    void AttachEngine(VideoEngine* engine) { engine_ = engine; }
    VideoEngine* Engine() const { return engine_; }
    // Where link resolution requests go (the service client's queue).
    // Without one, "live:" and decrypter links are refused with a box.
    void SetServiceSink(std::function<void(ServiceRequest)> sink) {
        serviceSink_ = std::move(sink);
    }
    bool HasServiceSink() const { return static_cast<bool>(serviceSink_); }
    // The service addresses the requests are built for.
    void SetServiceAddresses(const ServiceAddresses& addresses) { addresses_ = addresses; }
    // Where playback state names go, with the playing stream's code and id
    // (both empty for links and files); the messaging work sends them.
    using StateSink = std::function<void(const std::string& state, const QString& streamCode,
                                         const QString& streamId)>;
    void SetStateSink(StateSink sink) { stateSink_ = std::move(sink); }
    // The thumbnail upload (the service client's UploadSnapshot): stream
    // code, width, height, BGRA pixels, stride. Set on the UI thread; called
    // on the video decoding thread, so it must not wait for the UI thread.
    using SnapshotSink = std::function<bool(const std::string& code, int width, int height,
                                            const std::uint8_t* pixels, int stride)>;
    void SetSnapshotSink(SnapshotSink sink);
    // Called at the start of every open (a new run begins for the view).
    void SetRunStartHook(std::function<void()> hook) { runStart_ = std::move(hook); }

    // ---- The open paths ------------------------------------------------------------
    // A link typed, handed over, dropped or given on the command line.
    // Returns false when the open was abandoned.
    bool OpenLink(const QString& link);
    // Entry `index` of the recent list (list 3) or the channel list.
    bool PlayCatalogueEntry(int index, int list);
    // A stream published encrypted: `sealed` as listed (its link still
    // sealed; it is what the info page, the reports and the lists keep) plays
    // from `url`, its decrypted address, which nothing stores.
    bool PlayDecryptedEntry(const Channel& sealed, const QString& url);
    // A file of the local file system.
    void PlayLocalFile(const QString& path);
    // A local path opens as a file, anything else as a link.
    void OpenDropped(const QString& pathOrLink);
    // Play after the run ended (the file's end, a failure, a stop): the last
    // source opens again, as the open that played it did. False (nothing
    // done) while a run plays or is paused, or when nothing was opened yet.
    bool Replay();

    // ---- Reports of the playing stream ----------------------------------------------
    // A playback state change.
    void ReportState(const std::string& state);
    // The run's first picture (or first audio tick): the viewing report
    // for a catalogue stream.
    void OnFirstPicture();
    // [video decoding thread] The coded-size picture as the playing
    // stream's thumbnail; false when there is no seam or no stream code.
    bool UploadSnapshot(const BgraView& picture);

    // ---- Control bar -------------------------------------------------------------------
    void Stop();
    // Previous (-1) / next (+1): only while live (no seek bar) with two or
    // more channel list entries; wraps at both ends.
    void Step(int delta);
    // Forward (+10) / back (-10): only with the seek bar; no seeking at all
    // while the duration is 0 s.
    void Skip(int seconds);
    // The speaker button: mutes or unmutes the sound output and shows the
    // speaker's "off" images while muted.
    void ToggleMute();
    // What the speaker button switches; returns the new mute state. The
    // default switches the player's own output (PlayerVolume).
    void SetMuteSwitch(std::function<bool()> toggle) { muteSwitch_ = std::move(toggle); }
    // The record button: starts the recording (clock from 0) or ends it,
    // which also ends playback and keeps the file.
    void ToggleRecording();

    // ---- Recordings list commands ----------------------------------------------------
    // 32900: plays the recording (the list's panel comes back after the stop).
    void PlayRecording(const QString& path);
    // 32901: deletes it; refused with "File in use !" while the engine writes
    // into it or plays it, or when it cannot be removed. True when the file
    // is gone.
    bool DeleteRecording(const QString& path);

    // ---- What the open paths keep ---------------------------------------------------
    void SetChannels(std::vector<Channel> channels, int selected);
    const std::vector<Channel>& Channels() const { return channels_; }
    int CurrentIndex() const { return current_; }
    const QString& StreamCode() const { return streamCode_; }
    const QString& StreamId() const { return streamId_; }
    const QString& StreamName() const { return streamName_; }
    const std::string& SourceAddress() const { return sourceAddress_; }
    const QString& LocalFileTitle() const { return localFileTitle_; }
    bool PlayingFromRecordings() const { return fromRecordings_; }

private:
    bool StopAndWait();
    void Dispatch(const QString& address);
    void ClearRecording();
    void MarkStopped();
    void BeginRun();
    void SetStreamCode(const QString& code);

    CChildView& view_;
    VideoEngine* engine_ = nullptr;
    std::function<void(ServiceRequest)> serviceSink_;
    ServiceAddresses addresses_;
    StateSink stateSink_;
    std::mutex snapshotMutex_;
    SnapshotSink snapshotSink_;  // guarded by snapshotMutex_
    std::string snapshotCode_;   // guarded by snapshotMutex_
    std::function<void()> runStart_;
    std::function<bool()> muteSwitch_;

    std::vector<Channel> channels_;
    int current_ = -1;
    QString streamCode_;
    QString streamId_;
    QString streamName_;
    std::string sourceAddress_;
    QString localFileTitle_;
    bool fromRecordings_ = false;
};

}  // namespace tvx
