/*
 * Keeps a flag for each of the nine activities, the text to show and a nine-step animation
 * position. Start and Stop change the flags and pick the text. Tick advances the animation while
 * busy. Paint draws a translucent box with a row of dots, one highlighted dot at the current step,
 * and the text. busy_ is recomputed on every Stop from a fixed range of activities. timerWanted_
 * records whether the owner's timer is meant to run, so Start can report when the timer must start
 * and Tick can report when it must stop.
 */
#include "view/playback/StatusIndicator.h"

#include <QFont>
#include <QPainter>

#include "engine/EngineView.h"

namespace tvx {
namespace {

// With nine dots 10 px apart, the outer dot centres are 80 px apart.
constexpr int kDotSpacing = 10;
constexpr int kSmallDot = 3;
constexpr int kBigDot = 5;

// After a stop, the text of the first activity still active, in this order.
struct Fallback {
    int activity;
    const char* text;
};
constexpr Fallback kFallbacks[] = {
    {kStatusConnecting, "Connecting..."},
    {kStatusLoadingData, "Loading data..."},
    {kStatusGettingInfo, "Getting stream information..."},
    {kStatusSearching, "Searching..."},
    {kStatusSearchingForStream, "Searching for stream..."},
    {kStatusStopping, "Stoping..."},  // the product's own text after a stop
};

}  // namespace

// Any activity not listed here yields an empty string. Start then keeps the current text
// unchanged.
QString StatusIndicator::StartText(int activity) {
    switch (activity) {
        case kStatusConnecting:
            return QStringLiteral("Connecting...");
        case kStatusSearching:
            return QStringLiteral("Searching...");
        case kStatusSearchingForStream:
            return QStringLiteral("Searching for stream...");
        case kStatusGettingInfo:
            return QStringLiteral("Getting stream information...");
        case kStatusStopping:
            return QStringLiteral("Stopping...");
        case kStatusLoadingData:
            return QStringLiteral("Loading data...");
        case kStatusReconnecting:
            return QStringLiteral("Reconnecting...");
        default:
            return {};
    }
}

bool StatusIndicator::IsActive(int activity) const {
    // Numbers outside 0..kActivities-1 read as inactive and never index the array.
    return activity >= 0 && activity < kActivities && active_[static_cast<std::size_t>(activity)];
}

bool StatusIndicator::Start(int activity, const QString& text) {
    // Rejected activities change nothing and report that no timer start is needed.
    if (activity < 0 || activity >= kActivities || activity == kStatusAll) return false;
    bool anyBefore = false;
    // This has to be computed before the new flag is set, otherwise every call would look like a
    // later start.
    for (bool a : active_) anyBefore = anyBefore || a;
    busy_ = true;
    const QString own = text.isEmpty() ? StartText(activity) : text;
    // A text longer than 100 characters is cut to its first 100.
    if (!own.isEmpty()) text_ = own.left(100);
    active_[static_cast<std::size_t>(activity)] = true;
    // The timer also restarts when Tick has already given it up, even if some flag stayed set in
    // the meantime.
    const bool startTimer = !anyBefore || !timerWanted_;
    timerWanted_ = true;
    return startTimer;
}

void StatusIndicator::Stop(int activity) {
    if (activity == kStatusAll) {
        active_.fill(false);
    } else if (activity >= 0 && activity < kActivities && activity != kStatusReconnecting) {
        active_[static_cast<std::size_t>(activity)] = false;
    }
    busy_ = false;
    // Only activities numbered from kStatusConnecting to kStatusLoadingData keep the box shown.
    // Other active flags do not.
    for (int a = kStatusConnecting; a <= kStatusLoadingData; ++a) busy_ = busy_ || IsActive(a);
    // When idle, the text is left as it was for the next Start.
    if (!busy_) return;
    for (const Fallback& f : kFallbacks) {
        if (IsActive(f.activity)) {
            text_ = QString::fromLatin1(f.text);
            return;
        }
    }
    // Only busy-without-text is left: its text stays.
}

bool StatusIndicator::Tick() {
    if (!busy_) {
        // Both resets let the next Start restart the timer and the animation from the leftmost
        // dot.
        step_ = 0;
        timerWanted_ = false;
        return false;
    }
    // Step 8 wraps to 0.
    step_ = (step_ + 1) % kSteps;
    return true;
}

QRect StatusIndicator::Rect() const {
    // A centre of (400, 300) gives the box x 300..499 and y 270..329.
    return QRect(centre_.x() - kWidth / 2, centre_.y() - kHeight / 2, kWidth, kHeight);
}

void StatusIndicator::Paint(QPainter& painter) const {
    if (!busy_) return;
    const QRect box = Rect();
    painter.save();
    painter.fillRect(box, QColor(0, 0, 0, 178));  // #000000 at 0.7
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // The dot row sits 10 px below the centre, in the lower part of the box.
    const QPointF row(centre_.x(), centre_.y() + 10);
    painter.setBrush(QColor(255, 255, 255, 102));  // #FFFFFF at 0.4
    for (int i = -4; i <= 4; ++i) {
        painter.drawEllipse(row + QPointF(i * kDotSpacing, 0), kSmallDot, kSmallDot);
    }
    painter.setBrush(QColor(0x0A, 0x7B, 0xFF));
    // Step 0 puts the big dot on the leftmost small dot (offset -40 px), and step 8 puts it on the
    // rightmost (+40 px).
    painter.drawEllipse(row + QPointF((step_ - 4) * kDotSpacing, 0), kBigDot, kBigDot);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The text is centred in the box minus its bottom 20 px, so it sits above the dot row.
    painter.drawText(box.adjusted(0, 0, 0, -20), Qt::AlignCenter, text_);
    painter.restore();
}

}  // namespace tvx
