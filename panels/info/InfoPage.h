// InfoPage: the info side tab's page. Fourteen label/value rows about the
// shown stream ("N/A" until known): rows 0 to 6 and 13 from the stream's
// record (SetStream), rows 7 to 12 from the engine (SetVideoInfo,
// SetHardware). Values are measured when they change (160 px wide, at most
// 800 px high), never while painting; the list scrolls with the wheel and
// its 8 px bar.
//
// Layout inside the side panel: the title "Channel Info" in the top 50 px,
// the rows from 50 px below the top to 90 px above the bottom (the share
// buttons sit below them).
//
// UI thread only: the engine's facts reach it queued by the view. Paint
// never changes state.
#pragma once

#include <QString>
#include <array>
#include <functional>

#include "panels/PanelScroll.h"
#include "panels/SidePanelPage.h"

namespace tvx {

struct Channel;

struct InfoRow {
    QString label;
    QString value;
    int height = 13;  // the value's drawn height
    bool measured = false;
};

class InfoPage : public SidePanelPage {
public:
    static constexpr int kRowCount = 14;
    static constexpr int kRowHeight = 13;
    static constexpr int kGap = 13;
    static constexpr int kValueWidth = 160;
    static constexpr int kMaxValueHeight = 800;
    static constexpr int kHardwareRow = 12;
    static constexpr int kHardwareHeight = 28;
    static constexpr int kLinkRow = 13;
    static constexpr int kSectionGap = 30;  // between rows 6 and 7
    static constexpr int kExtra = 45;       // added to the rows' heights

    // `redraw`: asks the view for a repaint (may be empty).
    explicit InfoPage(std::function<void()> redraw = {});

    // ---- Content --------------------------------------------------------------------
    // Rows 0 to 6 and 13 from `record` (the link honours its "Show URL"
    // choice: "0" hides it), rows 7 to 12 back to "N/A", scrolled to the top.
    void SetStream(const Channel& record);
    // Every value "N/A".
    void Reset();
    // Rows 7 to 11: "%d x %d" when both sides are above 0, "%d Kbps" when
    // above 0, codec names when not empty; the rest "N/A".
    void SetVideoInfo(int width, int height, int videoKbps, int audioKbps,
                      const QString& videoCodec, const QString& audioCodec);
    // Row 12: "Yes" or "No".
    void SetHardware(bool yes);

    const InfoRow& Row(int i) const { return rows_[static_cast<std::size_t>(i)]; }
    const PanelScroll& Scroll() const { return scroll_; }
    const QRectF& ListRect() const { return list_; }
    // The top of row `i` in view coordinates (scroll applied).
    double RowTop(int i) const;

    // ---- SidePanelPage -----------------------------------------------------------------
    void SetRect(const QRectF& sidePanel) override;
    void Paint(QPainter& painter, const ViewAssets& assets) const override;
    bool MousePress(QPointF p) override;
    bool MouseMove(QPointF p) override;
    bool MouseRelease(QPointF p) override;
    bool Wheel(QPointF p, int delta) override;
    bool CanScroll() const override { return scroll_.NeedsBar(); }

private:
    void SetValue(int row, const QString& value);
    void Measure(int row);
    void UpdateContent();
    void Repaint();

    std::function<void()> redraw_;
    std::array<InfoRow, kRowCount> rows_;
    QRectF panel_, title_, list_;
    PanelScroll scroll_;
    bool dragging_ = false;
    double lastY_ = 0;
};

}  // namespace tvx
