/*
 * Holds the current look in one file-scope value, Blue until SetWindowLook changes it, and turns
 * it into a QPalette for each window passed to ApplyWindowLook. ColorsOf supplies the base shades
 * and PaletteOf maps them onto palette roles.
 */
#include "platform/WindowLook.h"

#include <QWidget>

namespace tvx {
namespace {

WindowLook g_look = WindowLook::Blue;

}  // namespace

LookColors ColorsOf(WindowLook look) {
    // The shades of the view's own chrome: its menu entries, title and menu
    // bars and selection rows.
    if (look == WindowLook::Dark)
        return {QColor(0x2E, 0x30, 0x34), QColor(0x16, 0x16, 0x18), QColor(0xE8, 0xE8, 0xE8),
                QColor(0x3C, 0x3F, 0x44), QColor(0x1E, 0x3D, 0x6C), QColor(0x80, 0x80, 0x80)};
    return {QColor(0x25, 0x33, 0x4E), QColor(0x00, 0x13, 0x33), QColor(0xEA, 0xF0, 0xF8),
            QColor(0x33, 0x47, 0x6B), QColor(0x2C, 0x6C, 0x9E), QColor(0x84, 0x92, 0xA8)};
}

QPalette PaletteOf(WindowLook look) {
    const LookColors c = ColorsOf(look);
    QPalette p;
    // Active and Inactive get the same colours, so a dialog keeps its shade when it loses focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, c.text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.window);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, c.text);
        p.setColor(group, QPalette::Highlight, c.highlight);
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, c.window);
        p.setColor(group, QPalette::ToolTipText, c.text);
        p.setColor(group, QPalette::PlaceholderText, c.disabledText);
        p.setColor(group, QPalette::Link, c.text);
        p.setColor(group, QPalette::BrightText, Qt::white);
        // The bevel roles come from the button colour: lighter(130) gives a colour 30 percent
        // brighter, and darker(130) divides its brightness by 1.3.
        p.setColor(group, QPalette::Light, c.button.lighter(130));
        p.setColor(group, QPalette::Midlight, c.button.lighter(115));
        p.setColor(group, QPalette::Mid, c.button.darker(130));
        p.setColor(group, QPalette::Dark, c.base.darker(130));
        p.setColor(group, QPalette::Shadow, Qt::black);
    }
    // Disabled controls keep the window colour for their fields and buttons, so only their text
    // turns grey; a disabled selection uses the button colour.
    p.setColor(QPalette::Disabled, QPalette::Window, c.window);
    p.setColor(QPalette::Disabled, QPalette::Base, c.window);
    p.setColor(QPalette::Disabled, QPalette::Button, c.window);
    p.setColor(QPalette::Disabled, QPalette::WindowText, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Text, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, c.disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.button);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.disabledText);
    return p;
}

void SetWindowLook(WindowLook look) {
    g_look = look;
}

WindowLook CurrentWindowLook() {
    return g_look;
}

void ApplyWindowLook(QWidget& window) {
    window.setPalette(PaletteOf(g_look));
    // Auto-fill paints the window's background with the palette's Window colour.
    window.setAutoFillBackground(true);
}

}  // namespace tvx
