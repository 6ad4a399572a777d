// ChannelsPage: the streams page of the side panel (the search side tab):
// the tab header, the search box and the channel list, put together and
// wired to the view. The list's records and state are in ChannelLists, the
// thumbnails in ThumbnailCache, the editing in TextBox; this class turns
// pointer and key events into their operations and draws the three pieces.
//
// Service seams: Live searches leave through the service sink as kind-1
// requests tagged with the list's serial; the answer dispatcher hands the
// answers back by OnSearchAnswer / OnSearchFailed (serial: the request's)
// and the user streams by OnUserStreamsAnswer. Thumbnails are asked through
// the thumbnail requester and arrive in Thumbnails() on the service worker.
//
// Playing: a double click (or Enter) plays the row through the play hook
// and puts it at the front of the recent streams, which leave through the
// recent hook (the owner writes them back at the end).
//
// The page sees nothing of the view: what it needs from its owner comes
// through Hooks, set once at construction.
//
// UI thread only (StoreThumbnail of Thumbnails() excepted, see there).
// Paint never changes state.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panels/SidePanelPage.h"
#include "panels/channels/ChannelLists.h"
#include "panels/channels/ChannelSearchRow.h"
#include "panels/channels/ThumbnailCache.h"
#include "service/LinkCipher.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"

class QObject;
class QTimer;
class QWidget;

namespace tvx {

class ChannelsPage : public SidePanelPage {
public:
    // How often the thumbnails of the rows on screen are looked at again.
    static constexpr int kThumbnailCheckMs = 30000;

    struct Hooks {
        std::function<void()> redraw;                      // ask for a repaint
        std::function<void(const QRect&)> redrawRect;      // repaint only this (the caret)
        std::function<bool(std::int64_t userId)> blocked;  // the block list's test
        // The stored recent streams (read at construction and by ReloadRecent).
        std::function<std::vector<Channel>()> recent;
        // The recent streams changed (newest first): the owner keeps and saves them.
        std::function<void(const std::vector<Channel>&)> recentChanged;
        std::function<void(bool on)> searching;  // the "searching" status
        std::function<QString()> playingCode;    // the playing stream's code
        // Whether the playing stream is a favourite (the favourite button).
        std::function<void(bool favourite)> favouriteShown;
        // The rows a play of row `row` indexes (not for the Recent tab, whose
        // rows are the recent streams just handed to recentChanged).
        std::function<void(const std::vector<Channel>& rows, int row)> listed;
        // Plays row `row` of the recent streams (`recentTab`) or of the rows
        // last listed. False when nothing was opened.
        std::function<bool(int row, bool recentTab)> play;
        std::function<void()> startCaret;  // the caret timer starts
        QWidget* boxOwner = nullptr;       // owner of the boxes
    };

    explicit ChannelsPage(Hooks hooks);
    ~ChannelsPage() override;

    // ---- SidePanelPage ------------------------------------------------------------
    void SetRect(const QRectF& sidePanel) override;
    void Paint(QPainter& painter, const ViewAssets& assets) const override;
    bool MouseMove(QPointF p) override;
    bool MousePress(QPointF p) override;
    bool MouseRelease(QPointF p) override;
    bool MouseDoubleClick(QPointF p) override;
    bool Wheel(QPointF p, int delta) override;
    bool Key(int key) override;
    bool Text(const QString& text) override;
    bool Paste(const QString& text) override;
    bool SelectAll() override;
    bool TextBoxFocused() const override { return search_.Box().Focused(); }
    void ClearTextFocus() override;
    QRectF CaretRect() const override { return search_.TextRect(); }
    bool CaretTick() override;
    bool CanScroll() const override { return lists_.NeedsScrollBar(); }
    int RowAt(QPointF p) const override;
    int ContextMenuAt(QPointF p) const override;
    int BeginContextMenu(QPointF p) override;
    void ContextCommand(int command) override;
    // The record kept when the row menu opened (nothing: no row menu).
    const std::optional<Channel>& MenuRecord() const { return menuRecord_; }

