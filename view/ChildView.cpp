/*
 * Implements the one custom-drawn widget that lays out, paints and takes input for the whole
 * window, and connects it to the playback side. Construction loads the stored preferences, volume,
 * blocks and recent channels, installs the side panel pages and the theme, then lays out and
 * creates the menu bar items; `state_.ready` is set last. Relayout turns a snapshot of `state_`
 * into a ViewLayout, places menus, buttons, sliders and the side panel, and hands the picture
 * geometry to `playback_`. Full redraws asked for through RequestRedraw are coalesced to one per
 * redraw period, and the side panel is painted into a cached layer that is refreshed before each
 * paint. Input goes to `router_` and `keys_`, many engine and presenter calls are passed on to
 * `playback_`, which calls back through MakePlaybackHooks, and SaveState writes the state once
 * when the frame closes.
 */
#include "view/ChildView.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <cstdio>

#include "engine/audio/PlayerVolume.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/info/InfoPage.h"
#include "panels/messenger/MessengerPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/Timers.h"
#include "platform/settings/LocalFiles.h"
#include "platform/settings/SettingsNames.h"
#include "service/RecentChannels.h"
#include "service/ServiceAddresses.h"
#include "view/FrameOps.h"
#include "view/PlayerShortcuts.h"
#include "view/PreferencesApply.h"
#include "view/chrome/Themes.h"
#include "view/chrome/ViewPainter.h"

using namespace tvx;

// `assets_` takes the parent's device pixel ratio, or 1.0 without a parent; `playback_` gets the
// hooks from MakePlaybackHooks, whose lambdas capture `this` and only run once playback calls
// them.
CChildView::CChildView(MessageTarget* frame, FrameOps* frameOps, SettingsStore& settings,
                       QWidget* parent)
    : QWidget(parent),
      frameOps_(frameOps),
      settings_(settings),
      assets_(parent ? parent->devicePixelRatioF() : 1.0),
      router_(state_, layout_, menus_, buttons_, sliders_, *this),
      commands_(*this),
      recentPath_(RecentFilePath()),
      playback_(this, *this, MakePlaybackHooks()),
      session_(*this, playback_, this, frame) {
    // The paint covers the whole widget itself, so Qt neither clears nor fills the background
    // first; mouse tracking makes mouseMoveEvent arrive with no button held.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMouseTracking(true);
    // A drag is taken only when DroppedItem finds a file or address in it.
    setAcceptDrops(true);
    // Every open begins a new run for the playback side's queued work.
    opens_.SetRunStartHook([this] { playback_.BeginRun(); });

    // Each tick arrives in OnTimer by id, where the playback's own ids are handled first.
    timers_ = std::make_unique<TimerTable>([this](int id) { OnTimer(id); });
    // The title drag starts a move after a few pixels (the desktop's drag
    // distance, at most 5 px, so a small deliberate drag moves the window).
    router_.SetDragDistance(std::min(QApplication::startDragDistance(), 5));
    // Single-shot: it carries a redraw that came too soon to the end of the redraw period.
    redrawTimer_ = new QTimer(this);
    redrawTimer_->setSingleShot(true);
    connect(redrawTimer_, &QTimer::timeout, this, [this] { IssueRedraw(); });

    // The service addresses as configured; the service work replaces the
    // configuration's links when they arrive.
    const ServiceAddresses addresses = LoadServiceAddresses(&settings_);
    opens_.SetServiceAddresses(addresses);
    commands_.Links().serviceUrl = addresses.serviceUrl;

    SetPausedOrStopped(true);  // nothing plays yet
    LoadStoredState();
    InstallChannelsPage();
    InstallPanelPages();
    prefsApply_ = std::make_unique<PreferencesApply>(*this);
    themes_ = std::make_unique<Themes>(
        Themes::Hooks{settings_, assets_, menus_,
                      [this](int background, int color) { ApplyTheme(background, color); }},
        CustomBackgroundPath());
    themes_->LoadStored();
    // Measured once in the title font; MakeLayoutInput passes it to every layout.
    titleTextWidth_ =
        QFontMetrics(ViewAssets::TitleFont()).horizontalAdvance(QStringLiteral("Tarvox"));
    Relayout();  // no menu bar items yet: their union stays as it is
    // Created after the first Relayout, so the next Relayout places them and builds the menus.
    CreateMenuBarItems();
    RefreshButtonImages();
    // Set only once the view is complete.
    state_.ready = true;
}

