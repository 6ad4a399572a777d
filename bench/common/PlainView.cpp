/*
 * Shows decoded pictures from the video thread in fit mode on black, with a status line whenever
 * no picture is on screen. The video thread converts into the back image lent by PictureCanvas, or
 * DrawPicture copies the picture into it. DrawPicture then swaps back and front under frameMutex_
 * and queues one repaint. The UI thread's paintEvent draws the front image 1:1 with black bars
 * around it. Status activities and preferences live under stateMutex_, while the area size, pixel
 * ratio, occlusion and counters are atomics the video thread reads without locking.
 */
#include "bench/common/PlainView.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QWindow>
#include <cstring>

#include "engine/video/VideoConverter.h"
#include "platform/Messages.h"
#include "view/playback/PictureSurface.h"

namespace {

// An unknown activity maps to an empty text, and StatusText skips any activity whose text is
// empty.
QString ActivityText(int activity) {
    switch (activity) {
        case tvx::kStatusConnecting:
            return QStringLiteral("Connecting...");
        case tvx::kStatusSearching:
            return QStringLiteral("Searching...");
        case tvx::kStatusSearchingForStream:
            return QStringLiteral("Searching for stream...");
        case tvx::kStatusGettingInfo:
            return QStringLiteral("Getting stream information...");
        case tvx::kStatusStopping:
            return QStringLiteral("Stopping...");
        case tvx::kStatusLoadingData:
            return QStringLiteral("Loading data...");
        default:
            return {};
    }
}

// Copies a picture of the back image's size into it.
void CopyPicture(const tvx::BgraView& src, QImage& dst) {
    // BGRA uses 4 bytes per pixel: a 1280-wide picture has 5120-byte rows. When both strides are
    // also 5120, the whole picture moves in one memcpy of 5120 * height bytes.
    const int rowBytes = src.width * 4;
    const int dstStride = static_cast<int>(dst.bytesPerLine());
    uchar* bits = dst.bits();
    if (src.stride == rowBytes && dstStride == rowBytes) {
        std::memcpy(bits, src.pixels, static_cast<std::size_t>(rowBytes) * src.height);
        return;
    }
    // When the strides differ, only rowBytes are copied per row, so the padding on either side is
    // left untouched. The caller has already sized dst to src's width and height.
    for (int y = 0; y < src.height; ++y) {
        std::memcpy(bits + static_cast<std::size_t>(y) * dstStride,
                    src.pixels + static_cast<std::size_t>(y) * src.stride, rowBytes);
    }
}

}  // namespace

PlainView::PlainView(tvx::MessageTarget* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    // Strong focus lets the widget receive the space and Escape keys that keyPressEvent forwards
    // to the frame.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(160, 90);
    // The video thread can now read an area size before the first resize event arrives.
    UpdateArea();
}

PlainView::~PlainView() = default;

// ---- Preferences -------------------------------------------------------------

void PlainView::SetRecordDirectory(const std::string& dir) {
    std::lock_guard lock(stateMutex_);
    recordDirectory_ = dir;
}

void PlainView::SetRecordFormat(const std::string& format) {
    std::lock_guard lock(stateMutex_);
    recordFormat_ = format;
}

std::string PlainView::RecordDirectory() const {
    std::lock_guard lock(stateMutex_);
    return recordDirectory_;
}

std::string PlainView::RecordFormat() const {
    std::lock_guard lock(stateMutex_);
    return recordFormat_;
}

std::string PlainView::RecordingBaseName() const {
    std::lock_guard lock(stateMutex_);
    return recordingBaseName_;
}

void PlainView::SetRecordingBaseName(const std::string& name) {
    std::lock_guard lock(stateMutex_);
    recordingBaseName_ = name;
}

// ---- Status texts --------------------------------------------------------------

