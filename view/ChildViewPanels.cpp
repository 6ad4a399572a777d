// The view's info page, My Streams / File Record page and messenger page:
// creation and what reaches them from the engine, the frame and the service.
#include <QPointer>

#include "panels/info/InfoPage.h"
#include "panels/messenger/MessengerPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/mpris/DesktopNotifier.h"
#include "platform/text/TextFormat.h"
#include "service/StreamRequests.h"
#include "view/ChannelsPage.h"
#include "view/ChildView.h"
#include "view/playback/RunGeneration.h"
#include "view/session/ServiceAnswers.h"

using namespace tvx;

void CChildView::InstallPanelPages() {
    auto info = std::make_unique<InfoPage>([this] { RequestRedraw(); });
    info_ = info.get();
    info->SetChangedHook([this] { InvalidatePanelLayer(); });
    pages_[static_cast<int>(SideTab::Info)] = std::move(info);

    RecordsPage::Hooks hooks;
    hooks.redraw = [this] { RequestRedraw(); };
    hooks.playFile = [this](const QString& path) { opens_.PlayRecording(path); };
    hooks.deleteFile = [this](const QString& path) { return opens_.DeleteRecording(path); };
    hooks.playStream = [this](const Channel& record) {
        if (!records_) return;
        // An encrypted stream needs its password first: the decrypt dialog
        // (never its sealed address).
        if (record.EncryptedPassword == 1) {
            if (channels_) channels_->RequestDecrypt(record);
            return;
        }
        const std::vector<Channel>& rows = records_->Streams();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].SongId != record.SongId || rows[i].Code != record.Code) continue;
            opens_.SetChannels(rows, static_cast<int>(i));
            opens_.PlayCatalogueEntry(static_cast<int>(i), 0);
            return;
        }
    };
    hooks.boxOwner = this;
    hooks.thumbnail = [this](const QString& code) {
        return channels_ ? channels_->Thumbnails().Lookup(code) : QImage();
    };
    hooks.wantThumbnails = [this](const std::vector<QString>& codes) {
        if (channels_) channels_->Thumbnails().Refresh(codes);
    };
    auto records =
        std::make_unique<RecordsPage>(std::move(hooks), QString::fromStdString(RecordDirectory()));
    records_ = records.get();
    records->SetChangedHook([this] { InvalidatePanelLayer(); });
    pages_[static_cast<int>(SideTab::Search)] = std::move(records);
    InstallMessenger();
}

void CChildView::InstallMessenger() {
    MessengerPage::Hooks hooks;
    hooks.redraw = [this] { RequestRedraw(); };
    hooks.relayout = [this] { ControlsChanged(); };
    hooks.selfId = [this] { return service_ ? service_->User().UserId : std::string(); };
    hooks.deleteConversation = [this](int partnerId) {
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
    hooks.notify = [notifier = std::make_shared<DesktopNotifier>()](const QString& summary,
                                                                    const QString& body) {
        notifier->Notify(summary, body);
    };
    auto messenger = std::make_unique<MessengerPage>(std::move(hooks));
    messenger_ = messenger.get();
    messenger->SetChangedHook([this] { InvalidatePanelLayer(); });
    pages_[static_cast<int>(SideTab::Messenger)] = std::move(messenger);

    commands_.SetSendHook([this] {
        if (messenger_ && state_.selectedTab == SideTab::Messenger) messenger_->SendFromBox();
    });
    // "Send Message" on a stream row: the owner's conversation, on the
    // messenger tab.
    commands_.SetSendMessageHook([this] {
        if (!messenger_ || !channels_ || !channels_->MenuRecord()) return;
        const Channel owner = *channels_->MenuRecord();
        if (owner.UserId <= 0) return;
        state_.selectedTab = SideTab::Messenger;
        messenger_->OpenConversation(owner.UserId, owner.UserName);
        ControlsChanged();
    });
}

void CChildView::SetService(ServiceAnswers* service) {
    service_ = service;
    if (!messenger_) return;
    ConversationModel* model = service ? &service->Conversations() : nullptr;
    messenger_->Attach(model);
}

int CChildView::MessageInputHeight() const {
    return messenger_ ? messenger_->InputHeight() : 40;
}

void CChildView::SyncMessengerShown() {
    if (messenger_)
        messenger_->SetShown(state_.sidePanelVisible && state_.selectedTab == SideTab::Messenger);
}

bool CChildView::ConversationOpen() const {
    return messenger_ && messenger_->ConversationOpen();
}

void CChildView::RefreshRecordingsList() {
    if (!records_) return;
    const QString folder = QString::fromStdString(RecordDirectory());
    if (folder != records_->Folder())
        records_->SetFolder(folder);
    else
        records_->Reload();
}

void CChildView::ShowStreamInfo(const Channel& record) {
    if (info_) info_->SetStream(record);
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
            if (!info_) return;
            info_->SetVideoInfo(width, height, videoKbps, audioKbps, video, audio);
            info_->SetHardware(hardware);
        });
}
