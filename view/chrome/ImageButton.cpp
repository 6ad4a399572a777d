/*
 * Keeps a normal and a current image apart so a temporary look can be undone with RestoreImage,
 * decides from its kind and two visibility flags whether the button takes input, and paints the
 * current image.
 */
#include "view/chrome/ImageButton.h"

#include <QPainter>

#include "view/chrome/ViewLayout.h"

namespace tvx {

void ImageButton::SetImage(const QString& name, const QImage& image) {
    current_ = image;
    currentName_ = name;
    // Only the first image ever given also becomes normal, so later SetImage calls change just the
    // current look.
    if (!hasNormal_) {
        normal_ = image;
        normalName_ = name;
        hasNormal_ = true;
    }
}

void ImageButton::SetNormalImage(const QString& name, const QImage& image) {
    normal_ = current_ = image;
    normalName_ = currentName_ = name;
    hasNormal_ = true;
}

void ImageButton::RestoreImage() {
    current_ = normal_;
    currentName_ = normalName_;
}

bool ImageButton::IsLive(bool sidePanelVisible, bool controlBarVisible) const {
    // Forced liveness overrides the kind, so the button answers even while its panel or bar is
    // hidden.
    if (forcedLive_) return true;
    switch (kind_) {
        case ButtonKind::AlwaysLive:
            return true;
        case ButtonKind::SidePanelLive:
            return sidePanelVisible;
        case ButtonKind::ControlBarLive:
            return controlBarVisible;
    }
    return false;
}

bool ImageButton::Hit(QPointF point, bool sidePanelVisible, bool controlBarVisible) const {
    return visible_ && IsLive(sidePanelVisible, controlBarVisible) && Inside(hitRect_, point);
}

void ImageButton::Draw(QPainter& painter) const {
    if (!visible_ || current_.isNull() || rect_.isEmpty()) return;
    painter.drawImage(rect_, current_);
}

}  // namespace tvx
