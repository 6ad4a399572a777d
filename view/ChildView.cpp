#include "view/ChildView.h"

#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include "app/settings/LocalFiles.h"
#include "app/settings/SettingsNames.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "service/RecentChannels.h"
#include "view/FrameOps.h"
#include "view/ViewPainter.h"

using namespace tvx;

namespace {

QString ActivityText(int activity) {
    switch (activity) {
        case kStatusConnecting:
            return QStringLiteral("Connecting...");
        case kStatusSearching:
            return QStringLiteral("Searching...");
        case kStatusSearchingForStream:
            return QStringLiteral("Searching for stream...");
        case kStatusGettingInfo:
            return QStringLiteral("Getting stream information...");
        case kStatusStopping:
            return QStringLiteral("Stopping...");
        case kStatusLoadingData:
            return QStringLiteral("Loading data...");
        default:
            return {};
    }
}

constexpr const char* kPageNames[4] = {"menu", "search", "messenger", "info"};

}  // namespace

CChildView::CChildView(MessageTarget* frame, FrameOps* frameOps, SettingsStore& settings,
                       QWidget* parent)
    : QWidget(parent),
      frame_(frame),
      frameOps_(frameOps),
      settings_(settings),
      assets_(parent ? parent->devicePixelRatioF() : 1.0),
      recentPath_(RecentFilePath()) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true);

    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, [this] { IssueRedraw(); });

    for (int i = 0; i < 4; ++i)
        pages_[i] = std::make_unique<EmptyPage>(QString::fromLatin1(kPageNames[i]));

    SetPausedOrStopped(true);  // nothing plays yet
    LoadStoredState();
    LoadStoredTheme();
    titleTextWidth_ =
        QFontMetrics(ViewAssets::TitleFont()).horizontalAdvance(QStringLiteral("Tarvox"));
    Relayout();  // no menu bar items yet: their union stays as it is
    CreateMenuBarItems();
    RefreshButtonImages();
    state_.ready = true;
}

CChildView::~CChildView() = default;

// ---- Creation ----------------------------------------------------------------------

void CChildView::LoadStoredState() {
    prefs_ = DefaultPreferences();
    LoadPreferences(settings_.ReadText(settings::kPreference), prefs_);
    {
        std::lock_guard lock(stateMutex_);
        recordDirectory_ = prefs_.outputDir;
        recordFormat_ = prefs_.recordFormat;
    }
    videoDisabled_.store(prefs_.disableVideo);
    hardwareRequested_.store(prefs_.useHardware);
    state_.alwaysOnTop = settings_.ReadNumber(settings::kAlwaysOnTop) == 1;
    blocks_.Load(settings_.ReadText(settings::kBlocks));
    blocksAtLoad_ = blocks_.Save();
    recent_ = LoadRecentChannels(recentPath_);
}

void CChildView::SetRecentFilePath(const QString& path) {
    recentPath_ = path;
    recent_ = LoadRecentChannels(recentPath_);
    recentChanged_ = false;
}

void CChildView::LoadStoredTheme() {
    const std::uint32_t color = settings_.ReadNumber(settings::kThemeColorId);
    const std::uint32_t background = settings_.ReadNumber(settings::kThemeBackgroundId);
    int bg = 0, col = 0;
    if (background == 1) {
        bg = 1;
        col = 1;  // the dark picture always comes with the dark colours
    } else if (background == 2) {
        QImageReader reader(DataFolder() + QStringLiteral("/custom_bg.jpg"));
        reader.setAutoTransform(true);
        QImage custom = reader.read();
        if (!custom.isNull()) {
            assets_.SetCustomBackground(std::move(custom));
            bg = 2;
            col = color != 0 ? 1 : 0;
        }
        // A missing or unreadable copy: blue, and the stored values stay.
    } else if (background != 0) {
        settings_.WriteNumber(settings::kThemeBackgroundId, 0);
    }
    assets_.SelectTheme(bg, col);
}

void CChildView::CreateMenuBarItems() {
    const QFontMetrics metrics(ViewAssets::TitleFont());
    std::vector<std::pair<int, int>> sizes;
    for (const QString& text : MenuModel::ItemTexts())
        sizes.emplace_back(metrics.horizontalAdvance(text), metrics.height());
    menus_.CreateItems(sizes);
}