CChildView::~CChildView() = default;

// ---- Creation ----------------------------------------------------------------------

void CChildView::LoadStoredState() {
    // The defaults are set first and LoadPreferences then reads the stored text into them; the
    // playback settings below are taken from the result.
    prefs_ = DefaultPreferences();
    LoadPreferences(settings_.ReadText(settings::kPreference), prefs_);
    playback_.SetRecordDirectory(prefs_.outputDir);
    playback_.SetRecordFormat(prefs_.recordFormat);
    playback_.SetVideoDisabled(prefs_.disableVideo);
    playback_.SetHardwareRequested(prefs_.useHardware);
    state_.alwaysOnTop = settings_.ReadNumber(settings::kAlwaysOnTop) == 1;
    blocks_.Load(settings_.ReadText(settings::kBlocks));
    // The saved form of the blocks as loaded; SaveState compares with it and writes the blocks
    // only when they differ.
    blocksAtLoad_ = blocks_.Save();
    recent_ = LoadRecentChannels(recentPath_);
    // The player's own volume as it was left; the slider shows it.
    if (!PlayerVolume::Load(settings_.ReadText(settings::kVolume)))
        PlayerVolume::SetLevel(PlayerVolume::kMaxLevel);
    playback_.Volume().SetValue(PlayerVolume::Level());
    state_.muted = PlayerVolume::Muted();
    keys_.SetPlayerKeys(
        [this](int key, Qt::KeyboardModifiers modifiers, tvx::KeyStage stage, bool boxFocused) {
            return RunPlayerKey(*this, key, modifiers, stage, boxFocused);
        });
}

// `recentChanged_` is cleared along with the reload, so SaveState does not write a list into the
// new path unless it changes afterwards.
void CChildView::SetRecentFilePath(const QString& path) {
    recentPath_ = path;
    recent_ = LoadRecentChannels(recentPath_);
    recentChanged_ = false;
    if (panel_.Channels()) panel_.Channels()->ReloadRecent();
}

void CChildView::CreateMenuBarItems() {
    // One (text width, font height) pair per item, in the order of MenuModel::ItemTexts, measured
    // in the title font.
    const QFontMetrics metrics(ViewAssets::TitleFont());
    std::vector<std::pair<int, int>> sizes;
    for (const QString& text : MenuModel::ItemTexts())
        sizes.emplace_back(metrics.horizontalAdvance(text), metrics.height());
    menus_.CreateItems(sizes);
}

void CChildView::SetPage(SideTab tab, std::unique_ptr<SidePanelPage> page) {
    // The page is given the side panel's current rectangle.
    panel_.SetPage(tab, std::move(page), layout_.sidePanel);
}

// ---- Layout and theme -------------------------------------------------------------

LayoutInput CChildView::MakeLayoutInput() const {
    // A snapshot of every state the layout depends on; the fields read with load() are atomics.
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
    in.messageInputHeight = MessageInputHeight();
    return in;
}

void CChildView::Relayout() {
    // Without a size there is nothing to lay out; the resize event calls again once there is one.
    if (width() <= 0 || height() <= 0) return;
    layout_.Layout(MakeLayoutInput());
    // The request to place the control bar is used up by this layout.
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
    sliders_.seek.SetRect(layout_.bar.seekBar);
    sliders_.volume.SetRect(layout_.bar.volume);
    panel_.SetRect(layout_.sidePanel);
    // Assets are prepared for the new sizes of the content area, tabs bar, side panel and control
    // bar.
    assets_.Prepare(layout_.contentArea.size().toSize(), layout_.tabsBar.size().toSize(),
                    layout_.sidePanel.size().toSize(), layout_.controlBar.size().toSize());
    UpdatePictureArea();
    // The panel's cached layer is dropped because its rectangle or content may have changed with
    // the layout.
    panel_.InvalidateLayer();
    RequestRedraw();
}

