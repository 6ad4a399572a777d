// ViewPlayback: the playback side of the main view. CChildView is the
// engine's Presenter and EngineView; its overrides hand the work to this
// object (the functions below carry the same names): the picture path,
// status texts, seek bar, marks, recording names and preferences. It holds
// what the view draws about the playback: the picture, the status indicator,
// the recording clock, the audio disc and the two sliders, with their timers. The Presenter marks
// (paused-or-stopped, first picture, snapshot, picture counts) stay in the view's Presenter base,
// passed in.
//
// CChildView owns one; its painter calls the Paint functions at their places
// in the paint order, its layout calls SetGeometry, and its timer ticks for
// the ids below come to OnTimer.
//
// Threading contract
//  - Presenter hooks run on the video decoding thread: PictureTarget,
//    PictureCanvas and DrawPicture go to the PictureSurface (atomics, try-lock); OnFirstPicture,
//    the position refresh and the buffering text removal are queued to the UI
//    thread.
//  - EngineView methods marked [any thread] run at once when called on the UI
//    thread (the frame's notification handlers) and are queued otherwise,
//    tagged with the run generation: queued work of an earlier run is dropped
//    (every play request, ResetForNewRun, starts a new run).
//  - Everything else, including Paint*, OnTimer and the setters: UI thread.
//    Paint* draw from the state and never change it.
//  - Preference texts are guarded by prefsMutex_; the marks are atomics.
#pragma once

#include <QObject>
#include <QPointF>
#include <QRect>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "engine/EngineView.h"
#include "engine/Presenter.h"
#include "platform/Timers.h"
#include "view/playback/AudioDisc.h"
#include "view/playback/PictureSurface.h"
#include "view/playback/PlaybackSlider.h"
#include "view/playback/RecordingClock.h"
#include "view/playback/RunGeneration.h"
#include "view/playback/StatusIndicator.h"

class QPainter;

namespace tvx {

class VideoEngine;

// What the playback side asks of the view (UI thread; each may be empty).
struct PlaybackHooks {
    // Repaint a rectangle of the view (logical pixels; empty: all of it).
    std::function<void(const QRect&)> repaint;
    // The seek bar or the audio-only look changed: lay out again, repaint.
    std::function<void()> relayout;
    // Playback state names for the messaging peer ("PLAYING", "BUFFERING",
    // "STOPPING").
    std::function<void(const std::string&)> reportState;
    // Further first-picture tasks of the view (viewing report, info panel).
    std::function<void()> firstPicture;
    // A play request: the view's screen mode back to Fit Screen (check mark,
    // button image); the mode reaches the picture through SetGeometry.
    std::function<void()> resetScreenMode;
    // The recording mark was cleared (record button image back).
    std::function<void()> recordingCleared;
    // The audio tick's side-panel auto-hide step.
    std::function<void()> audioTick;
    // The coded-size picture of a catalogue stream for its thumbnail (video
    // decoding thread; copy what is needed before returning).
    std::function<void(const PresentedPicture&)> uploadSnapshot;
    // Every kPositionEveryPictures drawn pictures, after the position
    // refresh: the pointer idle count.
    std::function<void()> pictureTick;
};

// Where the playback's things go (logical pixels), from the view's layout.
struct PlaybackGeometry {
    QRect pictureArea;  // the content area; in full screen the frame rectangle
    qreal devicePixelRatio = 1.0;
    QPoint indicatorCentre;
    QRect clock;
    QPointF discAnchor;
    QRect seekBar;  // empty while hidden
    QRect volume;
    QRect controlBar;                   // repainted by the audio tick (empty while hidden)
    ScreenMode mode = ScreenMode::Fit;  // the view's screen mode
};

class ViewPlayback {
public:
    static constexpr int kSnapshotTimerId = 1068;
    static constexpr int kSnapshotPeriodMs = 300000;
    static constexpr int kPositionEveryPictures = 30;

    // `context` is the view (the UI thread's object the queued work runs on)
    // and `marks` its Presenter side; the view owns this object.
    ViewPlayback(QObject* context, Presenter& marks, PlaybackHooks hooks);
    ~ViewPlayback();
    ViewPlayback(const ViewPlayback&) = delete;
    ViewPlayback& operator=(const ViewPlayback&) = delete;

    // ---- UI thread ----------------------------------------------------------
    // The engine, for positions and buffering counts (null: none).
    void AttachEngine(VideoEngine* engine) { engine_ = engine; }
    void SetGeometry(const PlaybackGeometry& g);
    // Minimised or hidden window.
    void SetOccluded(bool occluded) { surface_.SetOccluded(occluded); }
    // Timer ticks for the ids this object starts (1065, 1067, 1068, 1069);
    // returns false for other ids.
    bool OnTimer(int id);
    bool IsTimerRunning(int id) const { return timers_.IsRunning(id); }

    ScreenMode Mode() const { return surface_.Mode(); }

    // Recording began / ended (the record button).
    void StartRecordingClock();
    void StopRecordingClock();
    // The record button: starts recording (clock from 0, blinking dot), or
    // ends it, which stops the playback (the file is finished and kept).
    // `stopRun` ends a running run and waits for it (PlaybackSession).
    void ToggleRecording(const std::function<void()>& stopRun);

    // The stream code of the catalogue entry playing ("" for links and
    // files): thumbnails only for codes longer than 5 characters.
    void SetStreamCode(const QString& code);
    // The local file playing (its name shows over the audio disc).
    void SetLocalFileName(const QString& name) { disc_.SetFileName(name); }

