/*
 * Connects the playback engine's calls to the view's on-screen parts: the picture surface, the
 * status indicator, the recording clock, the seek and volume sliders, and the audio disc. The
 * Presenter and EngineView entry points store atomic flags at once and defer changes to these
 * parts through OnUi. The UI-thread methods change the parts directly and ask the owner for
 * repaints through hooks_. One timer set drives the indicator animation, the recording clock, the
 * snapshot request and the disc animation, and every tick is dispatched by OnTimer. ResetForNewRun
 * starts a new run and clears all per-run state.
 */
#include "view/playback/ViewPlayback.h"

#include <QFileInfo>
#include <QPainter>

#include "engine/VideoEngine.h"
#include "platform/Messages.h"

namespace tvx {

// Every timer tick is routed to OnTimer, and every repaint the surface asks for is routed through
// Repaint to hooks_.repaint.
ViewPlayback::ViewPlayback(QObject* context, Presenter& marks, PlaybackHooks hooks)
    : context_(context),
      marks_(marks),
      hooks_(std::move(hooks)),
      timers_([this](int id) { OnTimer(id); }),
      surface_(context, [this](const QRect& r) { Repaint(r); }) {}

ViewPlayback::~ViewPlayback() = default;

// ---- UI thread ------------------------------------------------------------------

void ViewPlayback::SetGeometry(const PlaybackGeometry& g) {
    // geometry_ has to be stored first, because the later repaint rectangles for the clock, seek
    // bar and disc read from it.
    geometry_ = g;
    surface_.SetArea(g.pictureArea, g.devicePixelRatio);
    surface_.SetMode(g.mode);
    indicator_.SetCentre(g.indicatorCentre);
    seek_.SetRect(g.seekBar);
    volume_.SetRect(g.volume);
}

bool ViewPlayback::OnTimer(int id) {
    switch (id) {
        case StatusIndicator::kTimerId:
            // The repaint still happens on the last tick, so that the box Paint no longer draws is
            // cleared from the screen.
            if (!indicator_.Tick()) timers_.Stop(id);
            Repaint(indicator_.Rect());
            return true;
        case RecordingClock::kTimerId:
            if (!clock_.Tick()) timers_.Stop(id);
            // The rectangle is widened 25 px to the left to cover the red dot and its backing.
            Repaint(geometry_.clock.adjusted(-25, 0, 0, 0));
            return true;
        case kSnapshotTimerId:
            // Only the thumbnail mark: the recording clock has its own timer.
            marks_.RequestSnapshot();
            return true;
        case AudioDisc::kTimerId:
            AudioTick();
            return true;
        default:
            // False lets the caller handle timer ids that are not listed here.
            return false;
    }
}

void ViewPlayback::StartRecordingClock() {
    clock_.Start();
    timers_.Start(RecordingClock::kTimerId, RecordingClock::kTimerPeriodMs);
    Repaint(geometry_.clock.adjusted(-25, 0, 0, 0));
}

void ViewPlayback::StopRecordingClock() {
    clock_.Clear();
    timers_.Stop(RecordingClock::kTimerId);
    Repaint(geometry_.clock.adjusted(-25, 0, 0, 0));
}

void ViewPlayback::ToggleRecording(const std::function<void()>& stopRun) {
    if (!engine_) return;
    // Starting toggles the engine and then starts the clock. Stopping clears the clock, notifies
    // the owner and, if the engine is not idle, calls stopRun when one is given.
    if (!engine_->IsRecording()) {
        engine_->ToggleRecording();
        StartRecordingClock();
    } else {
        StopRecordingClock();
        if (hooks_.recordingCleared) hooks_.recordingCleared();
        if (engine_->State() != kEngineIdle && stopRun) stopRun();
    }
    if (hooks_.relayout) hooks_.relayout();
}

void ViewPlayback::SetStreamCode(const QString& code) {
    // Only the code's length is kept. WantsSnapshot checks it against 5.
    streamCodeLength_.store(static_cast<int>(code.size()));
}

bool ViewPlayback::SeekBarShown() const {
    // A source under one whole second shows none: its value would divide by
    // a zero duration.
    return seekBarRequested_.load() && durationSeconds_.load() > 0;
}

void ViewPlayback::RefreshPosition() {
    if (!engine_) return;
    const std::int64_t duration = engine_->Duration();
    const double position = engine_->CurrentPosition();
    // While the knob is held, the value and the labels are not overwritten, so the knob stays
    // where the user drags it.
    if (!seek_.IsHeld()) {
        // A duration of 0 or less gives no value, and the old value stays.
        if (const auto value = PlaybackSlider::SeekValue(position, duration))
            seek_.SetValue(*value);
        seek_.SetTimes(static_cast<std::int64_t>(position), duration);
    }
    // The margins cover the track's drawn extension past each end and the labels hanging below the
    // bar.
    if (SeekBarShown()) Repaint(geometry_.seekBar.adjusted(-10, -2, 10, 12));
}

// ---- Painting ---------------------------------------------------------------------

bool ViewPlayback::PaintPicture(QPainter& painter) const {
    // Returns false when nothing was drawn: the source is audio-only, or no picture has arrived
    // yet.
    if (audioOnly_.load() || !surface_.HasPicture()) return false;
    surface_.Paint(painter);
    return true;
}

void ViewPlayback::PaintDisc(QPainter& painter, const QImage& discImage) const {
    if (!audioOnly_.load()) return;
    disc_.Paint(painter, geometry_.discAnchor, discImage);
}

void ViewPlayback::PaintSliders(QPainter& painter, const SliderImages& seekImages,
                                const SliderImages& volumeImages) const {
    // The volume slider is painted whenever it has a rectangle. The seek bar also needs
    // SeekBarShown.
    if (SeekBarShown() && !geometry_.seekBar.isEmpty()) seek_.Paint(painter, seekImages);
    if (!geometry_.volume.isEmpty()) volume_.Paint(painter, volumeImages);
}

// ---- Preferences ------------------------------------------------------------------

void ViewPlayback::SetRecordDirectory(const std::string& dir) {
    // Every preference is read and written under prefsMutex_, and each getter returns a copy, so a
    // reader never sees a string in the middle of an assignment.
    std::lock_guard lock(prefsMutex_);
    recordDirectory_ = dir;
}

void ViewPlayback::SetRecordFormat(const std::string& format) {
    std::lock_guard lock(prefsMutex_);
    recordFormat_ = format;
}

std::string ViewPlayback::RecordDirectory() const {
    std::lock_guard lock(prefsMutex_);
    return recordDirectory_;
}

std::string ViewPlayback::RecordFormat() const {
    std::lock_guard lock(prefsMutex_);
    return recordFormat_;
}

std::string ViewPlayback::RecordingBaseName() const {
    std::lock_guard lock(prefsMutex_);
    return recordingBaseName_;
}

void ViewPlayback::SetRecordingBaseName(const std::string& name) {
    std::lock_guard lock(prefsMutex_);
    recordingBaseName_ = name;
}

// ---- Presenter ----------------------------------------------------------------------

PixelRect ViewPlayback::PictureTarget(int codedWidth, int codedHeight) {
    // An audio-only source gets an empty target.
    if (audioOnly_.load()) return {};
    return surface_.TargetFor(codedWidth, codedHeight);
}

void ViewPlayback::OnFirstPicture(const PresentedPicture&) {
    OnUi([this] { FirstPictureTasks(); });
}

bool ViewPlayback::WantsSnapshot() const {
    // Both conditions are needed: a stream code longer than five characters and an upload hook.
    return streamCodeLength_.load() > 5 && hooks_.uploadSnapshot;
}

bool ViewPlayback::TakeSnapshot(const PresentedPicture& picture) {
    // Catalogue streams only; the request is consumed either way.
    if (!WantsSnapshot()) return false;
    hooks_.uploadSnapshot(picture);
    return true;
}

void ViewPlayback::RemoveBufferingText() {
    // exchange makes sure only one call stops the busy status, however many calls arrive.
    if (bufferingShown_.exchange(false)) StopStatus(kStatusBusy);
}

void ViewPlayback::DrawPicture(const PresentedPicture& picture) {
    surface_.Draw(picture);
    // The position and pictureTick refresh only when the count is a multiple of
    // kPositionEveryPictures, not on every picture.
    if (marks_.PictureCount() % kPositionEveryPictures == 0)
        OnUi([this] {
            RefreshPosition();
            if (hooks_.pictureTick) hooks_.pictureTick();
        });
}

// ---- EngineView ---------------------------------------------------------------------

void ViewPlayback::StartStatus(int activity, const QString& text) {
    // The flag is set before the queued start runs, so a RemoveBufferingText arriving in between
    // still stops it.
    if (activity == kStatusBusy) bufferingShown_.store(true);
    OnUi([this, activity, text] {
        if (indicator_.Start(activity, text)) {
            timers_.Start(StatusIndicator::kTimerId, StatusIndicator::kTimerPeriodMs);
        }
        Repaint(indicator_.Rect());
    });
}

void ViewPlayback::StopStatus(int activity) {
    OnUi([this, activity] {
        indicator_.Stop(activity);
        Repaint(indicator_.Rect());
    });
}

void ViewPlayback::ShowSeekBar(bool show) {
    seekBarRequested_.store(show);
    OnUi([this] {
        if (hooks_.relayout) hooks_.relayout();
    });
}

void ViewPlayback::SetDurationInfo(int seconds, bool seekable) {
    // Negative durations are stored as 0, which keeps SeekBarShown false.
    durationSeconds_.store(seconds > 0 ? seconds : 0);
    seekable_.store(seekable);
    // A finite source shows the seek bar (from a whole second on).
    seekBarRequested_.store(seekable);
    OnUi([this] {
        // The labels show position 0 against the new duration until RefreshPosition runs.
        seek_.SetTimes(0, durationSeconds_.load());
        if (hooks_.relayout) hooks_.relayout();
    });
}

void ViewPlayback::SetRepaintNeeded() {
    OnUi([this] { Repaint(QRect()); });
}

void ViewPlayback::OnPlaybackStopped() {
    OnUi([this] {
        // This clears every indicator activity, the per-run flags, and the disc and snapshot
        // timers, and releases the surface. The recording clock is left running.
        indicator_.Stop(kStatusAll);
        bufferingShown_.store(false);
        audioOnly_.store(false);
        seekBarRequested_.store(false);
        timers_.Stop(AudioDisc::kTimerId);
        timers_.Stop(kSnapshotTimerId);
        surface_.Release();
        if (hooks_.relayout) hooks_.relayout();
        Repaint(QRect());
    });
}

void ViewPlayback::ReportPlaybackState(const std::string& state) {
    OnUi([this, state] {
        if (hooks_.reportState) hooks_.reportState(state);
    });
}

void ViewPlayback::LayoutForAudio() {
    // The flag is set before queuing, so PictureTarget returns an empty target from this moment
    // on.
    audioOnly_.store(true);
    OnUi([this] {
        surface_.Release();
        // A local file shows its name over the disc.
        if (engine_ && disc_.FileName().isEmpty()) {
            const QString source = QString::fromStdString(engine_->SourceUrl());
            if (!source.contains(QStringLiteral("://")))
                disc_.SetFileName(QFileInfo(source).fileName());
        }
        timers_.Start(AudioDisc::kTimerId, AudioDisc::kTimerPeriodMs);
        if (hooks_.relayout) hooks_.relayout();
        Repaint(QRect());
    });
}

void ViewPlayback::ClearRecordingMark() {
    // The mark is cleared at once, so any clock tick before the queued stop returns false.
    clock_.Clear();
    OnUi([this] {
        timers_.Stop(RecordingClock::kTimerId);
        if (hooks_.recordingCleared) hooks_.recordingCleared();
        Repaint(geometry_.clock.adjusted(-25, 0, 0, 0));
    });
}

void ViewPlayback::ResetForNewRun() {
    runs_.Next();  // queued work of the previous run is dropped from here on
    surface_.SetMode(ScreenMode::Fit);
    // The stored geometry is set to Fit together with the surface, so both stay in agreement.
    geometry_.mode = ScreenMode::Fit;
    if (hooks_.resetScreenMode) hooks_.resetScreenMode();
    audioOnly_.store(false);
    bufferingShown_.store(false);
    durationSeconds_.store(0);
    seekable_.store(false);
    timers_.Stop(AudioDisc::kTimerId);
    disc_.SetFileName({});
    seek_.SetValue(0);
    seek_.SetTimes(0, 0);
    // The picture count restarts, so the position refresh in DrawPicture counts from the new run's
    // first picture.
    marks_.ResetPictureCount();
}

void ViewPlayback::OnFrameClosing() {
    // All four timers this class uses are stopped.
    for (int id : {StatusIndicator::kTimerId, RecordingClock::kTimerId, kSnapshotTimerId,
                   AudioDisc::kTimerId}) {
        timers_.Stop(id);
    }
}

// ---- Helpers ------------------------------------------------------------------------

void ViewPlayback::Repaint(const QRect& rect) const {
    if (hooks_.repaint) hooks_.repaint(rect);
}

void ViewPlayback::FirstPictureTasks() {
    // Snapshot requests begin only with the first picture.
    timers_.Start(kSnapshotTimerId, kSnapshotPeriodMs);
    indicator_.Stop(kStatusAll);
    bufferingShown_.store(false);
    if (hooks_.reportState) hooks_.reportState("PLAYING");
    RefreshPosition();
    if (hooks_.firstPicture) hooks_.firstPicture();
    if (hooks_.relayout) hooks_.relayout();
    Repaint(QRect());
}

void ViewPlayback::AudioTick() {
    if (!audioOnly_.load()) {
        timers_.Stop(AudioDisc::kTimerId);
        return;
    }
    // For an audio-only source the first-picture work runs here, once a pending first-picture mark
    // is taken.
    if (marks_.TakeFirstPicturePending()) FirstPictureTasks();  // no snapshot without a picture
    if (engine_) {
        std::atomic<int>& count = engine_->BufferingStatusCount();
        // Each tick with buffering above 99% hides the busy status and takes one off the count, so
        // a count of 2 needs two such ticks.
        if (count.load() > 0 && engine_->BufferingPercent() > 99) {
            indicator_.Stop(kStatusBusy);
            bufferingShown_.store(false);
            count.fetch_sub(1);
        }
    }
    RefreshPosition();
    if (hooks_.audioTick) hooks_.audioTick();
    disc_.Tick();
    // The repaint rectangle joins the disc square, the file name area and, when laid out, the
    // control bar, which holds the sliders refreshed above.
    QRect dirty = AudioDisc::Square(geometry_.discAnchor).toAlignedRect();
    dirty |= disc_.NameRect(geometry_.discAnchor).toAlignedRect();
    if (!geometry_.controlBar.isEmpty()) dirty |= geometry_.controlBar;
    Repaint(dirty);
}

}  // namespace tvx
