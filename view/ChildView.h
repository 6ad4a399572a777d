// CChildView: the main view. It fills the frame and draws the whole window
// (title bar, menu bar, caption buttons, tabs bar, side panel, control bar,
// video picture) itself. Its work lives in focused pieces: ViewLayout
// (geometry), ViewAssets (theme images, brushes, fonts), ViewPainter (the
// paint order), ButtonSet (the image buttons), MenuModel (menus), the side
// panel pages and ViewPlayback (the picture, the status indicator, the
// toast, the recording clock, the audio disc, the sliders). The view ties them
// together, keeps the ViewState and carries the engine's EngineView and
// Presenter sides.
//
// Painting: one painter, on the UI thread (paintEvent). RequestRedraw() may
// be called from any thread: an atomic flag and one queued update, at most
// one full-window repaint per 30 ms. Painting never changes state; caches are
// rebuilt by layout and theme changes before the paint. The side panel, which
// lies over the picture, is kept drawn in a layer: a picture repaints the
// picture's rectangle and puts the layer over it, and the layer is drawn
// again only after the panel changed (layout, theme, tab, its buttons, a page
// event or a page's own change).
//
// Threading contract
//  - The widget, its pieces and every non-atomic ViewState field belong to
//    the UI thread.
//  - Presenter hooks and EngineView methods go to ViewPlayback, which keeps
//    the contract of engine/EngineView.h and engine/Presenter.h: work from
//    engine threads is queued, tagged with the run generation (stale work of
//    an earlier run is dropped); nothing blocks on the UI thread.
//
// Persistence: when the frame closes, the view stores "fullScreen" (the
// frame's real maximised state), "blocks", when it changed, the recent
// streams file, the player's volume ("Volume"), and last a newly chosen theme picture
// (view/chrome/Themes.h).
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "assets/ViewAssets.h"
#include "engine/EngineView.h"
#include "engine/Presenter.h"
#include "panels/SidePanelPage.h"
#include "platform/settings/BlockLists.h"
#include "platform/settings/Preferences.h"
#include "service/Records.h"
#include "view/SidePanel.h"
#include "view/ViewState.h"
#include "view/chrome/ButtonSet.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/ViewLayout.h"
#include "view/input/CommandTable.h"
#include "view/input/InputRouter.h"
#include "view/input/KeyRouter.h"
#include "view/playback/OpenPaths.h"
#include "view/playback/PlaybackSession.h"
#include "view/playback/ViewPlayback.h"

class QTimer;

namespace tvx {
class TimerTable;
}

namespace tvx {
class ChannelsPage;
class InfoPage;
class MessengerPage;
class RecordsPage;
class FrameOps;
class MessageTarget;
class PreferencesApply;
class ServiceAnswers;
class Themes;
class SettingsStore;
}  // namespace tvx