SidePanelPage* CChildView::Page(SideTab tab) const {
    const int i = static_cast<int>(tab);
    return i >= 0 && i < 4 ? pages_[i].get() : nullptr;
}

void CChildView::SetPage(SideTab tab, std::unique_ptr<SidePanelPage> page) {
    const int i = static_cast<int>(tab);
    if (i < 0 || i >= 4 || !page) return;
    page->SetRect(layout_.sidePanel);
    pages_[i] = std::move(page);
    RequestRedraw();
}

// ---- Layout and theme -------------------------------------------------------------

LayoutInput CChildView::MakeLayoutInput() const {
    LayoutInput in;
    in.width = width();
    in.height = height();
    in.titleTextWidth = titleTextWidth_;
    for (const ButtonCustom& item : menus_.Items()) in.menuTextWidths.push_back(item.textWidth);
    in.seekBarShown = state_.seekBarShown.load();
    in.sidePanelAutoHidden = state_.sidePanelAutoHidden;
    in.sidePanelVisible = state_.sidePanelVisible;
    in.audioOnly = state_.audioOnly.load();
    in.controlBarDragged = state_.controlBarDragged;
    in.controlBarNeedsPlacing = state_.controlBarNeedsPlacing;
    return in;
}

void CChildView::Relayout() {
    if (width() <= 0 || height() <= 0) return;
    layout_.Layout(MakeLayoutInput());
    state_.controlBarNeedsPlacing = false;
    menus_.PlaceItems(layout_.menuItems);
    if (menus_.HasItems() && menus_.Build()) {
        // Built once, with the marks of the state as it is now.
        menus_.SetScreenModeCheck(static_cast<int>(state_.aspectMode));
        menus_.SetAlwaysOnTopCheck(state_.alwaysOnTop);
        menus_.SetThemeCheck(assets_.BackgroundSelector());
        menus_.SetSignedIn(state_.signedIn);
    }
    buttons_.Place(layout_);
    for (auto& page : pages_) page->SetRect(layout_.sidePanel);
    assets_.Prepare(layout_.contentArea.size().toSize(), layout_.tabsBar.size().toSize(),
                    layout_.sidePanel.size().toSize(), layout_.controlBar.size().toSize());
    UpdatePictureArea();
    RequestRedraw();
}

void CChildView::UpdatePictureArea() {
    const QRectF area = state_.fullScreen ? layout_.frame : layout_.contentArea;
    picture_.SetArea(area.toRect(), devicePixelRatioF(), state_.aspectMode);
}

ButtonLook CChildView::CurrentLook() const {
    ButtonLook look;
    look.playing = !IsPausedOrStopped();
    look.recording = state_.recordingMark.load() != 0;
    look.finiteDuration = state_.seekBarShown.load();
    look.muted = state_.muted;
    look.aspect = state_.aspectMode;
    look.favourite = state_.favourite;
    look.selectedTab = state_.selectedTab;
    return look;
}

void CChildView::RefreshButtonImages() {
    buttons_.ApplyLook(CurrentLook(), assets_);
    RequestRedraw();
}

void CChildView::ApplyTheme(int background, int color) {
    assets_.SelectTheme(background, color);
    assets_.Prepare(layout_.contentArea.size().toSize(), layout_.tabsBar.size().toSize(),
                    layout_.sidePanel.size().toSize(), layout_.controlBar.size().toSize());
    RefreshButtonImages();
}

// ---- Repaint -------------------------------------------------------------------------

void CChildView::RequestRedraw() {
    if (redrawQueued_.exchange(true)) return;  // one queued request is enough
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (redrawTimer_->isActive()) return;  // the period's end issues it
            const qint64 since =
                lastFullRepaint_.isValid() ? lastFullRepaint_.elapsed() : kRedrawPeriodMs;
            if (since >= kRedrawPeriodMs)
                IssueRedraw();
            else
                redrawTimer_->start(static_cast<int>(kRedrawPeriodMs - since));
        },
        Qt::QueuedConnection);
}

void CChildView::IssueRedraw() {
    redrawQueued_.store(false);
    lastFullRepaint_.start();
    ++fullRepaints_;
    update();
}

void CChildView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    PaintScene scene{state_, layout_, assets_, menus_, buttons_, picture_, {}};
    for (int i = 0; i < 4; ++i) scene.pages[i] = pages_[i].get();
    ViewPainter(scene).Paint(painter);
}

