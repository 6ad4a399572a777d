// SidePanel: the side panel's four pages (menu, search, messenger and info
// tabs), the typed pages the view wires (channels, records, messenger,
// info), and the layer the panel's content is kept drawn in: a picture
// repaints the area under the panel and puts the layer over it; the layer is
// drawn again only after the panel changed.
//
// UI thread only. The view owns one; the pages are owned here. Until the view
// installs its pages, every tab shows an EmptyPage.
#pragma once

#include <QImage>
#include <QRectF>
#include <array>
#include <functional>
#include <memory>

#include "panels/SidePanelPage.h"
#include "view/ViewState.h"

class QPainter;

namespace tvx {

class ChannelsPage;
class InfoPage;
class MessengerPage;
class RecordsPage;

class SidePanel {
public:
    // `changed` runs whenever a page placed through SetPage, or an empty
    // page, reports a change of its look.
    explicit SidePanel(std::function<void()> changed);
    ~SidePanel();

    SidePanelPage* Page(SideTab tab) const;
    // Whether `page` is one of the pages now (a pop-up menu's nested event
    // loop may have replaced it).
    bool HasPage(const SidePanelPage* page) const;
    // Replaces the page of `tab`, placed at `rect`; a typed page it replaces
    // becomes the new page if that is of the same kind, else null.
    void SetPage(SideTab tab, std::unique_ptr<SidePanelPage> page, const QRectF& rect);
    // Every page takes the panel's rectangle.
    void SetRect(const QRectF& rect);

    // The view's own pages, as installed (null once replaced by another kind).
    void InstallChannels(std::unique_ptr<ChannelsPage> page);
    void InstallInfo(std::unique_ptr<InfoPage> page);
    void InstallRecords(std::unique_ptr<RecordsPage> page);
    void InstallMessenger(std::unique_ptr<MessengerPage> page);
    ChannelsPage* Channels() const { return channels_; }
    InfoPage* Info() const { return info_; }
    RecordsPage* Records() const { return records_; }
    MessengerPage* Messenger() const { return messenger_; }

    // ---- The layer ---------------------------------------------------------------------
    // The layer is drawn again at the next RefreshLayer.
    void InvalidateLayer() { layerDirty_ = true; }
    // Draws the layer again when it changed and the panel `shown`: `paint`
    // draws the content in view coordinates (translated to the panel's
    // `rect`). Called before a paint, never during one.
    void RefreshLayer(bool shown, const QRectF& rect, qreal ratio,
                      const std::function<void(QPainter&)>& paint);
    const QImage* Layer() const { return &layer_; }
    // Times the layer was drawn (tests, benchmarks).
    int LayerBuilds() const { return layerBuilds_; }

private:
    std::function<void()> changed_;
    std::array<std::unique_ptr<SidePanelPage>, 4> pages_;
    ChannelsPage* channels_ = nullptr;    // owned by pages_ (the menu tab)
    InfoPage* info_ = nullptr;            // owned by pages_ (the info tab)
    RecordsPage* records_ = nullptr;      // owned by pages_ (the search tab)
    MessengerPage* messenger_ = nullptr;  // owned by pages_ (the messenger tab)

    QImage layer_;
    bool layerDirty_ = true;
    int layerBuilds_ = 0;
};

}  // namespace tvx
