// The view's info page, My Streams / File Record page and messenger page:
// creation and what reaches them from the engine, the frame and the service.
#include <QPointer>

#include "panels/channels/ChannelsPage.h"
#include "panels/info/InfoPage.h"
#include "panels/messenger/MessengerPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/mpris/DesktopNotifier.h"
#include "platform/text/TextFormat.h"
#include "service/StreamRequests.h"
#include "view/ChildView.h"
#include "view/playback/RunGeneration.h"
#include "view/session/ServiceAnswers.h"

using namespace tvx;

void CChildView::InstallChannelsPage() {
    ChannelsPage::Hooks hooks;
    hooks.redraw = [this] { RequestRedraw(); };
    hooks.redrawRect = [this](const QRect& r) { update(r); };
    hooks.blocked = [this](std::int64_t userId) { return blocks_.IsBlocked(userId); };
    // The lambda's return type is deduced, so it returns a copy of recent_ and not a reference.
    hooks.recent = [this] { return recent_; };
    hooks.recentChanged = [this](const std::vector<Channel>& records) {
        recent_ = records;
        // The flag is only raised here; nothing in this file clears it.
        recentChanged_ = true;
    };
    hooks.searching = [this](bool on) {
        if (on)
            StartStatus(kStatusSearching);
        else
            StopStatus(kStatusSearching);
    };
    hooks.playingCode = [this] { return opens_.StreamCode(); };
    hooks.favouriteShown = [this](bool favourite) {
        state_.favourite = favourite;
        RefreshButtonImages();
    };
    hooks.listed = [this](const std::vector<Channel>& rows, int row) {
        opens_.SetChannels(rows, row);
    };
    hooks.play = [this](int row, bool recentTab) {
        // The recent tab is marked by passing the kRecentList path flag; the catalogue passes 0.
        return opens_.PlayCatalogueEntry(row, recentTab ? OpenPaths::kRecentList : 0);
    };
    hooks.startCaret = [this] { timers_->Start(kCaretTimer, kCaretPeriodMs); };
    hooks.boxOwner = this;
    panel_.InstallChannels(std::make_unique<ChannelsPage>(std::move(hooks)));
}

// The info page, then the records page, then the messenger are installed. Each changed hook
// invalidates the panel layer so the page is redrawn.
void CChildView::InstallPanelPages() {
    auto info = std::make_unique<InfoPage>([this] { RequestRedraw(); });
    info->SetChangedHook([this] { InvalidatePanelLayer(); });
    panel_.InstallInfo(std::move(info));

    RecordsPage::Hooks hooks;
    hooks.redraw = [this] { RequestRedraw(); };
    hooks.playFile = [this](const QString& path) { opens_.PlayRecording(path); };
    hooks.deleteFile = [this](const QString& path) { return opens_.DeleteRecording(path); };
    // The record is matched by both SongId and Code. For example, a match at index 2 gives
    // SetChannels(rows, 2) and then PlayCatalogueEntry(2, 0); with no match nothing plays.
    // SetChannels runs first so the index refers to this list.
    hooks.playStream = [this](const Channel& record) {
        if (!panel_.Records()) return;
        // An encrypted stream needs its password first: the decrypt dialog
        // (never its sealed address).
        if (record.EncryptedPassword == 1) {
            // Without a channels page, an encrypted stream is silently not played.
            if (panel_.Channels()) panel_.Channels()->RequestDecrypt(record);
            return;
        }
        const std::vector<Channel>& rows = panel_.Records()->Streams();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].SongId != record.SongId || rows[i].Code != record.Code) continue;
            opens_.SetChannels(rows, static_cast<int>(i));
            opens_.PlayCatalogueEntry(static_cast<int>(i), 0);
            return;
        }
    };
    hooks.boxOwner = this;
    hooks.thumbnail = [this](const QString& code) {
        // Thumbnails live on the channels page; without it, an empty image comes back.
        return panel_.Channels() ? panel_.Channels()->Thumbnails().Lookup(code) : QImage();
    };
    hooks.wantThumbnails = [this](const std::vector<QString>& codes) {
        if (panel_.Channels()) panel_.Channels()->Thumbnails().Refresh(codes);
    };
    auto records =
        std::make_unique<RecordsPage>(std::move(hooks), QString::fromStdString(RecordDirectory()));
    records->SetChangedHook([this] { InvalidatePanelLayer(); });
    panel_.InstallRecords(std::move(records));
    InstallMessenger();
}