QString PlainView::StatusText() const {
    std::lock_guard lock(stateMutex_);
    // The most recent kinds first: reconnecting, buffering, then the others.
    if (activities_.count(tvx::kStatusReconnecting)) return reconnectText_;
    if (activities_.count(tvx::kStatusBusy)) return busyText_;
    // std::set iterates in ascending order, so when several activities are active, the lowest code
    // that has a text wins.
    for (int a : activities_) {
        const QString t = ActivityText(a);
        if (!t.isEmpty()) return t;
    }
    // "Audio only" is shown only when no active activity has a text.
    if (audioOnly_) return QStringLiteral("Audio only");
    return {};
}

void PlainView::StartStatus(int activity, const QString& text) {
    {
        std::lock_guard lock(stateMutex_);
        activities_.insert(activity);
        // Only busy and reconnecting carry caller texts; every other activity uses a fixed text
        // from ActivityText.
        if (activity == tvx::kStatusBusy) busyText_ = text;
        if (activity == tvx::kStatusReconnecting) reconnectText_ = text;
    }
    QueueRepaint();
}

void PlainView::StopStatus(int activity) {
    {
        std::lock_guard lock(stateMutex_);
        // Erasing an activity that is not active does nothing.
        if (activity == tvx::kStatusAll)
            activities_.clear();
        else
            activities_.erase(activity);
    }
    QueueRepaint();
}

// These notices have no display in this view.
void PlainView::ShowSeekBar(bool) {}
void PlainView::SetDurationInfo(int, bool) {}
void PlainView::ReportPlaybackState(const std::string&) {}

void PlainView::SetFirstPicturePending() {
    SetFirstPicturePendingMark();
}

void PlainView::SetRepaintNeeded() {
    QueueRepaint();
}

void PlainView::OnPlaybackStopped() {
    {
        std::lock_guard lock(stateMutex_);
        audioOnly_ = false;
    }
    {
        std::lock_guard lock(frameMutex_);
        // front_ is kept, but with hasPicture_ false, paintEvent shows black plus the status line
        // again.
        hasPicture_ = false;
    }
    QueueRepaint();
}

void PlainView::LayoutForAudio() {
    {
        std::lock_guard lock(stateMutex_);
        audioOnly_ = true;
    }
    QueueRepaint();
}

void PlainView::SetHardwareOptionMark(bool on) {
    hardwareRequested_.store(on);
}

void PlainView::ResetForNewRun() {
    std::lock_guard lock(stateMutex_);
    audioOnly_ = false;
}

void PlainView::ClearPausedOrStopped() {
    SetPausedOrStopped(false);
}

void PlainView::ReleasePicture() {
    std::lock_guard lock(frameMutex_);
    hasPicture_ = false;
}

// ---- Picture path --------------------------------------------------------------

tvx::PixelRect PlainView::PictureTarget(int codedWidth, int codedHeight) {
    // The area comes from UpdateArea in device pixels. It is read through atomics, so the video
    // thread takes no lock here.
    const tvx::PixelRect area{0, 0, areaWidth_.load(), areaHeight_.load()};
    return tvx::ComputePictureRect(tvx::ScreenMode::Fit, area, codedWidth, codedHeight);
}

void PlainView::OnFirstPicture(const tvx::PresentedPicture&) {
    // Once all activities are cleared, StatusText can only return "Audio only" or empty.
    StopStatus(tvx::kStatusAll);
}

void PlainView::RemoveBufferingText() {
    std::lock_guard lock(stateMutex_);
    // No repaint is queued here.
    activities_.erase(tvx::kStatusBusy);
}

tvx::BgraCanvas PlainView::PictureCanvas(int width, int height) {
    // back_ is reallocated only when the size changes; otherwise the same buffer is reused for
    // each picture.
    if (back_.width() != width || back_.height() != height)
        back_ = tvx::PictureSurface::CanvasImage(width, height);
    // An empty canvas is returned when no image could be allocated.
    if (back_.isNull()) return {};
    const int stride = static_cast<int>(back_.bytesPerLine());
    const int rows = tvx::VideoConverter::PaddedHeight(height);
    return {back_.bits(), width, height,
            stride,       rows,  tvx::VideoConverter::CanvasBytes(stride, rows)};
}

