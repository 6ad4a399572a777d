/*
 * Carries out the signed-in stream commands for the view. StreamCommand maps a menu id to an
 * action, taking the record a row menu kept from a ChannelsPage or RecordsPage. Each action then
 * runs a modal dialog wired to ServiceAnswers or enqueues a request. Rating takes two steps: Rate
 * enqueues a user-rating request tagged with a fresh serial and remembers the stream, and OnAnswer
 * accepts only the matching answer and posts the dialog to the event loop through guard_. The
 * constructor installs this object as stream actions, favourite-removal hook and answer sink, and
 * the destructor removes them in reverse after dropping guard_.
 */
#include "view/session/StreamCommands.h"

#include <json/value.h>

#include <QPointer>
#include <QTimer>
#include <cstdlib>

#include "dialogs/InfoDlgs.h"
#include "dialogs/StreamActionDlgs.h"
#include "dialogs/StreamEditorDlg.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/Modal.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/StreamRequests.h"
#include "view/ChildView.h"
#include "view/chrome/MenuModel.h"
#include "view/session/ServiceAnswers.h"

namespace tvx {

namespace {

// Row commands of the pop-up menus.
constexpr int kRateLive = 32861, kRateRecent = 32878, kRateMine = 32848;
constexpr int kAddFavourite = 32865;
constexpr int kBlockLive = 32864, kBlockRecent = 32877;
constexpr int kReportLive = 32862, kReportRecent = 32880;
constexpr int kEditMine = 32847;
constexpr int kPropertiesLive = 32866, kPropertiesRecent = 32881, kPropertiesMine = 32851;
constexpr int kAddChannel = 32893;

// The stream a channel list row menu kept.
std::optional<Channel> ChannelsRecord(SidePanelPage* page) {
    // dynamic_cast yields null for any other page type and for a null page, so the command then
    // does nothing.
    if (auto* channels = dynamic_cast<ChannelsPage*>(page)) return channels->MenuRecord();
    return std::nullopt;
}

// The stream a My Streams row menu kept.
std::optional<Channel> RecordsStream(SidePanelPage* page) {
    if (auto* records = dynamic_cast<RecordsPage*>(page)) return records->MenuStream();
    return std::nullopt;
}

}  // namespace

StreamCommands::StreamCommands(CChildView& view, ServiceAnswers& answers)
    : view_(view), answers_(answers), guard_(std::make_unique<QObject>()) {
    view_.Commands().SetStreamActions(this);
    // Removing a favourite from the channels page turns into an unlike request.
    view_.Channels().SetRemoveFavouriteHook([this](const Channel& stream) { Like(stream, false); });
    answers_.SetAnswerSink([this](int kind, bool succeeded, const Json::Value& answer, int serial) {
        OnAnswer(kind, succeeded, answer, serial);
    });
}

StreamCommands::~StreamCommands() {
    // Reset first: destroying the context object discards a pending singleShot, so OpenRateDialog
    // never runs on a destroyed object.
    guard_.reset();  // drops a rate dialog not yet opened
    answers_.SetAnswerSink({});
    view_.Channels().SetRemoveFavouriteHook({});
    view_.Commands().SetStreamActions(nullptr);
}

QWidget* StreamCommands::Owner() const {
    return view_.window();
}

// ---- Commands --------------------------------------------------------------------------

bool StreamCommands::StreamCommand(int command, SidePanelPage* page) {
    switch (command) {
        case cmd::kCreateStream:
        case kAddChannel:
            AddStream();
            return true;
        case cmd::kBlockedAccounts:
            BlockedAccounts();
            return true;
        case kEditMine:
            // Row commands return true even when no record is found, so the caller treats a stale
            // row command as handled.
            if (const std::optional<Channel> stream = RecordsStream(page)) EditStream(*stream);
            return true;
        case kRateMine:
            if (const std::optional<Channel> stream = RecordsStream(page)) Rate(*stream);
            return true;
        case kRateLive:
        case kRateRecent:
            if (const std::optional<Channel> stream = ChannelsRecord(page)) Rate(*stream);
            return true;
        case kAddFavourite:
            if (const std::optional<Channel> stream = ChannelsRecord(page)) Like(*stream, true);
            return true;
        case kBlockLive:
        case kBlockRecent:
            if (const std::optional<Channel> stream = ChannelsRecord(page)) Block(*stream);
            return true;
        case kReportLive:
        case kReportRecent:
            if (const std::optional<Channel> stream = ChannelsRecord(page)) Report(*stream);
            return true;
        case kPropertiesLive:
        case kPropertiesRecent:
            if (const std::optional<Channel> stream = ChannelsRecord(page)) Properties(*stream);
            return true;
        case kPropertiesMine:
            if (const std::optional<Channel> stream = RecordsStream(page)) Properties(*stream);
            return true;
        default:
            return false;
    }
}

void StreamCommands::FavouriteButton() {
    // The stream shown: a catalogue entry (links and files are no streams).
    const OpenPaths& opens = view_.Opens();
    // An empty stream id means no catalogue entry is shown, so there is nothing to like.
    if (opens.StreamId().isEmpty()) return;
    Channel stream;
    stream.SongId = opens.StreamId();
    stream.Code = opens.StreamCode();
    // Toggles the favourite: if the stream is already a favourite this sends an unlike, otherwise
    // a like. Only SongId and Code are filled, and Like reads just SongId.
    Like(stream, !view_.State().favourite);
}

// ---- Actions ------------------------------------------------------------------------------

void StreamCommands::AddStream() {
    // No sign-in check here or in EditStream; the command table refuses these commands while
    // signed out.
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Add, &answers_, answers_.Addresses().linkIv,
                            Owner());
    RunModal(dialog);
}