void CChildView::InstallMessenger() {
    MessengerPage::Hooks hooks;
    hooks.redraw = [this] { RequestRedraw(); };
    hooks.relayout = [this] { ControlsChanged(); };
    // An empty id stands for "no service".
    hooks.selfId = [this] { return service_ ? service_->User().UserId : std::string(); };
    hooks.deleteConversation = [this](int partnerId) {
        // Without a service or sign-in, the request is dropped and nothing is reported.
        if (service_ && service_->SignedIn())
            service_->Enqueue(DeleteConversation(service_->Addresses(),
                                                 {service_->User().UserId, service_->User().Token},
                                                 std::to_string(partnerId)));
    };
    hooks.deleteMessage = [this](int messageId) {
        if (service_ && service_->SignedIn())
            service_->Enqueue(DeleteMessage(service_->Addresses(),
                                            {service_->User().UserId, service_->User().Token},
                                            std::to_string(messageId)));
    };
    hooks.windowActive = [this] { return isActiveWindow(); };
    // The notifier is made once, at install. Every copy of the hook shares it through the captured
    // shared pointer.
    hooks.notify = [notifier = std::make_shared<DesktopNotifier>()](const QString& summary,
                                                                    const QString& body) {
        notifier->Notify(summary, body);
    };
    auto messenger = std::make_unique<MessengerPage>(std::move(hooks));
    messenger->SetChangedHook([this] { InvalidatePanelLayer(); });
    panel_.InstallMessenger(std::move(messenger));

    commands_.SetSendHook([this] {
        // Send does nothing unless the messenger tab is selected.
        if (panel_.Messenger() && state_.selectedTab == SideTab::Messenger)
            panel_.Messenger()->SendFromBox();
    });
    // "Send Message" on a stream row: the owner's conversation, on the
    // messenger tab.
    commands_.SetSendMessageHook([this] {
        if (!panel_.Messenger() || !panel_.Channels() || !panel_.Channels()->MenuRecord()) return;
        // The menu record is copied before the tab switch, which may change what the channels page
        // holds.
        const Channel owner = *panel_.Channels()->MenuRecord();
        // A UserId of zero or less has no conversation to open.
        if (owner.UserId <= 0) return;
        state_.selectedTab = SideTab::Messenger;
        panel_.Messenger()->OpenConversation(owner.UserId, owner.UserName);
        ControlsChanged();
    });
}

void CChildView::SetService(ServiceAnswers* service) {
    // service_ is stored even when there is no messenger page, because the other hooks read it. A
    // null service attaches a null model.
    service_ = service;
    if (!panel_.Messenger()) return;
    ConversationModel* model = service ? &service->Conversations() : nullptr;
    panel_.Messenger()->Attach(model);
}

int CChildView::MessageInputHeight() const {
    // 40 is the fallback height while no messenger page exists.
    return panel_.Messenger() ? panel_.Messenger()->InputHeight() : 40;
}

void CChildView::SyncMessengerShown() {
    if (panel_.Messenger())
        panel_.Messenger()->SetShown(state_.sidePanelVisible &&
                                     state_.selectedTab == SideTab::Messenger);
}

bool CChildView::ConversationOpen() const {
    return panel_.Messenger() && panel_.Messenger()->ConversationOpen();
}

void CChildView::RefreshRecordingsList() {
    if (!panel_.Records()) return;
    const QString folder = QString::fromStdString(RecordDirectory());
    // A changed folder is switched to; the same folder is just re-read.
    if (folder != panel_.Records()->Folder())
        panel_.Records()->SetFolder(folder);
    else
        panel_.Records()->Reload();
}

void CChildView::ShowStreamInfo(const Channel& record) {
    if (panel_.Info()) panel_.Info()->SetStream(record);
}

void CChildView::SetStreamInfo(int width, int height, int videoKbps, int audioKbps,
                               const std::string& videoCodec, const std::string& audioCodec,
                               bool hardware) {
    // Engine threads: the page is changed and measured on the UI thread;
    // facts of an earlier run are dropped.
    PostForRun(
        this, playback_.Runs(),
        [this, width, height, videoKbps, audioKbps, hardware,
         video = QString::fromStdString(videoCodec), audio = QString::fromStdString(audioCodec)] {
            // The info page may not be installed when the queued call runs.
            if (!panel_.Info()) return;
            panel_.Info()->SetVideoInfo(width, height, videoKbps, audioKbps, video, audio);
            panel_.Info()->SetHardware(hardware);
        });
}