void PlainView::DrawPicture(const tvx::PresentedPicture& p) {
    const tvx::BgraView& src = p.picture;
    // A picture arriving in another buffer may have a size different from back_, so the size is
    // checked again.
    if (back_.width() != src.width || back_.height() != src.height) {
        back_ = tvx::PictureSurface::CanvasImage(src.width, src.height);
    }
    if (back_.isNull()) return;
    // Converted into the back image already (PictureCanvas), else copied.
    if (src.pixels != back_.constBits()) CopyPicture(src, back_);
    // The rectangle travels with its image through the swap.
    backRect_ = p.rect;
    // If paintEvent holds frameMutex_, the picture stays in back_ unshown, and the next
    // DrawPicture overwrites it. Skipped pictures do not add to picturesDrawn_.
    std::unique_lock lock(frameMutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the UI thread is painting: skip this one
    // Swapping exchanges the buffers instead of copying pixels. back_ then holds the previously
    // shown image, which the next picture overwrites.
    std::swap(back_, front_);
    std::swap(backRect_, frontRect_);
    hasPicture_ = true;
    lock.unlock();
    ++picturesDrawn_;
    QueueRepaint();
}

void PlainView::QueueRepaint() {
    // exchange returns the previous flag value. If a repaint is already queued, many pictures
    // arriving between paints collapse into one update().
    if (repaintQueued_.exchange(true)) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The flag is cleared before update(), so a picture that arrives during this paint
            // queues a new repaint.
            repaintQueued_.store(false);
            update();
        },
        Qt::QueuedConnection);
}

// ---- QWidget -------------------------------------------------------------------

void PlainView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // frontRect_ is in device pixels. At ratio 2, a left edge of 100 becomes 50 logical pixels,
    // and the image's device pixel ratio keeps it drawn 1:1 on screen.
    const double ratio = pixelRatio_.load();
    bool drewPicture = false;
    {
        std::lock_guard lock(frameMutex_);
        if (hasPicture_ && !front_.isNull()) {
            front_.setDevicePixelRatio(ratio);
            const QRectF target(frontRect_.left / ratio, frontRect_.top / ratio,
                                frontRect_.width() / ratio, frontRect_.height() / ratio);
            // Bars around the picture, then the picture 1:1.
            const QRegion bars = QRegion(rect()) - QRegion(target.toAlignedRect());
            // Only the bars are filled, so the picture's area is not painted twice.
            for (const QRect& r : bars) painter.fillRect(r, Qt::black);
            painter.drawImage(target.topLeft(), front_);
            drewPicture = true;
        }
    }
    if (!drewPicture) painter.fillRect(rect(), Qt::black);
    const QString status = StatusText();
    // The status line is drawn only over black, never over a picture.
    if (!status.isEmpty() && !drewPicture) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, status);
    }
}

void PlainView::UpdateArea() {
    // A 1280 x 720 widget at ratio 1.5 yields a 1920 x 1080 area for PictureTarget.
    const double ratio = devicePixelRatioF();
    pixelRatio_.store(ratio);
    areaWidth_.store(static_cast<int>(width() * ratio));
    areaHeight_.store(static_cast<int>(height() * ratio));
}

void PlainView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateArea();
}

void PlainView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space) {
        // The local pause mark is flipped before the frame hears of the key.
        SetPausedOrStopped(!IsPausedOrStopped());
        tvx::SendMessage(frame_, tvx::WM_FRAME_PAUSE, 0, 0);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        tvx::SendMessage(frame_, tvx::WM_FRAME_STOP, 0, 0);
        return;
    }
    QWidget::keyPressEvent(event);
}

void PlainView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The video thread reads this flag through IsOccluded.
    occluded_.store(false);
    UpdateArea();
}

void PlainView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    occluded_.store(true);
}

void PlainView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const QWidget* top = window();
        // A minimized top-level window counts as occluded even while the widget itself is visible.
        occluded_.store(!isVisible() || (top && top->isMinimized()));
    }
}