// ---- Status texts ----------------------------------------------------------------------

QString CChildView::StatusText() const {
    std::lock_guard lock(stateMutex_);
    if (activities_.count(kStatusReconnecting)) return reconnectText_;
    if (activities_.count(kStatusBusy)) return busyText_;
    for (int a : activities_) {
        const QString t = ActivityText(a);
        if (!t.isEmpty()) return t;
    }
    return {};
}

void CChildView::StartStatus(int activity, const QString& text) {
    {
        std::lock_guard lock(stateMutex_);
        activities_.insert(activity);
        if (activity == kStatusBusy) busyText_ = text;
        if (activity == kStatusReconnecting) reconnectText_ = text;
    }
    RequestRedraw();
}

void CChildView::StopStatus(int activity) {
    {
        std::lock_guard lock(stateMutex_);
        if (activity == kStatusAll)
            activities_.clear();
        else
            activities_.erase(activity);
    }
    RequestRedraw();
}

// ---- EngineView ------------------------------------------------------------------------

void CChildView::ShowSeekBar(bool show) {
    if (state_.seekBarShown.exchange(show) == show) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            Relayout();
            RefreshButtonImages();
        },
        Qt::QueuedConnection);
}

void CChildView::SetDurationInfo(int, bool seekable) {
    ShowSeekBar(seekable);
}

void CChildView::SetFirstPicturePending() {
    SetFirstPicturePendingMark();
}

void CChildView::OnPlaybackStopped() {
    state_.audioOnly.store(false);
    state_.idle.store(true);
    picture_.Release();
    QMetaObject::invokeMethod(
        this, [this] { RefreshButtonImages(); }, Qt::QueuedConnection);
    RequestRedraw();
}

void CChildView::LayoutForAudio() {
    state_.audioOnly.store(true);
    QMetaObject::invokeMethod(
        this, [this] { Relayout(); }, Qt::QueuedConnection);
}

void CChildView::ClearRecordingMark() {
    state_.recordingMark.store(0);
    QMetaObject::invokeMethod(
        this, [this] { RefreshButtonImages(); }, Qt::QueuedConnection);
}

std::string CChildView::RecordingBaseName() const {
    std::lock_guard lock(stateMutex_);
    return recordingBaseName_;
}

void CChildView::SetRecordingBaseName(const std::string& name) {
    std::lock_guard lock(stateMutex_);
    recordingBaseName_ = name;
}

std::string CChildView::RecordDirectory() const {
    std::lock_guard lock(stateMutex_);
    return recordDirectory_;
}

std::string CChildView::RecordFormat() const {
    std::lock_guard lock(stateMutex_);
    return recordFormat_;
}

void CChildView::ResetForNewRun() {
    state_.audioOnly.store(false);
    state_.aspectMode = ScreenMode::Fit;
    menus_.SetScreenModeCheck(static_cast<int>(ScreenMode::Fit));
    UpdatePictureArea();
    RefreshButtonImages();
}

void CChildView::ShowPauseImage() {
    state_.streamStarted = true;
    SetPausedOrStopped(false);
    RefreshButtonImages();
}

void CChildView::ClearPausedOrStopped() {
    SetPausedOrStopped(false);
}

void CChildView::ReleasePicture() {
    picture_.Release();
    RequestRedraw();
}

void CChildView::SetMaximized(bool maximized) {
    state_.frameMaximized = maximized;
    RequestRedraw();
}

void CChildView::OnFrameClosing() {
    SaveState();
}

void CChildView::SaveState() {
    if (saved_) return;
    saved_ = true;
    // The frame's real state, not the view's own toggle: a window that
    // started maximised and stayed so is stored as maximised.
    settings_.WriteNumber(settings::kFullScreen, frameOps_ && frameOps_->IsMaximized() ? 1 : 0);
    // Only what changed is written back, so a stored text this run could not
    // read is not replaced by an empty one.
    const std::string blocks = blocks_.Save();
    if (blocks != blocksAtLoad_) settings_.WriteText(settings::kBlocks, blocks);
    if (recentChanged_) SaveRecentChannels(recentPath_, recent_);
}

// ---- Presenter ---------------------------------------------------------------------------

PixelRect CChildView::PictureTarget(int codedWidth, int codedHeight) {
    return picture_.PictureTarget(codedWidth, codedHeight);
}

