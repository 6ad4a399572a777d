// RecordsPage: the search tab's page with two lists under one header:
// "My Streams" (the signed-in user's own streams) and "File Record" (the
// recordings in the record folder).
//
// Header: two halves with a separator; an 84 px line under the current
// half; a press and release on the other half switches the list (the hidden
// list loses its selection); Left and Right switch too (this page has no
// text box, so no box can have the focus here).
//
// File Record: the folder is read (FileRecords) at creation, when the view
// asks (after an unrecorded playback ended, after the preferences changed)
// and by SetFolder. A double click, Enter or the menu's Play plays the file;
// Delete asks "Do you want to delete this file?" and deletes the file named
// when the box opened, whatever the list became meanwhile; a refused delete
// (the file the engine writes or plays, or a system refusal) keeps the row.
//
// My Streams: rows drawn as the channel list's; double click / Enter / Play
// plays the stream; Delete asks "Do you want to delete this stream?" and
// hands the stream taken when the box opened to the delete hook.
//
// UI thread only. Paint never changes state.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "panels/PanelScroll.h"
#include "panels/SidePanelPage.h"
#include "panels/channels/ChannelLists.h"
#include "panels/records/FileRecords.h"
#include "service/Records.h"

namespace tvx {

class RecordsPage : public SidePanelPage {
public:
    static constexpr int kMyStreams = 3;
    static constexpr int kFileRecord = 4;
    static constexpr int kHeaderHeight = 36;
    static constexpr int kListTop = 41;  // the lists start this far below the panel's top
    static constexpr int kStreamRowHeight = 60;
    static constexpr int kFileRowHeight = 40;

    // What the page does outside itself; every hook may be empty.
    struct Hooks {
        std::function<void()> redraw;                       // ask for a repaint
        std::function<void(const QString& path)> playFile;  // OpenPaths::PlayRecording
        // OpenPaths::DeleteRecording: true when the file is gone (it shows
        // "File in use !" itself when refused).
        std::function<bool(const QString& path)> deleteFile;
        std::function<void(const Channel&)> playStream;
        std::function<void(const Channel&)> deleteStream;  // the delete request
        QWidget* boxOwner = nullptr;                       // owner of the boxes
        // The stream's thumbnail if one is cached (UI thread, const).
        std::function<QImage(const QString& code)> thumbnail;
        // Asks for the thumbnails of the stream rows on screen (the cache
        // asks the service only for codes it has no recent entry for).
        std::function<void(const std::vector<QString>& codes)> wantThumbnails;
    };

    RecordsPage(Hooks hooks, QString folder);
    // The delete request for a user stream (set once the account is wired).
    void SetDeleteStreamHook(std::function<void(const Channel&)> hook) {
        hooks_.deleteStream = std::move(hook);
    }

    // ---- Lists ------------------------------------------------------------------------
    int Tab() const { return tab_; }
    void SelectTab(int tab);
    // The record folder (its files are read again).
    void SetFolder(const QString& folder);
    const QString& Folder() const { return folder_; }
    // Reads the folder again; the selection is dropped when its file is gone.
    void Reload();
    const std::vector<FileRecord>& Files() const { return files_; }
    int SelectedFile() const { return fileSel_; }
    void SelectFile(int row);
    // The user's streams (from the user-streams answer).
    void SetStreams(std::vector<Channel> streams);
    const std::vector<Channel>& Streams() const { return streams_; }
    int SelectedStream() const { return streamSel_; }
    void SelectStream(int row);

    // ---- Actions ------------------------------------------------------------------------
    bool PlayFile(int row);
    // Asks, then deletes the selected file / stream (see above).
    void DeleteSelectedFile();
    void DeleteSelectedStream();

    // ---- Geometry -----------------------------------------------------------------------
    const QRectF& HeaderRect() const { return header_; }
    QRectF HalfRect(int tab) const;
    const QRectF& ListRect() const { return list_; }
    QRectF RowRect(int row) const;  // of the shown list, scroll applied
    const PanelScroll& Scroll() const { return tab_ == kFileRecord ? fileScroll_ : streamScroll_; }

    // ---- SidePanelPage --------------------------------------------------------------------
    void SetRect(const QRectF& sidePanel) override;
    void Paint(QPainter& painter, const ViewAssets& assets) const override;
    bool MousePress(QPointF p) override;
    bool MouseMove(QPointF p) override;
    bool MouseRelease(QPointF p) override;
    bool MouseDoubleClick(QPointF p) override;
    bool Wheel(QPointF p, int delta) override;
    bool Key(int key) override;
    bool CanScroll() const override { return Scroll().NeedsBar(); }
    int RowAt(QPointF p) const override;
    int ContextMenuAt(QPointF p) const override;
    int BeginContextMenu(QPointF p) override;
    void ContextCommand(int command) override;
    // What the last row menu kept.
    const std::optional<QString>& MenuFile() const { return menuFile_; }
    const std::optional<Channel>& MenuStream() const { return menuStream_; }

private:
    int RowHeight() const { return tab_ == kFileRecord ? kFileRowHeight : kStreamRowHeight; }
    int RowCount() const;
    PanelScroll& CurrentScroll() { return tab_ == kFileRecord ? fileScroll_ : streamScroll_; }
    void UpdateContent();
    void DeleteFile(QString name);  // by value: the list may change under the box
    void DeleteStream(const Channel& record);
    void PaintFiles(QPainter& p, const ViewAssets& assets) const;
    void PaintStreams(QPainter& p, const ViewAssets& assets) const;
    void Repaint();
    void AskThumbnails();

    Hooks hooks_;
    QString folder_;
    int tab_ = kMyStreams;
    QRectF panel_, header_, list_;

    std::vector<FileRecord> files_;
    int fileSel_ = -1;
    PanelScroll fileScroll_;
    std::vector<Channel> streams_;
    std::vector<RowFace> faces_;
    int streamSel_ = -1;
    PanelScroll streamScroll_;

    int pressedHalf_ = -1;
    bool dragging_ = false;
    double lastY_ = 0;
    std::optional<QString> menuFile_;
    std::optional<Channel> menuStream_;
};

}  // namespace tvx