void CChildView::UpdatePictureArea() {
    PlaybackGeometry g;
    // In full screen the picture fills the whole frame, otherwise only the content area.
    g.pictureArea = (state_.fullScreen ? layout_.frame : layout_.contentArea).toRect();
    g.devicePixelRatio = devicePixelRatioF();
    g.indicatorCentre = layout_.frameCentre.toPoint();
    g.clock = layout_.recordingClock.toRect();
    g.discAnchor = state_.sidePanelAutoHidden ? layout_.windowAnchor : layout_.videoAnchor;
    g.seekBar = layout_.bar.seekBar.toRect();
    g.volume = layout_.bar.volume.toRect();
    // An empty rectangle when the control bar is hidden.
    g.controlBar = state_.controlBarVisible ? layout_.controlBar.toAlignedRect() : QRect();
    g.mode = state_.aspectMode;
    playback_.SetGeometry(g);
}

ButtonLook CChildView::CurrentLook() const {
    // Built fresh from `state_` on each call, so the button images always follow the state as it
    // is at that moment.
    ButtonLook look;
    look.playing = !IsPausedOrStopped();
    look.recording = state_.recordingMark.load() != 0;
    look.finiteDuration = state_.seekBarShown.load();
    look.muted = state_.muted;
    look.aspect = state_.aspectMode;
    look.favourite = state_.favourite;
    look.selectedTab = state_.selectedTab;
    look.conversationOpen = ConversationOpen();
    return look;
}

void CChildView::RefreshButtonImages() {
    buttons_.ApplyLook(CurrentLook(), assets_);
    SyncMessengerShown();
    panel_.InvalidateLayer();  // the page's buttons, the selected tab
    RequestRedraw();
}

void CChildView::ApplyTheme(int background, int color) {
    // The assets are prepared again at the current sizes before the images are refreshed, so the
    // buttons take the newly selected theme.
    assets_.SelectTheme(background, color);
    assets_.Prepare(layout_.contentArea.size().toSize(), layout_.tabsBar.size().toSize(),
                    layout_.sidePanel.size().toSize(), layout_.controlBar.size().toSize());
    RefreshButtonImages();
}

// ---- Repaint -------------------------------------------------------------------------

void CChildView::RequestRedraw() {
    // The atomic flag stays set until IssueRedraw clears it, so every call in between returns at
    // once and only one lambda is posted.
    if (redrawQueued_.exchange(true)) return;  // one queued request is enough
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (redrawTimer_->isActive()) return;  // the period's end issues it
            const qint64 since =
                lastFullRepaint_.isValid() ? lastFullRepaint_.elapsed() : kRedrawPeriodMs;
            // A request `since` ms after the last full repaint is issued at once when since is at
            // least kRedrawPeriodMs, otherwise after kRedrawPeriodMs − since; e.g. 4 ms before the
            // period ends it waits 4 ms.
            if (since >= kRedrawPeriodMs)
                IssueRedraw();
            else
                redrawTimer_->start(static_cast<int>(kRedrawPeriodMs - since));
        },
        Qt::QueuedConnection);
}

void CChildView::IssueRedraw() {
    // Cleared before update(), so a request made while this redraw is pending queues another one.
    redrawQueued_.store(false);
    lastFullRepaint_.start();
    ++fullRepaints_;
    update();
}

void CChildView::InvalidatePanelLayer() {
    // Only the side panel's rectangle is repainted, after its cached layer is dropped.
    panel_.InvalidateLayer();
    update(layout_.sidePanel.toAlignedRect());
}

void CChildView::RefreshPanelLayer() {
    // The layer holds content only while the panel is visible and a tab is selected.
    const bool shown = state_.sidePanelVisible && state_.selectedTab != SideTab::None;
    panel_.RefreshLayer(shown, layout_.sidePanel, devicePixelRatioF(), [this](QPainter& painter) {
        PaintScene scene{state_, layout_, assets_, menus_, buttons_, playback_, {}, nullptr};
        // The scene gets the pages of side tab values 0 to 3.
        for (int i = 0; i < 4; ++i) scene.pages[i] = Page(static_cast<SideTab>(i));
        ViewPainter(scene).PaintSidePanelContent(painter);
    });
}

