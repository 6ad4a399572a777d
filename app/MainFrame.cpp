/*
 * Implements the top-level window. It creates the view and the engine, turns the view's messages
 * into engine calls, and reacts to the engine's state notices by updating status texts, the seek
 * bar, the title and the recordings list. A play request made while the engine is busy is stored
 * in pendingPlay_ and the engine is stopped; the later Idle notice starts the stored address.
 * Hand-offs and the start link go either to the service hook or are opened from the event loop.
 * Closing stops the engine and polls for Idle before the view's closing work runs.
 */
#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <ctime>

#include "engine/EngineView.h"
#include "engine/RecordTarget.h"
#include "engine/VideoEngine.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/settings/Preferences.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/WindowPlacement.h"
#include "service/LinkResolution.h"
#include "view/ChildView.h"
#include "view/RunEnd.h"
#include "view/playback/FailureText.h"

namespace {

// Close: poll every 10 ms, at most 110 times, for the engine to be Idle.
constexpr int kCloseWaitStepMs = 10;
// Together these bound the close wait to about 1.1 s.
constexpr int kCloseWaitSteps = 110;

}  // namespace

CMainFrame::CMainFrame(tvx::SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings_(settings) {
    setWindowTitle(QStringLiteral("Tarvox"));
    setMinimumSize(kMinWidth, kMinHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    view_ = new CChildView(this, this, settings_, this);
    view_->setGeometry(rect());
    view_->show();
    // The engine takes the frame and the view twice, so the view must exist first. The view's
    // playback and open paths then receive the engine pointer.
    engine_ = std::make_unique<tvx::VideoEngine>(this, view_, view_);
    view_->Playback().AttachEngine(engine_.get());
    view_->Opens().AttachEngine(engine_.get());
    ApplyPreferences();
    pendingPlay_.reset();
}

CMainFrame::~CMainFrame() {
    pendingPlay_.reset();
    // The engine goes first: its threads use the view.
    view_->Opens().AttachEngine(nullptr);
    engine_.reset();
}

void CMainFrame::ApplyPreferences() {
    // The view read the preference record; the engine takes its timeout.
    engine_->SetConnectTimeout(view_->Preferences().timeout);
}

void CMainFrame::PlaceAndShow() {
    // This size is used when Qt reports no primary screen.
    QSize screen(1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry().size();
    const tvx::WindowPlacement p = tvx::LoadPlacement(settings_, screen.width(), screen.height());
    setWindowFlag(Qt::WindowStaysOnTopHint, p.alwaysOnTop);
    // Stored sizes below the minimum are raised to 460 x 384.
    setGeometry(p.left, p.top, std::max(p.width, kMinWidth), std::max(p.height, kMinHeight));
    show();
    // Maximising is deferred to the event loop, after the first show.
    if (p.maximised) QTimer::singleShot(0, this, [this] { showMaximized(); });
    // The start link opens from the event loop, by which time the hooks installed by ServiceWiring
    // are in place.
    if (!startLink_.isEmpty()) QTimer::singleShot(0, this, [this] { OpenStartLink(); });
}

void CMainFrame::SetOpenLinkHook(std::function<void(const QString&)> hook) {
    openLinkHook_ = std::move(hook);
}

void CMainFrame::SetFacebookSignInHook(std::function<void(const std::string&)> hook) {
    facebookSignInHook_ = std::move(hook);
}

void CMainFrame::HandleCopyData(const QByteArray& block) {
    const std::optional<QString> text = tvx::ReadHandOffBlock(block);
    if (!text) return;
    if (text->startsWith(QStringLiteral("qnb://"))) {
        const std::string narrow = text->toStdString();
        std::string token;
        // A token is taken only from texts longer than 17 characters. A 20-character text gives
        // the 3 characters from index 12; shorter texts give an empty token and the failure box.
        if (narrow.size() > 17) token = narrow.substr(12, narrow.size() - 12 - 5);
        if (token.empty()) {
            // From the event loop: the caller (the hand-off) never waits on a box.
            QTimer::singleShot(0, this, [this] {
                tvx::ShowMessageBox(this, QStringLiteral("Login failed! Please try again later. "),
                                    QStringLiteral("Login Fail"), tvx::MbIcon::Error);
            });
        } else if (facebookSignInHook_) {
            facebookSignInHook_(token);
        }
    } else if (!text->isEmpty()) {
        OpenHandedLink(*text);
    }
}

bool CMainFrame::NeedsService(const QString& link) {
    // Every link not classified as Direct needs the service.
    return tvx::ClassifyLink(link) != tvx::LinkPath::Direct;
}

void CMainFrame::OpenHandedLink(const QString& link) {
    // Links the service resolves go to whoever waits for its configuration;
    // files and direct addresses open at once.
    if (NeedsService(link)) {
        // Without the service work nothing would ever answer: the link waits
        // with it (as before the configuration answer).
        if (openLinkHook_) openLinkHook_(link);
        return;
    }
    // From the event loop: the hand-off's sender never waits on the open.
    QTimer::singleShot(0, this, [this, link] {
        // An existing regular file plays as a local file. Anything else, including a path that
        // does not exist, goes through OpenLink.
        if (QFileInfo(link).isFile())
            view_->Opens().PlayLocalFile(link);
        else
            view_->Opens().OpenLink(link);
    });
}

void CMainFrame::OpenStartLink() {
    if (startLink_.isEmpty() || startLink_.startsWith(QStringLiteral("qnb://"))) return;
    OpenHandedLink(startLink_);
}

void CMainFrame::ExitCommand() {
    // The placement is stored before close, while the window still has its geometry.
    StorePlacement();
    close();
}

tvx::LRESULT CMainFrame::HandleMessage(unsigned msg, tvx::WPARAM wParam, tvx::LPARAM lParam) {
    switch (msg) {
        case tvx::WM_ENGINE_NOTIFY:
            OnEngineNotify(static_cast<int>(wParam), static_cast<int>(lParam));
            return 0;
        case tvx::WM_FRAME_PLAY:
            // Null pointers are ignored. OnPlay copies the address into pendingPlay_ before
            // returning, so the pointer is not used after the send.
            if (lParam) OnPlay(*tvx::ParamPointer<QString>(lParam));
            return 0;
        case tvx::WM_FRAME_STOP:
            OnStop(lParam);
            return 0;
        case tvx::WM_FRAME_PAUSE:
            engine_->TogglePause();
            return 0;
        case tvx::WM_FRAME_SEEK:
            if (lParam) engine_->Seek(*tvx::ParamPointer<float>(lParam));
            return 0;
        case tvx::WM_FRAME_IGNORED_1042:
        case tvx::WM_FRAME_IGNORED_1043:
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::OnPlay(const QString& address) {
    // Only the latest address is kept; two plays during one stop leave the second.
    pendingPlay_ = address.toStdString();  // replaces an earlier request
    view_->ResetForNewRun();
    ShowPlayingNameInTitle();
    if (engine_->State() != tvx::kEngineIdle) {
        // The pending request starts when the engine reports Idle.
        engine_->Stop();
        view_->ShowSeekBar(false);
        return;
    }
    view_->ShowPauseImage();
    StartPendingPlay();
}

void CMainFrame::ShowPlayingNameInTitle() {
    // The catalogue name when a catalogue entry plays, else a local file's
    // name; a bare link leaves the program's name alone.
    QString name = view_->Opens().StreamName();
    if (name.isEmpty()) name = view_->Opens().LocalFileTitle();
    setWindowTitle(name.isEmpty() ? QStringLiteral("Tarvox")
                                  : QStringLiteral("Tarvox - %1").arg(name));
}

void CMainFrame::StartPendingPlay() {
    if (!pendingPlay_) return;
    // The address is copied and cleared before Start, so a notice raised during Start finds no
    // pending play.
    const std::string address = *pendingPlay_;
    pendingPlay_.reset();
    // started_ only turns true, on a zero result, and is never reset here.
    if (engine_->Start(address) == 0) started_ = true;
}

void CMainFrame::OnStop(tvx::LPARAM lParam) {
    // lParam 1 drops the pending play. Any other value keeps it, so the Idle notice will still
    // start it, and resets the title row instead.
    if (lParam == 1)
        pendingPlay_.reset();
    else
        view_->ResetTitleRow();
    view_->ReportPlaybackState("STOPPING");
    view_->ClearStreamCode();
    engine_->Stop();
}

void CMainFrame::OnEngineNotify(int what, int value) {
    // Every state other than Idle marks the view active.
    if (what == tvx::kNoticeState) view_->SetEngineActive(value != tvx::kEngineIdle);
    if (what == tvx::kNoticeState && value == tvx::kEngineIdle) {
        // The run is over: a recording still marked ended with it (a file
        // played to its end), so its clock stops; the kept file is listed.
        if (view_->IsRecordingMarked()) view_->ClearRecordingMark();
        view_->RefreshRecordingsList();
        // With a request waiting, the view is readied for the new run and the request starts.
        // Otherwise the run has really ended and the title returns to the program name.
        if (pendingPlay_) {
            view_->ClearPausedOrStopped();
            view_->ShowPauseImage();
            if (engine_->HasFiniteDuration()) view_->ShowSeekBar(true);
            StartPendingPlay();
            view_->ReleasePicture();
        } else {
            setWindowTitle(QStringLiteral("Tarvox"));
            tvx::ShowRunEnded(*view_);
        }
        return;
    }
    if (what == tvx::kNoticeState && value == tvx::kEngineConnecting) {
        // Connecting replaces the searching status.
        view_->StopStatus(tvx::kStatusSearchingForStream);
        view_->StartStatus(tvx::kStatusConnecting);
        return;
    }
    if (what == tvx::kNoticeState && value == tvx::kEngineOpening) {
        view_->StartStatus(tvx::kStatusGettingInfo);
        if (engine_->HasFiniteDuration()) view_->ShowSeekBar(true);
        return;
    }
    if (what == tvx::kNoticeState && value == tvx::kEnginePlaying) {
        view_->StopStatus(tvx::kStatusGettingInfo);
        view_->SetFirstPicturePending();
        return;
    }
    // A failure ends the run in the view and queues at most one error box.
    if (what == tvx::kNoticeFailed) {
        tvx::ShowRunEnded(*view_);
        ShowOfflineBox(value);
        return;
    }
    if (what == tvx::kNoticeBuffering) {
        view_->StopStatus(tvx::kStatusConnecting);
        // A value of 40 shows "Buffering 40%..."; the percent sign is passed as an argument so the
        // format holds no literal %.
        view_->StartStatus(tvx::kStatusBusy, QString::asprintf("Buffering %d%s...", value, "%"));
    }
}

void CMainFrame::ShowOfflineBox(int failure) {
    // Shown from the event loop rather than inside the notification, so the
    // engine thread that reported the failure is not held while the box is
    // open.
    if (offlineBoxQueued_) return;
    offlineBoxQueued_ = true;
    QTimer::singleShot(0, this, [this, failure] {
        offlineBoxQueued_ = false;
        tvx::ShowMessageBox(this, tvx::FailureText(failure), QStringLiteral("Error"),
                            tvx::MbIcon::Error);
    });
}

void CMainFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The view covers the whole frame; black fills any area it does not paint.
    painter.fillRect(rect(), Qt::black);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    // The engine is stopped and polled until Idle or until the steps run out; the view's closing
    // work follows either way.
    if (engine_ && engine_->State() != tvx::kEngineIdle) {
        engine_->Stop();
        tvx::WaitUntil([this] { return engine_->State() == tvx::kEngineIdle; }, kCloseWaitStepMs,
                       kCloseWaitSteps);
    }
    view_->OnFrameClosing();
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Keeps the view filling the frame at every size.
    view_->setGeometry(rect());
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) view_->SetMaximized(isMaximized());
    // Only the loss of activation is passed to the view.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) view_->OnFrameDeactivated();
    QWidget::changeEvent(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Focus given to the frame is passed on to the view.
    view_->setFocus();
}

void CMainFrame::Minimize() {
    showMinimized();
}

void CMainFrame::Maximize() {
    showMaximized();
}

void CMainFrame::Restore() {
    showNormal();
}

bool CMainFrame::StartMove(QPoint) {
    QWindow* handle = windowHandle();
    return handle && handle->startSystemMove();
}

bool CMainFrame::StartResize(Qt::Edges edges, QPoint) {
    QWindow* handle = windowHandle();
    return handle && handle->startSystemResize(edges);
}

void CMainFrame::SetAlwaysOnTop(bool on) {
    if (QWindow* handle = windowHandle(); handle && isVisible())
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void CMainFrame::StorePlacement() {
    // When maximised, the normal geometry is stored, so the saved rectangle is always the
    // unmaximised one.
    const QRect r = isMaximized() ? normalGeometry() : geometry();
    tvx::SavePlacementRect(settings_, r.x(), r.y(), r.width(), r.height());
}
