// A main view on its own (no frame), offscreen, with a settings store in a
// temporary folder, a FrameOps recorder, and helpers to grab it and send it
// pointer events at layout coordinates.
#pragma once

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <memory>
#include <string>
#include <vector>

#include "platform/SettingsStore.h"
#include "platform/settings/SettingsNames.h"
#include "support/TestSupport.h"
#include "view/ChildView.h"
#include "view/FrameOps.h"

namespace tvx::test {

// Records the window operations the view asks for.
class FrameOpsRecorder : public FrameOps {
public:
    // Each override appends a fixed tag to calls, so a test can check which window operations the
    // view asked for and in what order; no real window is touched.
    void Minimize() override { calls.push_back("minimize"); }
    // Maximize and Restore also set maximized, so IsMaximized answers from whichever of the two
    // was called last, and is false before either.
    void Maximize() override {
        calls.push_back("maximize");
        maximized = true;
    }
    void Restore() override {
        calls.push_back("restore");
        maximized = false;
    }
    bool IsMaximized() const override { return maximized; }
    bool StartMove(QPoint) override {
        calls.push_back("move");
        return false;
    }
    bool StartResize(Qt::Edges, QPoint) override {
        calls.push_back("resize");
        return false;
    }
    void SetAlwaysOnTop(bool on) override { calls.push_back(on ? "on top" : "not on top"); }
    void Exit() override { calls.push_back("exit"); }
    QRect Geometry() const override { return geometry; }
    QSize MinimumSize() const override { return QSize(460, 384); }
    // The rect is stored, so a later Geometry call returns what the view last set instead of the
    // starting 100,100 1280x720.
    void SetGeometry(const QRect& rect) override {
        calls.push_back("geometry");
        geometry = rect;
    }

    std::vector<std::string> calls;
    bool maximized = false;
    QRect geometry{100, 100, 1280, 720};
};

struct ViewFixture {
    // `background`/`color`: the stored theme values.
    explicit ViewFixture(int background = 0, int color = 0, QSize size = QSize(1280, 720)) {
        // The theme numbers are written before the view is constructed, so anything the view reads
        // from the store when it is created already holds them.
        store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
        store->WriteNumber(settings::kThemeBackgroundId, background);
        store->WriteNumber(settings::kThemeColorId, color);
        view = std::make_unique<CChildView>(nullptr, &ops, *store);
        view->SetRecentFilePath(QString::fromStdString(dir.File("recent.data")));
        // Resizing before show means the first layout and every Grab use the requested size,
        // 1280x720 by default.
        view->resize(size);
        view->show();
    }

    // RGB32 gives every grab one pixel format, so pixels from different grabs and QColor::rgb()
    // values compare directly.
    QImage Grab() const { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    void Mouse(QEvent::Type type, QPointF p, Qt::MouseButton button = Qt::LeftButton) {
        // buttons is the state after the event: a press or double click holds the button, and a
        // release or move holds none.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                ? Qt::NoButton
                : Qt::MouseButtons(button);
        QMouseEvent event(type, p, view->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    // A move with the left button held (or not).
    void MoveTo(QPointF p, bool held) {
        QMouseEvent event(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton,
                          held ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view.get(), &event);
    }
    // These are the four events Qt sends for a real double click, so the view sees a whole click
    // before the double-click event.
    void DoubleClick(QPointF p) {
        Mouse(QEvent::MouseButtonPress, p);
        Mouse(QEvent::MouseButtonRelease, p);
        Mouse(QEvent::MouseButtonDblClick, p);
        Mouse(QEvent::MouseButtonRelease, p);
    }
    void Click(QPointF p) {
        Mouse(QEvent::MouseButtonPress, p);
        Mouse(QEvent::MouseButtonRelease, p);
    }

    // Members are destroyed in reverse order: the view goes first, before the recorder and store
    // it refers to, and the folder goes last.
    TempDir dir;
    std::unique_ptr<SettingsStore> store;
    FrameOpsRecorder ops;
    std::unique_ptr<CChildView> view;
};

// True when `pixel` is within `tolerance` of `expected` in each channel.
inline ::testing::AssertionResult Near(QRgb pixel, QColor expected, int tolerance = 3) {
    // Alpha is ignored. Example: pixel (100,100,100) against expected (103,98,100) passes with
    // tolerance 3, but a red value of 104 fails.
    const int dr = std::abs(qRed(pixel) - expected.red());
    const int dg = std::abs(qGreen(pixel) - expected.green());
    const int db = std::abs(qBlue(pixel) - expected.blue());
    if (dr <= tolerance && dg <= tolerance && db <= tolerance) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << QColor(pixel).name().toStdString() << " is not " << expected.name().toStdString();
}

}  // namespace tvx::test