void CChildView::paintEvent(QPaintEvent*) {
    // The cache first; the paint itself only reads.
    RefreshPanelLayer();
    QPainter painter(this);
    // The panel layer refreshed just above is handed to the painter; RefreshPanelLayer's own scene
    // has none.
    PaintScene scene{state_, layout_, assets_, menus_, buttons_, playback_, {}, panel_.Layer()};
    for (int i = 0; i < 4; ++i) scene.pages[i] = Page(static_cast<SideTab>(i));
    ViewPainter(scene).Paint(painter);
}

// ---- Status texts and EngineView --------------------------------------------------------

QString CChildView::StatusText() const {
    // Empty while the indicator is not busy.
    return playback_.Indicator().IsBusy() ? playback_.Indicator().Text() : QString();
}

void CChildView::StartStatus(int activity, const QString& text) {
    playback_.StartStatus(activity, text);
}

void CChildView::StopStatus(int activity) {
    playback_.StopStatus(activity);
}

void CChildView::ShowSeekBar(bool show) {
    playback_.ShowSeekBar(show);
}

void CChildView::SetDurationInfo(int seconds, bool seekable) {
    playback_.SetDurationInfo(seconds, seekable);
}

void CChildView::SetFirstPicturePending() {
    playback_.SetFirstPicturePending();
}

void CChildView::OnPlaybackStopped() {
    // `idle` means no picture is shown; CountPointerIdle and EnterFullScreen read it.
    state_.idle.store(true);
    playback_.OnPlaybackStopped();
}

void CChildView::LayoutForAudio() {
    playback_.LayoutForAudio();
}

void CChildView::ClearRecordingMark() {
    playback_.ClearRecordingMark();
}

std::string CChildView::RecordingBaseName() const {
    return playback_.RecordingBaseName();
}

void CChildView::SetRecordingBaseName(const std::string& name) {
    playback_.SetRecordingBaseName(name);
}

std::string CChildView::RecordDirectory() const {
    return playback_.RecordDirectory();
}

std::string CChildView::RecordFormat() const {
    return playback_.RecordFormat();
}

void CChildView::ResetForNewRun() {
    // A new run: queued engine work of the previous one is dropped from here.
    playback_.ResetForNewRun();
    SyncPlaybackState();
}

void CChildView::ShowPauseImage() {
    // Marks the stream as started and the player as playing, so CurrentLook shows the playing
    // button images.
    state_.streamStarted = true;
    SetPausedOrStopped(false);
    RefreshButtonImages();
}

void CChildView::ClearPausedOrStopped() {
    SetPausedOrStopped(false);
}

void CChildView::ReleasePicture() {
    playback_.ReleasePicture();
    RequestRedraw();
}

void CChildView::SetMaximized(bool maximized) {
    state_.frameMaximized = maximized;
    RequestRedraw();
}

void CChildView::OnRecordingUnavailable(const QString& text) {
    // Posted: the engine may be inside a synchronous send, and a box must not
    // open there.
    QPointer<CChildView> self(this);
    // The QPointer lets the posted call check that the view still exists before it opens the box.
    QMetaObject::invokeMethod(
        this,
        [self, text] {
            if (self) tvx::ShowMessageBox(self, text, QStringLiteral("Error"), tvx::MbIcon::Error);
        },
        Qt::QueuedConnection);
}

namespace {

// The first file or address a drop carries; empty when none.
QString DroppedItem(const QMimeData* data) {
    // The first valid URL wins, local files as paths; failing that, the first line of the text,
    // trimmed, so the text "a\nb" gives "a".
    if (!data) return {};
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isValid()) return url.isLocalFile() ? url.toLocalFile() : url.toString();
    }
    if (data->hasText()) return data->text().section(QLatin1Char('\n'), 0, 0).trimmed();
    return {};
}

}  // namespace

