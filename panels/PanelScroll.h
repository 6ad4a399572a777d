// PanelScroll: the vertical scroll state of a side panel list (content
// height, visible height, offset) and its 8 px scroll bar: the thumb's
// place, a click on the bar, a drag of the thumb.
//
// A plain value; UI thread (the page that owns it).
#pragma once

#include <QPointF>
#include <QRectF>
#include <algorithm>

namespace tvx {

class PanelScroll {
public:
    static constexpr int kBarWidth = 8;

    void SetHeight(int height) {
        height_ = std::max(0, height);
        Clamp();
    }
    void SetContent(int content) {
        content_ = std::max(0, content);
        Clamp();
    }
    // Both at once: the offset is kept inside the new pair only.
    void SetSize(int height, int content) {
        height_ = std::max(0, height);
        content_ = std::max(0, content);
        Clamp();
    }
    int Height() const { return height_; }
    int Content() const { return content_; }
    int Offset() const { return offset_; }
    bool NeedsBar() const { return height_ > 0 && content_ > height_; }

    // Moves by `dy` pixels (positive: down), kept inside the content.
    bool ScrollBy(int dy) {
        const int before = offset_;
        offset_ += dy;
        Clamp();
        return offset_ != before;
    }
    void Reset() { offset_ = 0; }
    // Puts the offset at `offset`, kept inside the content.
    void SetOffset(int offset) {
        offset_ = offset;
        Clamp();
    }

    // The thumb, in list coordinates (top 0), at the bar ending 3 px inside
    // `right`.
    QRectF ThumbRect(double right) const {
        if (!NeedsBar()) return {};
        const double h = height_;
        const double top = h * offset_ / content_;
        const double bottom = (h + offset_) / content_ * h;
        return QRectF(QPointF(right - kBarWidth - 3, top), QPointF(right - 3, bottom));
    }
    // A click on the bar at list height `y`: the thumb's middle goes there.
    void JumpTo(double y) {
        if (!NeedsBar()) return;
        const double half = ThumbRect(0).height() / 2;
        if (y < half)
            offset_ = 0;
        else if (y >= height_ - half)
            offset_ = content_ - height_;
        else
            offset_ = static_cast<int>(content_ * (y - half) / height_);
        Clamp();
    }
    // The thumb dragged by `dy` pixels of the bar.
    bool DragBy(int dy) {
        if (height_ <= 0) return false;
        return ScrollBy(static_cast<int>(static_cast<long long>(dy) * content_ / height_));
    }

private:
    void Clamp() { offset_ = std::clamp(offset_, 0, std::max(0, content_ - height_)); }

    int height_ = 0;
    int content_ = 0;
    int offset_ = 0;
};

}  // namespace tvx