void StreamCommands::EditStream(const Channel& stream) {
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Update, &answers_, answers_.Addresses().linkIv,
                            Owner());
    dialog.Load(stream);
    RunModal(dialog);
}

void StreamCommands::Rate(const Channel& stream) {
    if (!answers_.SignedIn() || stream.SongId.isEmpty()) return;
    const UserRecord& user = answers_.User();
    ServiceRequest request =
        GetUserRating(answers_.Addresses(), {user.UserId, user.Token}, stream.SongId);
    // The serial lets OnAnswer match this exact request.
    request.serial = NextRequestSerial();
    // A later Rate replaces this one: the earlier answer is then ignored.
    rateTarget_ = stream;
    rateSerial_ = request.serial;
    answers_.Enqueue(std::move(request));
}

void StreamCommands::OnAnswer(int kind, bool succeeded, const Json::Value& answer, int serial) {
    // Example: Rate on A gets serial 5, then Rate on B gets serial 6; A's answer carrying 5 fails
    // the check, and B's answer opens the dialog. Resetting rateTarget_ below also drops a second
    // answer that carries the same serial.
    if (kind != kUserRating || !rateTarget_ || serial != rateSerial_) return;
    const Channel stream = *rateTarget_;
    rateTarget_.reset();
    // A failed answer still opens the dialog, with rating 0 and an empty comment.
    int rating = 0;
    QString comment;
    if (succeeded) {
        const Json::Value& given = answer["Rating"];
        // atoi gives 0 when the text is not a number.
        rating = std::atoi(JsonText(given, "Rate").c_str());
        comment = QString::fromStdString(JsonText(given, "Comment"));
    }
    // This runs inside the worker's synchronous send: the dialog opens from
    // the event loop, so the worker goes on while a person rates.
    QTimer::singleShot(0, guard_.get(), [this, stream, rating, comment] {
        OpenRateDialog(stream, rating, comment);
    });
}

void StreamCommands::OpenRateDialog(const Channel& stream, int rating, const QString& comment) {
    if (!answers_.SignedIn()) return;  // signed out meanwhile
    // Tells ServiceAnswers which stream the dialog's result is for.
    answers_.SetActionTarget(stream);
    CRateChannelDlg dialog(&answers_, Owner());
    dialog.SetRating(rating);
    dialog.SetComment(comment);
    RunModal(dialog);
}

void StreamCommands::Report(const Channel& stream) {
    if (!answers_.SignedIn() || stream.SongId.isEmpty()) return;
    answers_.SetActionTarget(stream);
    ReportDlg dialog(&answers_, Owner());
    RunModal(dialog);
}

void StreamCommands::Properties(const Channel& stream) {
    // Read-only and needs no account: the record as the list had it when
    // the menu opened.
    CChannelInfoDlg dialog(Owner());
    dialog.Load(stream);
    RunModal(dialog);
}

void StreamCommands::Like(const Channel& stream, bool like) {
    if (!answers_.SignedIn() || stream.SongId.isEmpty()) return;
    const UserRecord& user = answers_.User();
    answers_.Enqueue(
        LikeStream(answers_.Addresses(), {user.UserId, user.Token}, stream.SongId, like));
}

void StreamCommands::Block(const Channel& stream) {
    // Records with a negative UserId are skipped.
    if (!answers_.SignedIn() || stream.UserId < 0) return;
    // The list is stored only when Block returns true.
    if (view_.Blocks().Block(stream.UserId, stream.UserName.toStdString())) StoreBlocks();
    // The owner's rows go at once; later answers skip them.
    ChannelsPage& channels = view_.Channels();
    // The page is notified only if at least one row was removed.
    if (channels.Lists().RemoveOwner(stream.UserId) > 0) channels.NotifyChanged();
}

void StreamCommands::BlockedAccounts() {
    if (!answers_.SignedIn()) return;
    CBlockDlg dialog(
        view_.Blocks(), [this] { StoreBlocks(); }, Owner());
    RunModal(dialog);
}

void StreamCommands::StoreBlocks() {
    // Stored at once as well as at the end: a crash keeps what was blocked.
    view_.Settings().WriteText(settings::kBlocks, view_.Blocks().Save());
}

}  // namespace tvx
