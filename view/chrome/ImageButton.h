// ImageButton: one drawn image button of the main view (not a widget). It
// holds a rectangle, a normal and a current image (with their names), a
// state and the flags the input routing needs; it draws its current image
// into its rectangle and nothing else. A button with no image draws nothing
// but still takes input while it is live.
//
// UI thread only.
#pragma once

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

namespace tvx {

enum class ButtonKind : int {
    AlwaysLive = 1,      // tabs bar and side panel buttons that always answer
    SidePanelLive = 2,   // live while the side panel is visible
    ControlBarLive = 3,  // live while the control bar is visible
};

class ImageButton {
public:
    ImageButton(int id, ButtonKind kind) : id_(id), kind_(kind) {}

    int Id() const { return id_; }
    ButtonKind Kind() const { return kind_; }

    // The current image becomes `image`; the first image given also becomes
    // the normal image.
    void SetImage(const QString& name, const QImage& image);
    // Normal and current image both become `image`.
    void SetNormalImage(const QString& name, const QImage& image);
    // The current image becomes the normal image again.
    void RestoreImage();

    void SetRect(const QRectF& rect) { rect_ = hitRect_ = rect; }
    void SetHitRect(const QRectF& rect) { hitRect_ = rect; }
    const QRectF& Rect() const { return rect_; }
    const QRectF& HitRect() const { return hitRect_; }

    // 0 normal, 1 hovered, 2 pressed or selected.
    void SetState(int state) { state_ = state; }
    int State() const { return state_; }
    void SetVisible(bool on) { visible_ = on; }
    bool Visible() const { return visible_; }
    void SetPressed(bool on) { pressed_ = on; }
    bool Pressed() const { return pressed_; }
    void SetForcedLive(bool on) { forcedLive_ = on; }
    bool ForcedLive() const { return forcedLive_; }
    void SetSelectedLook(bool on) { selectedLook_ = on; }
    bool SelectedLook() const { return selectedLook_; }

    // Whether the button answers the pointer now.
    bool IsLive(bool sidePanelVisible, bool controlBarVisible) const;
    // Live and visible and the point inside the hit rectangle.
    bool Hit(QPointF point, bool sidePanelVisible, bool controlBarVisible) const;

    const QString& NormalName() const { return normalName_; }
    const QString& CurrentName() const { return currentName_; }
    bool HasImage() const { return !current_.isNull(); }

    // Draws the current image into the rectangle (nothing without an image or
    // while hidden).
    void Draw(QPainter& painter) const;

private:
    int id_;
    ButtonKind kind_;
    QRectF rect_, hitRect_;
    QImage normal_, current_;
    QString normalName_, currentName_;
    bool hasNormal_ = false;
    int state_ = 0;
    bool visible_ = true;
    bool pressed_ = false;
    bool forcedLive_ = false;
    bool selectedLook_ = false;
};

}  // namespace tvx
