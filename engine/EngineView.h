// EngineView: the narrow interface through which the playback engine reaches
// the main view (status texts, seek bar, first-picture mark, playback-stopped
// routine, recording names and the playback preferences). The picture path itself goes through
// tvx::Presenter (engine/Presenter.h); one view object usually implements both.
//
// Threading contract
//  - Methods marked [any thread] are called by the engine's stream thread, its
//    decoding threads and the UI thread, possibly at the same time. They must
//    be thread-safe and must never block on the UI thread (the UI thread may be
//    waiting for the very thread that calls them): keep the values under a
//    lock, or queue the UI work (QMetaObject::invokeMethod with
//    Qt::QueuedConnection) and return at once.
//  - The view outlives the engine's use of it: the frame stops the engine
//    before the view goes.
//
// Status activities are the status indicator's numbers (see StatusActivity).
#pragma once

#include <QString>
#include <string>

namespace tvx {

// Activity numbers of the view's status indicator.
enum StatusActivity : int {
    kStatusConnecting = 0,          // "Connecting..."
    kStatusSearching = 1,           // "Searching..."
    kStatusSearchingForStream = 2,  // "Searching for stream..."
    kStatusBusy = 3,                // keeps the given text ("Buffering 40%...")
    kStatusGettingInfo = 4,         // "Getting stream information..."
    kStatusStopping = 5,            // "Stopping..."
    kStatusLoadingData = 6,         // "Loading data..."
    kStatusAll = 7,                 // StopStatus(kStatusAll) clears every activity
    kStatusReconnecting = 8,        // "Reconnecting(%d)..."
};

class EngineView {
public:
    virtual ~EngineView() = default;

    // ---- Called by the engine ------------------------------------------------

    // [any thread] Starts a status activity. An empty text shows the
    // activity's own text; kStatusBusy and kStatusReconnecting come with one.
    virtual void StartStatus(int activity, const QString& text = {}) = 0;
    // [any thread] Stops one activity (kStatusAll: every activity).
    virtual void StopStatus(int activity) = 0;

    // [any thread] Shows or hides the seek bar.
    virtual void ShowSeekBar(bool show) = 0;
    // [any thread] The run's duration in whole seconds and whether the source
    // can be sought (finite duration); the view re-lays out its controls.
    virtual void SetDurationInfo(int seconds, bool seekable) = 0;

    // [any thread] Marks the first picture of the run as pending: the first
    // presented picture (or, for audio-only sources, the view's painting)
    // runs the first-picture tasks.
    virtual void SetFirstPicturePending() = 0;

    // [any thread] The view should repaint soon (state transition).
    virtual void SetRepaintNeeded() = 0;

    // [any thread] A playback run ended (failed, finished, or stopped by the
    // user): the view returns to its stopped look.
    virtual void OnPlaybackStopped() = 0;

    // [any thread] Reports a playback state name to the messaging peer
    // ("BUFFERING" from the engine; "STOPPING" from the playback session).
    virtual void ReportPlaybackState(const std::string& state) = 0;

    // [any thread] The source is audio-only (or video is disabled): lay out
    // for audio and show the audio-only picture.
    virtual void LayoutForAudio() = 0;

    // [any thread] Hardware decoding could not be set up: switch the
    // "use hardware" option mark off (for this and later runs).
    virtual void SetHardwareOptionMark(bool on) = 0;

    // [any thread] Stream facts for the info panel (zero / "N/A" when
    // missing) and whether hardware decoding is active.
    virtual void SetStreamInfo(int width, int height, int videoKbps, int audioKbps,
                               const std::string& videoCodec, const std::string& audioCodec,
                               bool hardware) {
        (void)width, (void)height, (void)videoKbps, (void)audioKbps, (void)videoCodec,
            (void)audioCodec, (void)hardware;
    }

    // [any thread] Recording mark of the view (0 none, 1 or 2 while recording).
    virtual bool IsRecordingMarked() const = 0;
    // [any thread] Clears the recording mark and resets the record button
    // image (a reconnection ends the recording of the dropped run).
    virtual void ClearRecordingMark() = 0;

    // [any thread] Recording was switched on, but the run has no recording
    // output (the record folder cannot be written, or the stream does not
    // fit the record format): `text` says so, e.g. "This stream cannot be
    // recorded as .mp4". Playback goes on and nothing is recorded. Also when
    // a recording ends on its own while playback goes on ("Recording stopped:
    // no space left on <folder>"; the mark is cleared first). Tell the
    // person without blocking (queue any message box).
    virtual void OnRecordingUnavailable(const QString& text) { (void)text; }

    // [any thread] Recording base name (file name without extension). Set by
    // every open path and, on each reconnection, by the engine.
    virtual std::string RecordingBaseName() const = 0;
    virtual void SetRecordingBaseName(const std::string& name) = 0;

    // [any thread] Preferences read at each (re)start of a playback run.
    virtual std::string RecordDirectory() const = 0;          // folder, no trailing '/'
    virtual std::string RecordFormat() const = 0;             // ".mp4", ".mkv", ".flv", ".mpeg"
    virtual bool VideoDisabled() const = 0;                   // the "disable video" preference
    virtual bool HardwareRequested() const { return false; }  // the "use hardware" preference
};

}  // namespace tvx
