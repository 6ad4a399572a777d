// The view's info page and My Streams / File Record page: creation and what
// reaches them from the engine and the frame.
#include <QPointer>

#include "view/ChannelsPage.h"
#include "view/ChildView.h"
#include "view/InfoPage.h"
#include "view/RecordsPage.h"
#include "view/RunGeneration.h"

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
    pages_[static_cast<int>(SideTab::Menu)] = std::move(records);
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