class CChildView : public QWidget,
                   public tvx::Presenter,
                   public tvx::SessionView,
                   public tvx::InputHost {
    Q_OBJECT
public:
    // Full-window repaints are at least this far apart.
    static constexpr int kRedrawPeriodMs = 30;

    // `requests`, when not null, receives the playback session's requests
    // (1037, 1040, 1046, 1048) instead of the session itself (tests record
    // them there); `frameOps` carries out the window operations; `settings`
    // is read at creation and written at the end. All three must outlive the
    // view (requests and frameOps may be null).
    CChildView(tvx::MessageTarget* requests, tvx::FrameOps* frameOps, tvx::SettingsStore& settings,
               QWidget* parent = nullptr);
    ~CChildView() override;

    // ---- Repaint ---------------------------------------------------------------
    // [any thread] Asks for one full-window repaint (coalesced, throttled).
    void RequestRedraw();
    // Full-window repaints issued so far (tests, benchmarks).
    int FullRepaints() const { return fullRepaints_.load(); }

    // ---- Pieces (UI thread) -------------------------------------------------------
    const tvx::ViewLayout& Layout() const { return layout_; }
    tvx::ViewState& State() { return state_; }
    const tvx::ViewState& State() const { return state_; }
    tvx::ViewAssets& Assets() { return assets_; }
    tvx::MenuModel& Menus() { return menus_; }
    tvx::ButtonSet& Buttons() { return buttons_; }
    tvx::ViewPlayback& Playback() { return playback_; }
    const tvx::ViewPlayback& Playback() const { return playback_; }
    tvx::SidePanelPage* Page(tvx::SideTab tab) const { return panel_.Page(tab); }
    // Replaces the page of `tab` (the panels plug in here).
    void SetPage(tvx::SideTab tab, std::unique_ptr<tvx::SidePanelPage> page);
    // Whether `page` is one of the view's pages now (a pop-up menu's nested
    // event loop may have replaced it).
    bool HasPage(const tvx::SidePanelPage* page) const { return panel_.HasPage(page); }
    // The streams page (tabs, search box, channel list) behind the menu tab.
    tvx::ChannelsPage& Channels() { return *panel_.Channels(); }
    // The info page (info tab) and the My Streams / File Record page (menu
    // tab), as made at creation: not to be called once SetPage replaced them.
    tvx::InfoPage& Info() { return *panel_.Info(); }
    tvx::RecordsPage& Records() { return *panel_.Records(); }
    const tvx::PreferenceRecord& Preferences() const { return prefs_; }
    // The record, the playback side and the engine take new preferences; the
    // record folder list follows (PreferencesApply.cpp).
    void SetPreferences(const tvx::PreferenceRecord& record);
    // Receives 1057 from the Preferences dialog.
    tvx::PreferencesApply& PreferencesTarget() { return *prefsApply_; }
    // The theme selectors as changed and kept; receives 1060.
    tvx::Themes& Theme() { return *themes_; }
    tvx::BlockLists& Blocks() { return blocks_; }
    tvx::FrameOps* FrameOperations() const { return frameOps_; }
    tvx::SettingsStore& Settings() { return settings_; }
    tvx::InputRouter& Router() { return router_; }
    tvx::CommandTable& Commands() { return commands_; }
    tvx::TimerTable& Timers() { return *timers_; }
    // The open paths, playback buttons and recordings commands.
    tvx::OpenPaths& Opens() { return opens_; }
    // The one owner of playback control: requests, the engine's notices.
    tvx::PlaybackSession& Session() { return session_; }
    // The frame's engine, created after the view and destroyed before it
    // (null detaches it).
    void AttachEngine(tvx::VideoEngine* engine);
    // The service and messaging side (the configuration, the account, the
    // answers); null until the program wires it, and in view-only tests.
    tvx::ServiceAnswers* Service() const { return service_; }
    // Also attaches the messenger page to the service's conversations
    // (null detaches it: call before the service goes).
    void SetService(tvx::ServiceAnswers* service);
    // The messenger tab's page, as made at creation.
    tvx::MessengerPage& Messenger() { return *panel_.Messenger(); }

    // ---- Timers (UI thread) --------------------------------------------------------
    // Timer ticks by id: 1066 hides the toast, 1067 advances the recording
    // clock (and stops once the recording ended), 1068 asks for a thumbnail.
    void OnTimer(int id);
    // Full screen: only while a video is presented; the picture covers the
    // frame rectangle, bar and panel hidden (as by idleness), frame
    // maximised. Leaving restores the content area, shows the side panel and
    // restores the frame.
    void EnterFullScreen();
    void LeaveFullScreen();
    void ToggleFullScreen() override;
    // Whether the engine runs (not Idle).
    void SetEngineActive(bool active) override;
    QString PlayingName() const override;
    // Shows `text` as the toast for 3000 ms (timer 1066).
    void ShowToast(const QString& text);
    // One idle count of the pointer (every 30 pictures): counted when the
    // pointer stayed within 2 px of its last sample; the fifth hides the
    // control bar and the side panel (hidden by idleness) while a video is
    // presented.
    void CountPointerIdle();
    // The side panel layer is drawn again at the next paint.
    void InvalidatePanelLayer();
    // Times the side panel layer was drawn (tests, benchmarks).
    int PanelLayerBuilds() const { return panel_.LayerBuilds(); }

    // ---- Theme (UI thread) ---------------------------------------------------------
    // Selects background `background` (0, 1, 2) and colour `color` (0 blue,
    // 1 dark), refits the background, gives the buttons their images and
    // repaints.
    void ApplyTheme(int background, int color);
    // The recent streams (loaded at creation); MarkRecentChanged makes the
    // end of the view write them back.
    std::vector<tvx::Channel>& Recent() { return recent_; }
    void MarkRecentChanged() { recentChanged_ = true; }
    void SetRecentFilePath(const QString& path);

    // Lays out for the current size again (after a state change that moves
    // things: seek bar, side panel, full screen).
    void Relayout();
    // The buttons' images from the current state (after a state change).
    void RefreshButtonImages();
    tvx::ButtonLook CurrentLook() const;

    // The status line shown while nothing plays (empty when none).
    QString StatusText() const;

    // ---- tvx::Presenter ------------------------------------------------------------
    tvx::PixelRect PictureTarget(int codedWidth, int codedHeight) override;
    bool WantsSnapshot() const override;
    tvx::BgraCanvas PictureCanvas(int width, int height) override;

    // ---- tvx::EngineView and tvx::SessionView -------------------------------------------
    void StartStatus(int activity, const QString& text = {}) override;
    void StopStatus(int activity) override;
    void ShowSeekBar(bool show) override;
    void SetDurationInfo(int seconds, bool seekable) override;
    void SetFirstPicturePending() override;
    void SetRepaintNeeded() override { RequestRedraw(); }
    void OnPlaybackStopped() override;
    void ReportPlaybackState(const std::string& state) override {
        playback_.ReportPlaybackState(state);
    }
    void LayoutForAudio() override;
    void SetHardwareOptionMark(bool on) override { playback_.SetHardwareOptionMark(on); }
    bool IsRecordingMarked() const override { return playback_.IsRecordingMarked(); }
    void ClearRecordingMark() override;
    std::string RecordingBaseName() const override;
    void SetRecordingBaseName(const std::string& name) override;
    std::string RecordDirectory() const override;
    std::string RecordFormat() const override;
    bool VideoDisabled() const override { return playback_.VideoDisabled(); }
    bool HardwareRequested() const override { return playback_.HardwareRequested(); }
    // [UI thread] Also takes a changed record folder (after the preferences).
    void RefreshRecordingsList() override;
    // [UI thread] The info page shows `record` (a catalogue entry is played).
    void ShowStreamInfo(const tvx::Channel& record);
    // [any thread] Queued to the info page on the UI thread.
    void SetStreamInfo(int width, int height, int videoKbps, int audioKbps,
                       const std::string& videoCodec, const std::string& audioCodec,
                       bool hardware) override;
    void ResetForNewRun() override;
    void ShowPauseImage() override;
    void ClearPausedOrStopped() override;
    void ReleasePicture() override;
    void ClearStreamCode() override { playback_.ClearStreamCode(); }
    void ShowRunEnded() override;
    // ---- Window (the frame, UI thread) --------------------------------------------------
    void SetMaximized(bool maximized);
    // The frame is closing: the view stores its state.
    void OnFrameClosing();
    // [any thread] Shown in a box posted to the UI thread.
    void OnRecordingUnavailable(const QString& text) override;

    // ---- tvx::InputHost (UI thread) -------------------------------------------------
    void RunCommand(int command) override { commands_.Run(command); }
    void ButtonImage(int id, tvx::ButtonImageState state) override;
    void ButtonClick(int id) override { commands_.ButtonClick(id); }
    void Repaint(const QRectF& area) override { update(area.toAlignedRect()); }
    void SetSizeCursor(Qt::Edges edges) override;
    tvx::FrameOps* Frame() override { return frameOps_; }
    void SeekTo(int value) override;
    void SetVolume(int value, bool final) override;
    // Where volume levels go (default: the player's own level, PlayerVolume).
    void SetVolumeWriter(std::function<void(double level)> writer) {
        volumeWriter_ = std::move(writer);
    }
    tvx::Sliders& SliderSet() { return sliders_; }
    void ControlsChanged() override {
        Relayout();
        RefreshButtonImages();
    }
    void MoveControlBar(const QRectF& bar) override;
    tvx::SidePanelPage* ShownPage() override;
    void PageUsed() override;
    void ShowPopup(int menuId, QPoint global, tvx::SidePanelPage* page) override;

protected:
    // Presenter hooks (video decoding thread).
    bool IsOccluded() const override { return playback_.IsOccluded(); }
    void OnFirstPicture(const tvx::PresentedPicture& picture) override;
    bool TakeSnapshot(const tvx::PresentedPicture& picture) override;
    void RemoveBufferingText() override;
    void DrawPicture(const tvx::PresentedPicture& picture) override;

    // QWidget (UI thread).
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    bool focusNextPrevChild(bool next) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    // A file or an address dropped on the window opens it.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void LoadStoredState();
    // The info and records pages (ChildViewPanels.cpp).
    void InstallChannelsPage();
    void InstallPanelPages();
    void InstallMessenger();
    // The messenger's input height for the layout, and whether it shows a
    // conversation (ChildViewPanels.cpp).
    int MessageInputHeight() const;
    bool ConversationOpen() const;
    // Whether the messenger tab is on screen (new messages of its open
    // conversation are read at once only then).
    void SyncMessengerShown();
    void CreateMenuBarItems();
    tvx::LayoutInput MakeLayoutInput() const;
    void IssueRedraw();
    void UpdatePictureArea();
    void SaveState();
    // Playback side: its hooks, the state fields it drives, the audio-only
    // side-panel auto-hide.
    tvx::PlaybackHooks MakePlaybackHooks();
    void SyncPlaybackState();
    void AutoHideSidePanel();
    // Input methods only while a drawn text box has the focus.
    void UpdateInputMethod();
    void RefreshPanelLayer();

    tvx::FrameOps* const frameOps_;
    tvx::SettingsStore& settings_;

    tvx::ViewState state_;
    tvx::ViewLayout layout_;
    tvx::ViewAssets assets_;
    tvx::MenuModel menus_;
    tvx::ButtonSet buttons_;
    // The pages and the panel layer.
    tvx::SidePanel panel_{[this] { InvalidatePanelLayer(); }};
    tvx::InputRouter router_;  // holds a reference to sliders_ (declared below)
    std::function<void(double)> volumeWriter_;
    QElapsedTimer lastVolumeWrite_;
    tvx::CommandTable commands_;
    tvx::OpenPaths opens_{*this};
    tvx::KeyRouter keys_{state_, router_, commands_,
                         opens_, *this,   [this] { return Page(state_.selectedTab); }};
    tvx::ServiceAnswers* service_ = nullptr;  // not owned (the program's wiring)
    QPoint idleSample_;                       // the pointer at the last idle count
    std::unique_ptr<tvx::TimerTable> timers_;
    Qt::Edges cursorEdges_;
    int titleTextWidth_ = 0;

    tvx::PreferenceRecord prefs_;
    std::unique_ptr<tvx::PreferencesApply> prefsApply_;
    std::unique_ptr<tvx::Themes> themes_;
    tvx::BlockLists blocks_;
    std::string blocksAtLoad_;  // "blocks" as loaded (written back only when changed)
    std::vector<tvx::Channel> recent_;
    QString recentPath_;
    bool recentChanged_ = false;
    bool saved_ = false;

    // Repaint requests.
    std::atomic<bool> redrawQueued_{false};
    std::atomic<int> fullRepaints_{0};
    QTimer* redrawTimer_ = nullptr;  // single shot: the rest of the 30 ms period
    QElapsedTimer lastFullRepaint_;

    // The engine's side of the view; constructed last, destroyed first.
    tvx::ViewPlayback playback_;
    // The control bar's sliders as the input router sees them: the playback's
    // seek bar and volume slider.
    tvx::Sliders sliders_{playback_.SeekBar(), playback_.Volume()};
    // Playback control; constructed after the playback side it drives.
    tvx::PlaybackSession session_;
};