void CChildView::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted here gets no drop event from Qt.
    if (!DroppedItem(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CChildView::dropEvent(QDropEvent* event) {
    const QString item = DroppedItem(event->mimeData());
    if (item.isEmpty()) return;
    event->acceptProposedAction();
    // Opened from the event loop: the drop source is not kept waiting on the
    // stop-and-wait.
    QPointer<CChildView> self(this);
    // The QPointer lets the posted call skip the open when the view is gone by then.
    QMetaObject::invokeMethod(
        this,
        [self, item] {
            if (self) self->opens_.OpenDropped(item);
        },
        Qt::QueuedConnection);
}

void CChildView::AttachEngine(VideoEngine* engine) {
    // The session and the opens both get the same engine.
    session_.AttachEngine(engine);
    opens_.AttachEngine(engine);
}

QString CChildView::PlayingName() const {
    const QString name = opens_.StreamName();
    // The stream's name when there is one, otherwise the local file's title.
    return name.isEmpty() ? opens_.LocalFileTitle() : name;
}

void CChildView::OnFrameClosing() {
    playback_.OnFrameClosing();
    // Printed only when the environment variable is set, and flushed so the output is complete
    // before the program exits.
    if (qEnvironmentVariableIsSet("TARVOX_PICTURE_STATS")) {
        // For the benchmark: pictures presented and those shown late.
        std::printf("pictures %lld late %lld\n", static_cast<long long>(PictureCount()),
                    static_cast<long long>(LatePictureCount()));
        std::fflush(stdout);
    }
    // Saved after the playback side has been told the frame is closing.
    SaveState();
}

void CChildView::SaveState() {
    // `saved_` makes every later call a no-op, so the state is written only once per run.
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
    settings_.WriteText(settings::kVolume, PlayerVolume::Save());
    themes_->StoreAtExit();  // last: a failed copy leaves the stored theme as it was
}

// ---- Presenter ---------------------------------------------------------------------------

PixelRect CChildView::PictureTarget(int codedWidth, int codedHeight) {
    return playback_.PictureTarget(codedWidth, codedHeight);
}

bool CChildView::WantsSnapshot() const {
    return playback_.WantsSnapshot();
}

BgraCanvas CChildView::PictureCanvas(int width, int height) {
    return playback_.PictureCanvas(width, height);
}

void CChildView::OnFirstPicture(const PresentedPicture& picture) {
    // A picture is shown, so the view is no longer idle.
    state_.idle.store(false);
    playback_.OnFirstPicture(picture);
}

bool CChildView::TakeSnapshot(const PresentedPicture& picture) {
    // Only catalogue streams (codes over 5 characters) upload a thumbnail;
    // the request is consumed either way.
    return playback_.TakeSnapshot(picture);
}

void CChildView::RemoveBufferingText() {
    playback_.RemoveBufferingText();
}

void CChildView::DrawPicture(const PresentedPicture& p) {
    state_.idle.store(false);
    playback_.DrawPicture(p);
}

// ---- Playback side -------------------------------------------------------------------------

PlaybackHooks CChildView::MakePlaybackHooks() {
    PlaybackHooks h;
    // An empty rectangle asks for a full redraw through the coalescing path; any other rectangle
    // repaints just that area at once.
    h.repaint = [this](const QRect& r) {
        if (r.isEmpty())
            RequestRedraw();
        else
            update(r);
    };
    // Pulls the playback's seek bar, audio-only and recording state into the view and lays out
    // again.
    h.relayout = [this] { SyncPlaybackState(); };
    h.resetScreenMode = [this] {
        // Every play request: Fit Screen, its check mark and button image.
        state_.aspectMode = ScreenMode::Fit;
        menus_.SetScreenModeCheck(static_cast<int>(ScreenMode::Fit));
    };
    h.recordingCleared = [this] {
        // A mark of 0 means not recording; CurrentLook reads it for the record button.
        state_.recordingMark.store(0);
        RefreshButtonImages();
    };
    h.firstPicture = [this] {
        // The controls come up with the first picture (a press toggles them).
        if (!state_.hiddenByIdleness && !state_.fullScreen) state_.controlBarVisible = true;
        opens_.OnFirstPicture();  // the viewing report of a catalogue stream
    };
    // Each audio tick checks whether the side panel should be hidden or shown again.
    h.audioTick = [this] { AutoHideSidePanel(); };
    h.reportState = [this](const std::string& state) { opens_.ReportState(state); };
    h.uploadSnapshot = [this](const PresentedPicture& picture) {
        opens_.UploadSnapshot(picture.coded);
    };
    // Each picture tick samples the pointer for the idleness that hides the controls.
    h.pictureTick = [this] { CountPointerIdle(); };
    return h;
}

void CChildView::SyncPlaybackState() {
    // Copied before Relayout, because MakeLayoutInput reads the seek bar and audio-only flags.
    state_.seekBarShown.store(playback_.SeekBarShown());
    state_.audioOnly.store(playback_.IsAudioOnly());
    state_.recordingMark.store(playback_.Clock().Mark());
    Relayout();
    RefreshButtonImages();
}

void CChildView::AutoHideSidePanel() {
    if (width() <= 0 || height() <= 0) return;
    bool changed = false;
    if (state_.sidePanelAutoHidden) {
        // Shown again only when the bar, placed for the shown panel, would
        // not meet it: no flip-flop around the threshold width.
        if (layout_.frame.right() > layout_.sidePanel.right() + layout::kControlBarWidth) {
            LayoutInput trial = MakeLayoutInput();
            trial.sidePanelAutoHidden = false;
            trial.sidePanelVisible = true;
            trial.controlBarNeedsPlacing = true;
            // The trial runs on a copy, so `layout_` is unchanged unless the panel really comes
            // back.
            ViewLayout probe = layout_;
            probe.Layout(trial);
            if (!probe.sidePanel.intersects(probe.controlBar)) {
                state_.sidePanelAutoHidden = false;
                state_.sidePanelVisible = true;
                changed = true;
            }
        }
    } else if (state_.sidePanelVisible && state_.controlBarVisible &&
               layout_.sidePanel.intersects(layout_.controlBar)) {
        state_.sidePanelVisible = false;
        state_.sidePanelAutoHidden = true;
        changed = true;
    }
    if (!changed) return;
    // The bar is placed anew by the next layout, to fit the panel's new state.
    state_.controlBarNeedsPlacing = true;
    Relayout();
}

// ---- Input -------------------------------------------------------------------------------

void CChildView::mouseMoveEvent(QMouseEvent* event) {
    // The flag tells the router whether the left button is held during the move.
    router_.Move(event->position(), event->globalPosition().toPoint(),
                 event->buttons() & Qt::LeftButton);
}

void CChildView::leaveEvent(QEvent* event) {
    router_.Leave();
    QWidget::leaveEvent(event);
}

void CChildView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        router_.Press(event->position(), event->globalPosition().toPoint());
    // A press can move the focus to or from a drawn text box, so the input method state is checked
    // after it.
    UpdateInputMethod();
}

void CChildView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        router_.Release(event->position(), event->globalPosition().toPoint());
    else if (event->button() == Qt::RightButton)
        router_.RightRelease(event->position(), event->globalPosition().toPoint());
    UpdateInputMethod();
}

