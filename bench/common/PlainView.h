// PlainView: the plain window content used until the full main view exists.
// It shows the picture in fit mode on black, a line of status text while
// nothing plays, and sends space (pause) and Escape (stop) to the frame.
//
// It is both the engine's Presenter (the picture path) and its EngineView
// (status texts, marks, preferences).
//
// Threading contract
//  - The widget itself (construction, events, the setters of the preferences)
//    belongs to the UI thread.
//  - Presenter hooks run on the video decoding thread: the picture arrives
//    already converted and scaled to its rectangle, straight into the back
//    image the view lends (PictureCanvas; video thread only; copied there
//    when it came in another buffer); DrawPicture swaps it with the front image
//    under frameMutex_ when the UI thread is not painting (try_lock: a picture
//    met by a paint in progress is skipped, never waited for) and queues a
//    repaint. paintEvent draws the front image 1:1 (no scaling).
//  - EngineView methods marked [any thread] keep their values under
//    stateMutex_ or in atomics and queue UI work; they never block on the UI.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <set>
#include <string>

#include "engine/EngineView.h"
#include "engine/Presenter.h"

namespace tvx {
class MessageTarget;
}

class PlainView : public QWidget, public tvx::Presenter, public tvx::EngineView {
    Q_OBJECT
public:
    // `frame` receives WM_FRAME_PAUSE and WM_FRAME_STOP; it must outlive the
    // view (may be null: keys then do nothing).
    explicit PlainView(tvx::MessageTarget* frame, QWidget* parent = nullptr);
    ~PlainView() override;

    // Preferences handed to the engine at each start (UI thread).
    void SetRecordDirectory(const std::string& dir);
    void SetRecordFormat(const std::string& format);
    void SetVideoDisabled(bool on) { videoDisabled_.store(on); }
    void SetHardwareRequested(bool on) { hardwareRequested_.store(on); }
    bool HardwareOptionMark() const { return hardwareRequested_.load(); }

    // Pictures drawn so far (diagnostics, tests).
    std::int64_t PicturesDrawn() const { return picturesDrawn_.load(); }
    // The status line shown while no picture is (empty when none).
    QString StatusText() const;

    // ---- tvx::Presenter ------------------------------------------------------
    tvx::PixelRect PictureTarget(int codedWidth, int codedHeight) override;
    // No thumbnails here: snapshot requests are consumed without a coded copy.
    bool WantsSnapshot() const override { return false; }
    tvx::BgraCanvas PictureCanvas(int width, int height) override;

    // ---- tvx::EngineView -----------------------------------------------------
    void StartStatus(int activity, const QString& text = {}) override;
    void StopStatus(int activity) override;
    void ShowSeekBar(bool show) override;
    void SetDurationInfo(int seconds, bool seekable) override;
    void SetFirstPicturePending() override;
    void SetRepaintNeeded() override;
    void OnPlaybackStopped() override;
    void ReportPlaybackState(const std::string& state) override;
    void LayoutForAudio() override;
    void SetHardwareOptionMark(bool on) override;
    bool IsRecordingMarked() const override { return recordingMarked_.load(); }
    void ClearRecordingMark() override { recordingMarked_.store(false); }
    std::string RecordingBaseName() const override;
    void SetRecordingBaseName(const std::string& name) override;
    std::string RecordDirectory() const override;
    std::string RecordFormat() const override;
    bool VideoDisabled() const override { return videoDisabled_.load(); }
    bool HardwareRequested() const override { return hardwareRequested_.load(); }
    void RefreshRecordingsList() {}
    void ResetForNewRun();
    void ClearPausedOrStopped();
    void ReleasePicture();

protected:
    // Presenter hooks (video decoding thread).
    bool IsOccluded() const override { return occluded_.load(); }
    void OnFirstPicture(const tvx::PresentedPicture& picture) override;
    bool TakeSnapshot(const tvx::PresentedPicture&) override { return true; }
    void RemoveBufferingText() override;
    void DrawPicture(const tvx::PresentedPicture& picture) override;

    // QWidget (UI thread).
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void QueueRepaint();
    void UpdateArea();

    tvx::MessageTarget* const frame_;

    // Video area in device pixels (read by the video thread).
    std::atomic<int> areaWidth_{0};
    std::atomic<int> areaHeight_{0};
    std::atomic<double> pixelRatio_{1.0};
    std::atomic<bool> occluded_{true};
    std::atomic<bool> repaintQueued_{false};
    std::atomic<std::int64_t> picturesDrawn_{0};

    // Video thread only.
    QImage back_;
    tvx::PixelRect backRect_;

    std::mutex frameMutex_;  // guards front_, frontRect_, hasPicture_
    QImage front_;
    tvx::PixelRect frontRect_;
    bool hasPicture_ = false;

    mutable std::mutex stateMutex_;  // guards the fields below
    std::set<int> activities_;
    QString busyText_;
    QString reconnectText_;
    bool audioOnly_ = false;
    std::string recordingBaseName_;
    std::string recordDirectory_;
    std::string recordFormat_ = ".mp4";

    std::atomic<bool> videoDisabled_{false};
    std::atomic<bool> hardwareRequested_{false};
    std::atomic<bool> recordingMarked_{false};
};