    // ---- Pieces ---------------------------------------------------------------------
    ChannelLists& Lists() { return lists_; }
    const ChannelLists& Lists() const { return lists_; }
    ThumbnailCache& Thumbnails() { return thumbnails_; }
    ChannelSearchBox& SearchBox() { return search_; }
    const ChannelTabHeader& TabHeader() const { return header_; }
    const QRectF& ListRect() const { return listRect_; }
    bool LoadMoreHover() const { return loadMoreHover_; }

    // ---- Service -----------------------------------------------------------------------
    void SetServiceSink(std::function<void(ServiceRequest)> sink) { sink_ = std::move(sink); }
    // What a search request carries besides the text: the addresses, the
    // configuration's "encrypted" value and the device id.
    void SetSearchContext(ServiceAddresses addresses, std::string encrypted, std::string deviceId);
    // The catalogue key for encrypted links of the answers (none: such
    // entries are skipped).
    void SetCatalogueCipher(const LinkCipher* cipher) { cipher_ = cipher; }
    void SetThumbnailRequester(std::function<void(const std::string& code)> requester);
    void OnSearchAnswer(int serial, const std::string& json);
    void OnSearchFailed(int serial);
    void OnUserStreamsAnswer(const std::string& json);

    // ---- Actions --------------------------------------------------------------------------
    void SelectTab(int tab);
    // Plays row `row` of the current tab (not the "Load More" row).
    bool PlayRow(int row);
    // Plays the row holding this stream (by code); false when it is gone.
    bool PlayRecord(const Channel& record);
    // An encrypted stream is double-clicked: the decrypt dialog (none: nothing).
    void SetDecryptHook(std::function<void(const Channel&)> hook) { decrypt_ = std::move(hook); }
    // An encrypted stream of another list (My Streams) asks for its password
    // the same way.
    void RequestDecrypt(const Channel& record) {
        if (decrypt_) decrypt_(record);
    }
    // Delete on a favourite, confirmed: the remove-favourite request.
    void SetRemoveFavouriteHook(std::function<void(const Channel&)> hook) {
        removeFavourite_ = std::move(hook);
    }
    // The stored recent streams were replaced (loaded from a file).
    void ReloadRecent();
    // Puts `record` at the top of Recent (a stream played from elsewhere,
    // such as a decrypted one: its link as listed, still sealed).
    void AddToRecent(const Channel& record);
    // Asks for the thumbnails of the rows on screen that need one.
    void RefreshThumbnails();
    // The look changed outside an input event (an answer, a thumbnail).
    void NotifyChanged();

private:
    void Repaint();
    void AfterEdit(int tab);
    void EnterPressed();
    void ClearPressed();
    void SyncRecent();
    void DeleteSelected();
    void DeleteRecord(const Channel& record);
    void SendQuery(const LiveQuery& query);
    bool OnLoadMore(QPointF p) const;
    bool PressList(QPointF p);

    Hooks hooks_;
    // Queued calls from the service worker land only while the page lives.
    std::unique_ptr<QObject> guard_;
    ChannelLists lists_;
    ThumbnailCache thumbnails_;
    ChannelTabHeader header_;
    ChannelSearchBox search_;
    QRectF panel_, listRect_;

    std::function<void(ServiceRequest)> sink_;
    ServiceAddresses addresses_;
    std::string encrypted_ = "0";
    std::string deviceId_;
    const LinkCipher* cipher_ = nullptr;
    LinkCipher noCipher_;  // random key: encrypted entries never decrypt
    std::function<void(const Channel&)> decrypt_;
    std::function<void(const Channel&)> removeFavourite_;
    std::unique_ptr<QTimer> thumbnailTimer_;

    // Pointer state.
    int pressedTab_ = -1;
    bool pressed_ = false;
    bool thumbDrag_ = false;
    bool rowPress_ = false;
    bool loadMoreHover_ = false;
    double lastY_ = 0;
    std::optional<Channel> menuRecord_;
};

}  // namespace tvx