void CChildView::wheelEvent(QWheelEvent* event) {
    // Wheel use counts as activity for the idle check; WheelOverPicture gets the wheel first, and
    // the router only when it declines.
    state_.pointerIdleCount = 0;
    if (WheelOverPicture(*this, event->position(), event->angleDelta().y())) return;
    router_.Wheel(event->position(), event->angleDelta().y());
}

void CChildView::MoveControlBar(const QRectF& bar) {
    // The old and new bar rectangles are repainted together, so the spot the bar left is cleared.
    const QRect before = layout_.controlBar.toAlignedRect();
    layout_.MoveControlBar(bar, state_.seekBarShown.load());
    buttons_.Place(layout_);
    sliders_.seek.SetRect(layout_.bar.seekBar);
    sliders_.volume.SetRect(layout_.bar.volume);
    UpdatePictureArea();
    update(before | layout_.controlBar.toAlignedRect());
}

SidePanelPage* CChildView::ShownPage() {
    // Null while the side panel is hidden, whatever tab is selected.
    if (!state_.sidePanelVisible) return nullptr;
    return Page(state_.selectedTab);
}

void CChildView::PageUsed() {
    InvalidatePanelLayer();
    UpdateInputMethod();
}

void CChildView::ShowPopup(int menuId, QPoint global, SidePanelPage* page) {
    commands_.Popup(menuId, global, page);
    // The panel layer is redrawn after the popup, as the chosen command may have changed the page.
    InvalidatePanelLayer();
}

