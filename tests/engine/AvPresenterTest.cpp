#include <gtest/gtest.h>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "engine/Presenter.h"
#include "engine/video/PictureDelivery.h"

namespace tvx {
namespace {

class RecordingPresenter : public Presenter {
public:
    std::vector<std::string> events;
    bool occluded = false;
    bool snapshotAccepted = true;
    PixelRect target{0, 0, 160, 90};
    std::vector<PresentedPicture> drawn;
    int targetQueries = 0;

    PixelRect PictureTarget(int, int) override {
        ++targetQueries;
        return occluded ? PixelRect{} : target;
    }

protected:
    bool IsOccluded() const override { return occluded; }
    void OnFirstPicture(const PresentedPicture&) override { events.push_back("first"); }
    bool TakeSnapshot(const PresentedPicture& p) override {
        events.push_back("snapshot " + std::to_string(p.coded.width) + "x" +
                         std::to_string(p.coded.height));
        return snapshotAccepted;
    }
    void RemoveBufferingText() override { events.push_back("buffering off"); }
    void DrawPicture(const PresentedPicture& p) override {
        events.push_back("draw");
        drawn.push_back(p);
    }
};

// A view that keeps no thumbnails (like the plain window).
class PlainPresenter : public Presenter {
public:
    PixelRect PictureTarget(int, int) override { return {0, 0, 4, 4}; }
    int drawn = 0;

protected:
    void DrawPicture(const PresentedPicture&) override { ++drawn; }
};

PresentedPicture Picture(bool withCoded) {
    static const std::uint8_t pixels[16 * 4] = {};
    PresentedPicture p;
    p.picture = {pixels, 4, 4, 16};
    p.rect = {0, 0, 4, 4};
    p.codedWidth = 4;
    p.codedHeight = 4;
    if (withCoded) p.coded = {pixels, 4, 4, 16};
    return p;
}

TEST(AvPresenterTest, AViewWithoutThumbnailsConsumesTheSnapshotRequest) {
    PlainPresenter v;
    v.SetFirstPicturePendingMark();
    v.PresentPicture(Picture(false));
    EXPECT_TRUE(v.SnapshotRequested()) << "the first picture asks for one";
    // The next picture carries the coded copy; nobody wants it, so the
    // request ends and later pictures are converted once only.
    v.PresentPicture(Picture(true));
    EXPECT_FALSE(v.SnapshotRequested());
    v.RequestSnapshot();  // the periodic request
    v.PresentPicture(Picture(true));
    EXPECT_FALSE(v.SnapshotRequested());
    EXPECT_EQ(v.drawn, 3);
}

TEST(AvPresenterTest, HandOverOrder) {
    RecordingPresenter v;
    // Paused or stopped: nothing happens, the last picture stays.
    v.SetPausedOrStopped(true);
    v.SetFirstPicturePendingMark();
    v.SetPaintItself(true);
    v.PresentPicture(Picture(false));
    EXPECT_TRUE(v.events.empty());
    EXPECT_TRUE(v.PaintsItself());
    EXPECT_EQ(v.PictureCount(), 0);

    // The first picture: first-picture tasks once, a snapshot is requested.
    v.SetPausedOrStopped(false);
    v.PresentPicture(Picture(false));
    EXPECT_FALSE(v.PaintsItself());
    EXPECT_EQ(v.events, (std::vector<std::string>{"first", "buffering off", "draw"}));
    EXPECT_TRUE(v.SnapshotRequested());
    // The next picture carries the coded copy: the snapshot is taken.
    v.events.clear();
    v.PresentPicture(Picture(true));
    EXPECT_EQ(v.events, (std::vector<std::string>{"snapshot 4x4", "buffering off", "draw"}));
    EXPECT_FALSE(v.SnapshotRequested());
    EXPECT_EQ(v.PictureCount(), 2);

    // A snapshot the view does not take (no stream code) is consumed all the
    // same: a standing request would cost a coded-size conversion per picture.
    v.RequestSnapshot();
    v.snapshotAccepted = false;
    v.PresentPicture(Picture(true));
    EXPECT_FALSE(v.SnapshotRequested());
    // A picture without the coded copy (the request came after its
    // conversion) leaves the request for the next one.
    v.RequestSnapshot();
    v.PresentPicture(Picture(false));
    EXPECT_TRUE(v.SnapshotRequested());
    v.PresentPicture(Picture(true));
    EXPECT_FALSE(v.SnapshotRequested());

    // Occluded: counted, not drawn.
    v.events.clear();
    v.occluded = true;
    v.PresentPicture(Picture(false));
    EXPECT_EQ(v.events, (std::vector<std::string>{"buffering off"}));
    EXPECT_EQ(v.PictureCount(), 6);

    // The UI thread is drawing: the picture is skipped, not waited for.
    v.occluded = false;
    v.events.clear();
    ASSERT_TRUE(v.BeginDrawing());
    v.PresentPicture(Picture(false));
    EXPECT_EQ(v.events, (std::vector<std::string>{"buffering off"}));
    v.EndDrawing();
    v.PresentPicture(Picture(false));
    EXPECT_EQ(v.events.back(), "draw");
}

TEST(AvPresenterTest, DeliveryConvertsToTheTargetRectPacesAndPresents) {
    RecordingPresenter v;
    v.target = {10, 20, 330, 200};  // 320 x 180
    std::int64_t now = 0;
    FramePacer::Hooks hooks;
    hooks.nowUs = [&] { return now; };
    hooks.sleepUs = [&](std::int64_t us) { now += us; };
    PictureDelivery d(&v, 25.0, hooks);

    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 640;
    f->height = 360;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3; ++p) {
        const int h = p == 0 ? 360 : 180;
        for (int r = 0; r < h; ++r)
            memset(f->data[p] + r * f->linesize[p], p == 0 ? 16 : 128, f->linesize[p]);
    }
    v.SetFirstPicturePendingMark();
    EXPECT_EQ(d.Deliver(f, 0.0, nullptr), PictureDelivery::Outcome::Presented);
    ASSERT_EQ(v.drawn.size(), 1u);
    EXPECT_EQ(v.drawn[0].picture.width, 320);
    EXPECT_EQ(v.drawn[0].picture.height, 180);
    EXPECT_EQ(v.drawn[0].rect, v.target);
    EXPECT_EQ(v.drawn[0].codedWidth, 640);
    EXPECT_TRUE(v.drawn[0].coded.empty());
    // The first picture asked for a snapshot: the next one carries the copy.
    EXPECT_EQ(d.Deliver(f, 0.04, nullptr), PictureDelivery::Outcome::Presented);
    ASSERT_EQ(v.drawn.size(), 2u);
    EXPECT_EQ(v.drawn[1].coded.width, 640);
    EXPECT_EQ(v.drawn[1].coded.height, 360);
    EXPECT_EQ(now, 40000);  // paced one frame interval apart
    // ... and only that one: the view declined the snapshot, the request is
    // gone and later pictures are converted once.
    v.snapshotAccepted = false;
    v.RequestSnapshot();
    EXPECT_EQ(d.Deliver(f, 0.08, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(v.drawn.back().coded.width, 640);
    EXPECT_EQ(d.Deliver(f, 0.12, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_TRUE(v.drawn.back().coded.empty());
    v.snapshotAccepted = true;

    // Paused: paced, neither converted nor handed over.
    v.SetPausedOrStopped(true);
    const int queries = v.targetQueries;
    EXPECT_EQ(d.Deliver(f, 0.16, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(v.targetQueries, queries);
    EXPECT_EQ(v.drawn.size(), 4u);
    v.SetPausedOrStopped(false);

    // A stop while the picture is held back ends the delivery.
    bool stop = false;
    FramePacer::Hooks h2 = hooks;
    h2.shouldStop = [&] { return stop; };
    PictureDelivery d2(&v, 25.0, h2);
    auto audio = [&]() -> std::optional<double> {
        stop = true;
        return 0.0;
    };
    EXPECT_EQ(d2.Deliver(f, 0.0, audio), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(d2.Deliver(f, 5.0, audio), PictureDelivery::Outcome::Stopped);

    // A picture shown more than 100 ms after its time is counted as late.
    const auto late = v.LatePictureCount();
    PictureDelivery d3(&v, 25.0, hooks);
    auto behind = []() -> std::optional<double> { return 2.0; };
    EXPECT_EQ(d3.Deliver(f, 1.95, behind), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(v.LatePictureCount(), late);
    EXPECT_EQ(d3.Deliver(f, 1.5, behind), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(v.LatePictureCount(), late + 1);

    // A frame that cannot be converted is dropped.
    AVFrame* bad = av_frame_alloc();
    bad->format = AV_PIX_FMT_VAAPI;
    bad->width = 64;
    bad->height = 64;
    EXPECT_EQ(d.Deliver(bad, 0.12, nullptr), PictureDelivery::Outcome::Dropped);
    av_frame_free(&bad);
    av_frame_free(&f);
}

// A view that lends its back buffer and keeps thumbnails only when told.
class CanvasPresenter : public Presenter {
public:
    PixelRect target{0, 0, 64, 36};
    bool wantsSnapshot = false;
    bool lend = true;
    std::vector<std::uint8_t> back;
    std::vector<PresentedPicture> drawn;
    int snapshots = 0;

    PixelRect PictureTarget(int, int) override { return target; }
    bool WantsSnapshot() const override { return wantsSnapshot; }
    BgraCanvas PictureCanvas(int width, int height) override {
        if (!lend) return {};
        back.assign(static_cast<std::size_t>(width) * 4 * height, 0);
        return {back.data(), width, height, width * 4, height, back.size()};
    }

protected:
    bool TakeSnapshot(const PresentedPicture&) override {
        ++snapshots;
        return true;
    }
    void DrawPicture(const PresentedPicture& p) override { drawn.push_back(p); }
};

TEST(AvPresenterTest, DeliveryConvertsIntoTheViewsCanvasAndSkipsUnwantedSnapshots) {
    CanvasPresenter v;
    std::int64_t now = 0;
    FramePacer::Hooks hooks;
    hooks.nowUs = [&] { return now; };
    hooks.sleepUs = [&](std::int64_t us) { now += us; };
    PictureDelivery d(&v, 25.0, hooks);

    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = 128;
    f->height = 72;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int p = 0; p < 3; ++p) {
        const int h = p == 0 ? 72 : 36;
        for (int r = 0; r < h; ++r)
            memset(f->data[p] + r * f->linesize[p], p == 0 ? 235 : 128, f->linesize[p]);
    }
    // The picture lands in the lent buffer, converted (white, opaque).
    v.SetFirstPicturePendingMark();
    ASSERT_EQ(d.Deliver(f, 0.0, nullptr), PictureDelivery::Outcome::Presented);
    ASSERT_EQ(v.drawn.size(), 1u);
    EXPECT_EQ(v.drawn[0].picture.pixels, v.back.data());
    EXPECT_EQ(v.drawn[0].picture.width, 64);
    EXPECT_EQ(v.drawn[0].picture.height, 36);
    EXPECT_GE(v.back[4 * (18 * 64 + 32) + 1], 240);
    EXPECT_EQ(v.back[4 * (18 * 64 + 32) + 3], 255);
    EXPECT_EQ(d.converter().ContextBuilds(), 1);

    // A view that keeps no thumbnail: the first picture's request is consumed
    // at once, and no picture gets a coded-size conversion.
    EXPECT_FALSE(v.SnapshotRequested());
    v.RequestSnapshot();  // the periodic request
    ASSERT_EQ(d.Deliver(f, 0.04, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_TRUE(v.drawn.back().coded.empty());
    EXPECT_FALSE(v.SnapshotRequested());
    EXPECT_EQ(v.snapshots, 0);
    EXPECT_EQ(d.converter().ContextBuilds(), 1) << "no coded-size scaler was built";

    // Wanted: the next picture carries the coded copy and the view takes it.
    v.wantsSnapshot = true;
    v.RequestSnapshot();
    ASSERT_EQ(d.Deliver(f, 0.08, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_EQ(v.drawn.back().coded.width, 128);
    EXPECT_EQ(v.snapshots, 1);
    EXPECT_FALSE(v.SnapshotRequested());

    // No canvas lent: the engine's own buffer, as before.
    v.lend = false;
    ASSERT_EQ(d.Deliver(f, 0.12, nullptr), PictureDelivery::Outcome::Presented);
    EXPECT_NE(v.drawn.back().picture.pixels, nullptr);
    EXPECT_NE(v.drawn.back().picture.pixels, v.back.data());
    EXPECT_EQ(v.drawn.back().picture.width, 64);
    av_frame_free(&f);
}

}  // namespace
}  // namespace tvx