void CChildView::OnFirstPicture(const PresentedPicture&) {
    state_.idle.store(false);
    StopStatus(kStatusAll);
}

bool CChildView::TakeSnapshot(const PresentedPicture&) {
    // No stream code of a catalogue entry yet: nothing to upload, and the
    // request is consumed so pictures are not converted twice.
    return true;
}

void CChildView::RemoveBufferingText() {
    std::lock_guard lock(stateMutex_);
    activities_.erase(kStatusBusy);
}

void CChildView::DrawPicture(const PresentedPicture& p) {
    const QRect rect = picture_.Deliver(p);
    if (rect.isEmpty()) return;
    state_.idle.store(false);
    QMetaObject::invokeMethod(
        this, [this, rect] { update(rect); }, Qt::QueuedConnection);
}

// ---- Input (the caption and the side tabs; the full routing comes with the
// input router) --------------------------------------------------------------------------------

CaptionButton CChildView::CaptionAt(QPointF p) const {
    if (Inside(layout_.closeButton, p)) return CaptionButton::Close;
    if (Inside(layout_.maximizeButton, p)) return CaptionButton::Maximize;
    if (Inside(layout_.minimizeButton, p)) return CaptionButton::Minimize;
    return CaptionButton::None;
}

void CChildView::mouseMoveEvent(QMouseEvent* event) {
    if (!state_.ready) return;
    const CaptionButton hover = CaptionAt(event->position());
    if (hover != state_.captionHover) {
        state_.captionHover = hover;
        update(layout_.captionArea.toAlignedRect());
    }
    QWidget::mouseMoveEvent(event);
}

void CChildView::leaveEvent(QEvent* event) {
    if (state_.captionHover != CaptionButton::None) {
        state_.captionHover = CaptionButton::None;
        update(layout_.captionArea.toAlignedRect());
    }
    QWidget::leaveEvent(event);
}

void CChildView::mousePressEvent(QMouseEvent* event) {
    if (!state_.ready || event->button() != Qt::LeftButton) return;
    const QPointF p = event->position();
    switch (CaptionAt(p)) {
        case CaptionButton::Close:
            if (frameOps_) frameOps_->Exit();
            return;
        case CaptionButton::Maximize:
            if (frameOps_) {
                if (frameOps_->IsMaximized())
                    frameOps_->Restore();
                else
                    frameOps_->Maximize();
            }
            return;
        case CaptionButton::Minimize:
            if (frameOps_) frameOps_->Minimize();
            return;
        case CaptionButton::None:
            break;
    }
    if (Inside(layout_.titleDragArea, p)) {
        if (frameOps_) frameOps_->StartMove(event->globalPosition().toPoint());
        return;
    }
    if (const Qt::Edges edges = layout_.ResizeEdgesAt(p);
        edges && frameOps_ && !frameOps_->IsMaximized()) {
        frameOps_->StartResize(edges, event->globalPosition().toPoint());
        return;
    }
    for (const ImageButton& b : buttons_.All()) {
        if (!b.Hit(p, state_.sidePanelVisible, state_.controlBarVisible)) continue;
        const SideTab tab = ButtonSet::TabOfButton(b.Id());
        if (tab != SideTab::None && tab != state_.selectedTab) {
            state_.selectedTab = tab;
            RefreshButtonImages();
        }
        return;
    }
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Never falls back to the press handler.
    if (!state_.ready || event->button() != Qt::LeftButton || !frameOps_) return;
    if (Inside(layout_.titleDragArea, event->position())) {
        if (frameOps_->IsMaximized())
            frameOps_->Restore();
        else
            frameOps_->Maximize();
    }
}

void CChildView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && state_.streamStarted) {
        SetPausedOrStopped(!IsPausedOrStopped());
        SendMessage(frame_, WM_FRAME_PAUSE, 0, 0);
        RefreshButtonImages();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        SendMessage(frame_, WM_FRAME_STOP, 0, 0);
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Widget life ----------------------------------------------------------------------------

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Relayout();
}

void CChildView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    occluded_.store(false);
    UpdatePictureArea();
}

void CChildView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    occluded_.store(true);
}

void CChildView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const QWidget* top = window();
        occluded_.store(!isVisible() || (top && top->isMinimized()));
    }
}