void CChildView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Never falls back to the press handler.
    if (event->button() == Qt::LeftButton) router_.DoubleClick(event->position());
}

void CChildView::ButtonImage(int id, ButtonImageState state) {
    buttons_.ShowState(id, state, CurrentLook(), assets_);
    // These buttons are drawn in the side panel layer, so its cache has to be dropped as well.
    if (id == button::kFavourite || id == button::kEmail || id == button::kFacebook ||
        id == button::kSend)
        panel_.InvalidateLayer();  // drawn in the side panel layer
    // Otherwise only the button's own rectangle is repainted.
    if (const ImageButton* b = buttons_.Find(id)) update(b->Rect().toAlignedRect());
}

void CChildView::SetSizeCursor(Qt::Edges edges) {
    // An unchanged set of edges leaves the cursor as it is.
    if (edges == cursorEdges_) return;
    cursorEdges_ = edges;
    if (!edges) {
        unsetCursor();
        return;
    }
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        // Top-left and bottom-right corners take the falling diagonal cursor; top-right and
        // bottom-left take the rising one.
        const bool main =
            edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
        setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
        setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
}

void CChildView::SeekTo(int value) {
    // The value is a percentage of the source: 50 seeks to position 0.5, and 100 or more stops
    // instead.
    if (value >= 100) {
        // The end of the source: stop rather than seek past it.
        session_.Stop(false);
        return;
    }
    session_.Seek(static_cast<float>(value) / 100.0f);
}

void CChildView::SetVolume(int value, bool final) {
    // At most one write per 50 ms while the knob moves, and one on release.
    constexpr qint64 kVolumeWriteMs = 50;
    // With the knob moving, calls at 0, 20, 40 and 60 ms write at 0 and 60 ms only; a final call
    // always writes and restarts the interval.
    if (!final && lastVolumeWrite_.isValid() && lastVolumeWrite_.elapsed() < kVolumeWriteMs) return;
    lastVolumeWrite_.start();
    state_.muted = false;  // the speaker shows "btn_speaker" again
    // The writer, when set, takes a fraction from 0 to 1, so 75 becomes 0.75; otherwise the
    // player's level is set to the value itself.
    if (volumeWriter_)
        volumeWriter_(value / 100.0);
    else
        PlayerVolume::SetLevel(value);
    RefreshButtonImages();
}

// ---- Timers and toast --------------------------------------------------------------------

void CChildView::OnTimer(int id) {
    // The playback's timers (indicator, clock, snapshot, audio tick) run in
    // its own table; a tick given here by id goes there too.
    if (playback_.OnTimer(id)) return;
    if (id == kCaretTimer) {
        // The focused box's caret blinks; with no focused box, or once its
        // editing ended, the timer stops.
        SidePanelPage* page = ShownPage();
        // CaretTick returning false, a hidden panel or a box without focus all stop the timer, and
        // UpdateInputMethod starts it again.
        if (!page || !page->TextBoxFocused() || !page->CaretTick()) {
            timers_->Stop(kCaretTimer);
            return;
        }
        InvalidatePanelLayer();
        return;
    }
    if (id == kToastTimer) {
        // Stopped on its first tick, so the toast shows once for kToastMs.
        timers_->Stop(kToastTimer);
        state_.toastVisible = false;
        update(layout_.toast.toAlignedRect());
    }
}

void CChildView::CountPointerIdle() {
    const QPoint pos = QCursor::pos();
    const QPoint moved = pos - idleSample_;
    idleSample_ = pos;
    // A sample that moved more than 2 px on either axis is not counted as still.
    if (std::abs(moved.x()) > 2 || std::abs(moved.y()) > 2) return;
    // The fifth counted still sample resets the count and goes on to hide the controls.
    if (++state_.pointerIdleCount < 5) return;
    state_.pointerIdleCount = 0;
    // Hidden while a video is presented and nothing is being handled: no
    // open menu, no held button, knob or dragged bar.
    const bool video = !state_.idle.load() && !state_.audioOnly.load();
    if (!video || state_.hiddenByIdleness || state_.menuOpen || router_.PressedButton() >= 0 ||
        router_.DraggingControlBar() || sliders_.seek.Held() || sliders_.volume.Held())
        return;
    // With the bar and the panel both hidden already there is nothing to change.
    if (!state_.controlBarVisible && !state_.sidePanelVisible) return;
    state_.controlBarVisible = false;
    state_.sidePanelVisible = false;
    state_.hiddenByIdleness = true;
    ControlsChanged();
}

