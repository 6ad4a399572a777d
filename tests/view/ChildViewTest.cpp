// The view's life: repaints only on request and at most one per period, the
// stored theme at creation, persistence at the end, and the frame hosting it.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <thread>

#include "app/MainFrame.h"
#include "view/ViewFixture.h"

namespace tvx {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using test::Near;
using test::ViewFixture;

void RunEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(ChildView, RepaintsOnlyOnRequestAndCoalescesRequests) {
    ViewFixture f;
    ASSERT_TRUE(test::WaitFor([&] { return f.view->FullRepaints() >= 1; }, seconds(5)));
    RunEventsFor(100);
    const int settled = f.view->FullRepaints();
    RunEventsFor(200);
    EXPECT_EQ(f.view->FullRepaints(), settled);  // nothing asked, nothing issued

    // Many requests from several threads: one or two repaints, not hundreds.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) f.view->RequestRedraw();
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(test::WaitFor([&] { return f.view->FullRepaints() > settled; }, seconds(5)));
    RunEventsFor(100);
    EXPECT_LE(f.view->FullRepaints() - settled, 2);
}

TEST(ChildView, StoredThemeAtCreation) {
    const struct {
        int background, color;
        int wantBackground, wantColor;
        std::uint32_t storedAfter;
    } rows[] = {
        {0, 0, 0, 0, 0}, {1, 0, 1, 1, 1},  // the dark picture always with the dark colours
        {0, 1, 0, 0, 0},                   // the blue picture always with the blue colours
        {2, 1, 0, 0, 2},                   // no custom copy: blue, the stored value stays
        {7, 1, 0, 0, 0},                   // any other value: blue, rewritten as 0
    };
    // A home folder without a stored custom picture.
    test::TempDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.background << "/" << row.color);
        ViewFixture f(row.background, row.color);
        EXPECT_EQ(f.view->Assets().BackgroundSelector(), row.wantBackground);
        EXPECT_EQ(f.view->Assets().ColorSelector(), row.wantColor);
        EXPECT_EQ(f.store->ReadNumber(settings::kThemeBackgroundId), row.storedAfter);
    }
    qputenv("HOME", savedHome);
}

TEST(ChildView, EndStoresTheFramesRealMaximisedStateAndOnlyChangedBlocks) {
    for (const bool maximised : {false, true}) {
        ViewFixture f;
        f.store->WriteText(settings::kBlocks, "not json at all");
        f.ops.maximized = maximised;
        f.view->State().maximized = !maximised;  // the view's own toggle is not what counts
        f.view->OnFrameClosing();
        EXPECT_EQ(f.store->ReadNumber(settings::kFullScreen), maximised ? 1u : 0u);
        EXPECT_EQ(f.store->ReadText(settings::kBlocks), "not json at all");
    }
    ViewFixture f;
    f.view->Blocks().SelectAccount(7);
    ASSERT_TRUE(f.view->Blocks().Block(42, "pat"));
    f.view->OnFrameClosing();
    EXPECT_EQ(f.store->ReadText(settings::kBlocks),
              "{\"list_block\":[{\"blocks\":[{\"block_id\":42,\"block_user\":\"pat\"}],"
              "\"user_id\":7}]}");
}

TEST(ChildView, RecentFileWrittenBackOnlyWhenChanged) {
    ViewFixture f;
    const QString path = QString::fromStdString(f.dir.File("recent.data"));
    f.view->OnFrameClosing();
    EXPECT_FALSE(QFile::exists(path));
    ViewFixture g;
    const QString path2 = QString::fromStdString(g.dir.File("recent.data"));
    Channel c;
    c.Name = "News";
    g.view->Recent().push_back(c);
    g.view->MarkRecentChanged();
    g.view->OnFrameClosing();
    EXPECT_TRUE(QFile::exists(path2));
}

TEST(ChildView, FrameHostsTheViewAndAppliesItsOperations) {
    test::TempDir dir;
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    store->WriteNumber(settings::kWindowLeft, 20);
    store->WriteNumber(settings::kWindowTop, 20);
    store->WriteNumber(settings::kWindowWidth, 800);
    store->WriteNumber(settings::kWindowHeight, 500);
    CMainFrame frame(*store);
    frame.PlaceAndShow();
    ASSERT_NE(frame.View(), nullptr);
    EXPECT_EQ(frame.View()->geometry(), frame.rect());
    EXPECT_EQ(frame.View()->Frame(), &frame);
    const QImage image = frame.grab().toImage();
    EXPECT_TRUE(Near(image.pixel(400, 10), QColor(0x00, 0x0C, 0x1F)));
    EXPECT_TRUE(Near(image.pixel(700, 48), QColor(0x00, 0x13, 0x33)));

    // Always on top on the visible window keeps it visible.
    frame.SetAlwaysOnTop(true);
    EXPECT_TRUE(frame.isVisible());
    frame.SetAlwaysOnTop(false);
    EXPECT_TRUE(frame.isVisible());

    frame.Maximize();
    ASSERT_TRUE(test::WaitFor([&] { return frame.IsMaximized(); }, seconds(5)));
    ASSERT_TRUE(test::WaitFor([&] { return frame.View()->State().frameMaximized; }, seconds(5)));
    frame.Exit();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_EQ(store->ReadNumber(settings::kFullScreen), 1u);
}

}  // namespace
}  // namespace tvx
