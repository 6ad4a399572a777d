/*
 * Keeps the four side panel pages in an array indexed by the SideTab value (Menu 0 to Info 3),
 * with non-owning typed pointers into it for the pages the view installs. Pages placed by the
 * constructor or SetPage call the panel's changed callback through a hook. The panel's drawn
 * content is cached in an image that RefreshLayer rebuilds only after InvalidateLayer.
 */
#include "view/SidePanel.h"

#include <QPainter>

#include "panels/channels/ChannelsPage.h"
#include "panels/info/InfoPage.h"
#include "panels/messenger/MessengerPage.h"
#include "panels/records/RecordsPage.h"

namespace tvx {

namespace {

constexpr const char* kPageNames[4] = {"menu", "search", "messenger", "info"};

}  // namespace

SidePanel::SidePanel(std::function<void()> changed) : changed_(std::move(changed)) {
    for (int i = 0; i < 4; ++i) {
        pages_[i] = std::make_unique<EmptyPage>(QString::fromLatin1(kPageNames[i]));
        pages_[i]->SetChangedHook([this] { changed_(); });
    }
}

SidePanel::~SidePanel() = default;

SidePanelPage* SidePanel::Page(SideTab tab) const {
    const int i = static_cast<int>(tab);
    // SideTab::None (-1) and any value past Info give null.
    return i >= 0 && i < 4 ? pages_[i].get() : nullptr;
}

bool SidePanel::HasPage(const SidePanelPage* page) const {
    for (const auto& p : pages_)
        if (page && p.get() == page) return true;
    return false;
}

void SidePanel::SetPage(SideTab tab, std::unique_ptr<SidePanelPage> page, const QRectF& rect) {
    const int i = static_cast<int>(tab);
    if (i < 0 || i >= 4 || !page) return;
    page->SetRect(rect);
    page->SetChangedHook([this] { changed_(); });
    // These comparisons must run before the move below destroys the old page. A typed pointer that
    // named the old page follows the new one, or becomes null when dynamic_cast finds another
    // kind.
    if (pages_[i].get() == channels_) channels_ = dynamic_cast<ChannelsPage*>(page.get());
    if (pages_[i].get() == info_) info_ = dynamic_cast<InfoPage*>(page.get());
    if (pages_[i].get() == records_) records_ = dynamic_cast<RecordsPage*>(page.get());
    if (pages_[i].get() == messenger_) messenger_ = dynamic_cast<MessengerPage*>(page.get());
    pages_[i] = std::move(page);
    changed_();
}

void SidePanel::SetRect(const QRectF& rect) {
    for (auto& page : pages_) page->SetRect(rect);
}

void SidePanel::InstallChannels(std::unique_ptr<ChannelsPage> page) {
    channels_ = page.get();
    pages_[static_cast<int>(SideTab::Menu)] = std::move(page);
}

void SidePanel::InstallInfo(std::unique_ptr<InfoPage> page) {
    info_ = page.get();
    pages_[static_cast<int>(SideTab::Info)] = std::move(page);
}

void SidePanel::InstallRecords(std::unique_ptr<RecordsPage> page) {
    records_ = page.get();
    pages_[static_cast<int>(SideTab::Search)] = std::move(page);
}

void SidePanel::InstallMessenger(std::unique_ptr<MessengerPage> page) {
    messenger_ = page.get();
    pages_[static_cast<int>(SideTab::Messenger)] = std::move(page);
}

void SidePanel::RefreshLayer(bool shown, const QRectF& rect, qreal ratio,
                             const std::function<void(QPainter&)>& paint) {
    // Drawn again only when the panel changed: pictures arrive many times a
    // second and each repaints the area under the panel.
    if (!layerDirty_ || !shown) return;
    // The flag is cleared only once the panel is shown, so a hidden panel keeps it set until it
    // shows. An empty size also clears it, leaving a null image.
    layerDirty_ = false;
    const QSize size = rect.size().toSize();
    if (size.isEmpty()) {
        layer_ = QImage();
        return;
    }
    // The image is reallocated only when the pixel size or the ratio changes: a 300 x 600 panel at
    // ratio 2 needs a 600 x 1200 image.
    if (layer_.size() != size * ratio || layer_.devicePixelRatio() != ratio) {
        layer_ = QImage(size * ratio, QImage::Format_ARGB32_Premultiplied);
        layer_.setDevicePixelRatio(ratio);
    }
    layer_.fill(Qt::transparent);
    QPainter painter(&layer_);
    // Shifting the origin makes content drawn in view coordinates land at the image's top left.
    painter.translate(-rect.topLeft());
    paint(painter);
    ++layerBuilds_;
}

}  // namespace tvx