void CChildView::EnterFullScreen() {
    // Not when nothing is shown or only audio plays.
    if (state_.fullScreen || state_.idle.load() || state_.audioOnly.load()) return;
    state_.fullScreen = true;
    state_.controlBarVisible = false;
    state_.sidePanelVisible = false;
    state_.hiddenByIdleness = true;
    state_.maximized = true;
    // The frame is maximised only when it is not maximised already.
    if (frameOps_ && !frameOps_->IsMaximized()) frameOps_->Maximize();
    Relayout();
    RefreshButtonImages();
}

void CChildView::LeaveFullScreen() {
    if (!state_.fullScreen) return;
    state_.fullScreen = false;
    // The side panel is shown again on leaving, whatever it was before entering.
    state_.sidePanelVisible = true;
    state_.hiddenByIdleness = false;
    state_.maximized = false;
    if (frameOps_) frameOps_->Restore();
    Relayout();
    RefreshButtonImages();
}

void CChildView::ToggleFullScreen() {
    if (state_.fullScreen)
        LeaveFullScreen();
    else
        EnterFullScreen();
}

void CChildView::SetEngineActive(bool active) {
    state_.engineActive = active;
}

void CChildView::ShowToast(const QString& text) {
    state_.toastText = text;
    state_.toastVisible = true;
    // Starting again while a toast is shown restarts the interval for the new text.
    timers_->Start(kToastTimer, kToastMs);
    update(layout_.toast.toAlignedRect());
}

void CChildView::keyPressEvent(QKeyEvent* event) {
    state_.pointerIdleCount = 0;
    // A key that `keys_` does not handle goes on to QWidget's own handling.
    if (!keys_.Press(*event)) QWidget::keyPressEvent(event);
}

void CChildView::UpdateInputMethod() {
    // Input methods (dead keys, compose, CJK) only while a drawn box has the
    // focus.
    const SidePanelPage* page = Page(state_.selectedTab);
    const bool on = page && page->TextBoxFocused();
    // The caret blinks while a box has the focus (timer 1064).
    if (on && !timers_->IsRunning(kCaretTimer)) timers_->Start(kCaretTimer, kCaretPeriodMs);
    // The attribute is changed only when it differs, and the input method is told only while the
    // view has the focus.
    if (testAttribute(Qt::WA_InputMethodEnabled) == on) return;
    setAttribute(Qt::WA_InputMethodEnabled, on);
    if (hasFocus()) QGuiApplication::inputMethod()->update(Qt::ImEnabled);
}

void CChildView::inputMethodEvent(QInputMethodEvent* event) {
    // Only the committed text is passed on; the preedit text of the event is not used.
    keys_.Commit(event->commitString());
    event->accept();
}

QVariant CChildView::inputMethodQuery(Qt::InputMethodQuery query) const {
    const SidePanelPage* page = Page(state_.selectedTab);
    const bool on = page && page->TextBoxFocused();
    switch (query) {
        case Qt::ImEnabled:
            return on;
        case Qt::ImCursorRectangle:
            // The caret rectangle lets the input method place its window next to the focused box.
            return on ? page->CaretRect() : QRectF();
        default:
            return QWidget::inputMethodQuery(query);
    }
}

bool CChildView::focusNextPrevChild(bool) {
    return false;  // Tab reaches the view (its text boxes)
}

// ---- Widget life ----------------------------------------------------------------------------

void CChildView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Each resize lays the view out again, which is also how the first real layout happens.
    Relayout();
}

void CChildView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again: the playback is no longer occluded and gets the picture area anew.
    playback_.SetOccluded(false);
    UpdatePictureArea();
}

void CChildView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    playback_.SetOccluded(true);
}

void CChildView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const QWidget* top = window();
        // A minimised top-level window counts as occluded just like a hidden view.
        playback_.SetOccluded(!isVisible() || (top && top->isMinimized()));
    }
}
