// The head of the streams page: the tab header ("Recent", "Favourites",
// "Live") and the search box that keeps one text per tab. Geometry, the
// texts and the drawing; what an edit means for the list is decided by
// ChannelsPage.
//
// UI thread only. Paint never changes state.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>
#include <array>

#include "panels/TextBox.h"

class QPainter;

namespace tvx {

class ViewAssets;

class ChannelTabHeader {
public:
    void SetRect(const QRectF& rect);
    const QRectF& Rect() const { return rect_; }
    const QRectF& TabRect(int tab) const { return tabs_[static_cast<std::size_t>(tab)]; }
    // The tab (0 Recent, 1 Favourites, 2 Live) under `p`, or -1.
    int TabAt(QPointF p) const;
    void Paint(QPainter& p, const ViewAssets& assets, int current) const;

private:
    QRectF rect_;
    std::array<QRectF, 3> tabs_{};
};

class ChannelSearchBox {
public:
    static constexpr int kLimit = 28;
    static constexpr int kPasteLimit = 27;

    ChannelSearchBox() : box_(kLimit, kPasteLimit) {}

    void SetRect(const QRectF& rect);
    const QRectF& Rect() const { return rect_; }
    QRectF Background() const;
    QRectF TextRect() const;
    QRectF ClearIcon() const;
    QRectF SearchIcon() const;
    // On the clear icon widened by 5 pixels on every side.
    bool OnClearIcon(QPointF p) const;

    // The editing core: it holds the current tab's text.
    TextBox& Box() { return box_; }
    const TextBox& Box() const { return box_; }
    // The text kept for a tab (the current tab's is the box's).
    QString TextOf(int tab) const;
    // Keeps the box's text for `from` and loads the one of `to`.
    void SwitchTab(int from, int to);
    int Tab() const { return tab_; }

    static QString Hint(int tab);
    void Paint(QPainter& p, const ViewAssets& assets) const;

private:
    QRectF rect_;
    TextBox box_;
    std::array<QString, 3> texts_{};
    int tab_ = 0;
};

}  // namespace tvx
