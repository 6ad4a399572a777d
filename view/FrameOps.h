// FrameOps: the window operations the main view asks of its frame (the view
// draws the caption itself, so the frame carries them out). CMainFrame
// implements it; tests use a recorder. UI thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <Qt>

namespace tvx {

class FrameOps {
public:
    virtual ~FrameOps() = default;

    virtual void Minimize() = 0;
    virtual void Maximize() = 0;
    virtual void Restore() = 0;
    // The frame's real maximised state.
    virtual bool IsMaximized() const = 0;
    // Starts a move or a resize that follows the pointer; `globalPos` is where
    // the pointer is now. Returns false when the window system cannot run it
    // (the caller then moves or resizes by hand).
    virtual bool StartMove(QPoint globalPos) = 0;
    virtual bool StartResize(Qt::Edges edges, QPoint globalPos) = 0;
    virtual void SetAlwaysOnTop(bool on) = 0;
    // The frame's rectangle on the screen, and setting it (the hand-made
    // move and resize when the window system runs none). SetGeometry keeps
    // the minimum size.
    virtual QRect Geometry() const = 0;
    virtual void SetGeometry(const QRect& rect) = 0;
    virtual QSize MinimumSize() const = 0;
    // The Exit command: stores the placement and closes the frame.
    virtual void Exit() = 0;
};

}  // namespace tvx