    bool IsAudioOnly() const { return audioOnly_.load(); }
    bool SeekBarShown() const;
    std::int64_t DurationSeconds() const { return durationSeconds_.load(); }
    // Refreshes the seek bar's value and labels from the engine.
    void RefreshPosition();

    // Pieces, for the painter and for tests.
    const PictureSurface& Surface() const { return surface_; }
    const StatusIndicator& Indicator() const { return indicator_; }
    const RecordingClock& Clock() const { return clock_; }
    const AudioDisc& Disc() const { return disc_; }
    AudioDisc& Disc() { return disc_; }
    PlaybackSlider& SeekBar() { return seek_; }
    PlaybackSlider& Volume() { return volume_; }
    const RunGeneration& Runs() const { return runs_; }
    // An open path begins a new run: work queued by the earlier run's
    // threads is dropped from here on.
    void BeginRun() { runs_.Next(); }

    // ---- Painting (UI thread, in the view's paint order) -------------------
    // Step 4: the picture with its bars; false when there is none to draw
    // (the view draws its background instead; audio-only draws none).
    bool PaintPicture(QPainter& painter) const;
    // Step 9: the disc and the file name, for audio-only sources.
    void PaintDisc(QPainter& painter, const QImage& discImage) const;
    // Step 12: the seek bar (when shown) and the volume slider.
    void PaintSliders(QPainter& painter, const SliderImages& seekImages,
                      const SliderImages& volumeImages) const;
    // The status indicator and the recording clock draw through Indicator()
    // and Clock() at their steps.

    // ---- Preferences (UI thread) -------------------------------------------
    void SetRecordDirectory(const std::string& dir);
    void SetRecordFormat(const std::string& format);
    void SetVideoDisabled(bool on) { videoDisabled_.store(on); }
    void SetHardwareRequested(bool on) { hardwareRequested_.store(on); }

    // ---- Presenter ------------------------------------------------------------
    PixelRect PictureTarget(int codedWidth, int codedHeight);
    // Catalogue streams only keep a thumbnail (codes over 5 characters).
    bool WantsSnapshot() const;
    BgraCanvas PictureCanvas(int width, int height) { return surface_.Canvas(width, height); }

    // ---- EngineView -------------------------------------------------------------
    void StartStatus(int activity, const QString& text = {});
    void StopStatus(int activity);
    void ShowSeekBar(bool show);
    void SetDurationInfo(int seconds, bool seekable);
    void SetFirstPicturePending() { marks_.SetFirstPicturePendingMark(); }
    void SetRepaintNeeded();
    void OnPlaybackStopped();
    void ReportPlaybackState(const std::string& state);
    void LayoutForAudio();
    void SetHardwareOptionMark(bool on) { hardwareRequested_.store(on); }
    bool IsRecordingMarked() const { return clock_.IsRecording(); }
    void ClearRecordingMark();
    std::string RecordingBaseName() const;
    void SetRecordingBaseName(const std::string& name);
    std::string RecordDirectory() const;
    std::string RecordFormat() const;
    bool VideoDisabled() const { return videoDisabled_.load(); }
    bool HardwareRequested() const { return hardwareRequested_.load(); }
    void RefreshRecordingsList() {}
    void ResetForNewRun();
    void ClearPausedOrStopped() { marks_.SetPausedOrStopped(false); }
    void ReleasePicture() { surface_.Release(); }
    void ClearStreamCode() { SetStreamCode({}); }
    void OnFrameClosing();

    // Presenter hooks (video decoding thread).
    bool IsOccluded() const { return surface_.IsOccluded(); }
    void OnFirstPicture(const PresentedPicture& picture);
    bool TakeSnapshot(const PresentedPicture& picture);
    void RemoveBufferingText();
    void DrawPicture(const PresentedPicture& picture);

private:
    template <typename Work>
    void OnUi(Work&& work) {
        PostForRun(context_, runs_, std::forward<Work>(work));
    }
    void Repaint(const QRect& rect) const;
    void FirstPictureTasks();
    void AudioTick();

    QObject* const context_;
    Presenter& marks_;
    PlaybackHooks hooks_;
    RunGeneration runs_;
    TimerTable timers_;
    VideoEngine* engine_ = nullptr;  // UI thread

    PictureSurface surface_;
    StatusIndicator indicator_;  // UI thread
    RecordingClock clock_;       // mark: any thread; the rest UI
    AudioDisc disc_;             // UI thread
    PlaybackSlider seek_{PlaybackSlider::Kind::Seek};
    PlaybackSlider volume_{PlaybackSlider::Kind::Volume};
    PlaybackGeometry geometry_;  // UI thread

    std::atomic<bool> audioOnly_{false};
    std::atomic<bool> seekBarRequested_{false};
    std::atomic<bool> seekable_{false};
    std::atomic<std::int64_t> durationSeconds_{0};
    std::atomic<bool> bufferingShown_{false};
    std::atomic<int> streamCodeLength_{0};
    std::atomic<bool> videoDisabled_{false};
    std::atomic<bool> hardwareRequested_{false};

    mutable std::mutex prefsMutex_;  // guards the three texts below
    std::string recordDirectory_;
    std::string recordFormat_ = ".mp4";
    std::string recordingBaseName_;
};

}  // namespace tvx
