// The streams page against the reference catalogue server through a real
// service client: a Live search pages through 55 streams with "Load More",
// and a double click plays one and keeps it in Recent.
#include <gtest/gtest.h>
#include <json/json.h>

#include <filesystem>

#include "panels/channels/ChannelsPage.h"
#include "platform/Messages.h"
#include "platform/json/JsonText.h"
#include "service/AccountRequests.h"
#include "service/Records.h"
#include "service/ServiceClient.h"
#include "service/StreamRequests.h"
#include "support/ReferenceServer.h"
#include "view/ViewFixture.h"

namespace tvx::test {
namespace {

// Stands in for the view's answer dispatcher: search answers and time-outs
// go to the streams page by serial, the rest is kept for the test.
class Dispatcher : public MessageTarget {
public:
    // The page is held by reference, so the dispatcher must be destroyed before the view fixture
    // that owns the page; in the test it is declared after the fixture, so it goes first.
    explicit Dispatcher(ChannelsPage& page) : page_(page) {}
    // lParam is read as a NUL-terminated text and wParam as the request serial; any other message
    // is ignored.
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override {
        if (msg != WM_SERVICE_RESULT) return 0;
        const std::string text = reinterpret_cast<const char*>(lParam);
        const int serial = static_cast<int>(wParam);
        // A "time_out" text reports that the request with this serial failed, so the page can stop
        // waiting for its answer.
        if (text == "time_out") {
            page_.OnSearchFailed(serial);
        } else if (std::optional<Json::Value> doc = ParseJsonText(text);
                   doc && (*doc)["DataType"].asInt() == kSearchStreams) {
            // Only text that parses as JSON with a DataType equal to kSearchStreams goes to the
            // page; unparsable text skips both branches.
            page_.OnSearchAnswer(serial, text);
        }
        // Every service result, including time-outs and search answers, is appended here; the call
        // helper waits for this vector to grow.
        others.push_back(text);
        return 0;
    }
    std::vector<std::string> others;

private:
    ChannelsPage& page_;
};

TEST(ChannelsServerTest, LiveSearchPagesThroughTheCatalogueAndPlays) {
    // Without a built reference server binary the test is skipped rather than failed.
    if (!std::filesystem::exists(ReferenceServer::BinaryPath()))
        GTEST_SKIP() << "tarvox-server is not built";
    ReferenceServer server;
    ASSERT_TRUE(server.Start()) << server.Log();
    ViewFixture f;
    f.view->State().selectedTab = SideTab::Menu;
    f.view->Relayout();
    ChannelsPage& page = f.view->Channels();
    Dispatcher dispatcher(page);
    ServiceAddresses addresses;
    addresses.serviceUrl = server.BaseUrl();
    addresses.configUrl = server.BaseUrl();
    auto client = std::make_unique<ServiceClient>(&dispatcher, addresses.serviceUrl);
    // Each request waits up to 60 s for one new entry in others and parses that entry. For
    // example, with 3 entries before, the answer is others[3]. On a time-out or a parse failure it
    // returns a null Json::Value, so the checks that follow fail instead of reading past the end.
    auto call = [&](const ServiceRequest& r) {
        const std::size_t before = dispatcher.others.size();
        client->Enqueue(r);
        EXPECT_TRUE(
            WaitFor([&] { return dispatcher.others.size() > before; }, std::chrono::seconds(60)));
        std::optional<Json::Value> doc = dispatcher.others.size() > before
                                             ? ParseJsonText(dispatcher.others[before])
                                             : std::nullopt;
        return doc ? *doc : Json::Value();
    };

    // An account with 55 shared streams.
    const std::string hash = PasswordHash(QStringLiteral("secret"));
    ASSERT_TRUE(AnswerSucceeded(call(Register(addresses, "Pager", "pager@example.org", hash))));
    const Json::Value signedIn = call(SignInEmail(addresses, "pager@example.org", hash));
    UserRecord user;
    ParseUser(user, signedIn["User"]);
    ASSERT_TRUE(user.SignedIn());
    // 55 streams are more than one page of results, so the list first shows a Load More entry and
    // needs a second request to show them all.
    for (int i = 0; i < 55; ++i) {
        Channel s;
        s.Name = QStringLiteral("Paging %1").arg(i);
        s.CategoryName = QStringLiteral("made by a test");
        s.URL = QStringLiteral("http://127.0.0.1:9/paging%1").arg(i);
        s.Privacy = QStringLiteral("0");
        s.Language = QStringLiteral("English");
        s.ShowURL = QStringLiteral("0");
        ASSERT_TRUE(AnswerSucceeded(call(AddStream(addresses, {user.UserId, user.Token}, s))));
    }

    // Page requests and thumbnail requests go to the same client, and thumbnails come back into
    // the page's own store.
    page.SetServiceSink([&](ServiceRequest r) { client->Enqueue(std::move(r)); });
    page.SetSearchContext(addresses, "0", "device");
    page.SetThumbnailRequester([&](const std::string& code) { client->EnqueueThumbnail(code); });
    client->SetThumbnailStore(&page.Thumbnails());

    f.Click(page.TabHeader().TabRect(2).center());
    f.Click(page.SearchBox().TextRect().center());
    // Each character is sent as a key press with no key code and only its text, as typed input.
    for (QChar c : QStringLiteral("paging")) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(f.view.get(), &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(f.view.get(), &enter);
    ASSERT_TRUE(WaitFor([&] { return page.Lists().CountShown() == 51; }, std::chrono::seconds(60)))
        << page.Lists().CountShown();
    EXPECT_TRUE(page.Lists().ShowsLoadMore());

    // "Load More" at the end of the list.
    page.Lists().ScrollBy(100000);
    const QRectF& list = page.ListRect();
    // 30 px below the top of the row after the first 50 rows, converted to on-screen terms by
    // subtracting the current scroll.
    const double loadMoreY =
        list.top() + 50 * ChannelLists::kRowHeight + 30 - page.Lists().Scroll();
    f.DoubleClick(QPointF(list.left() + 100, loadMoreY));
    ASSERT_TRUE(WaitFor([&] { return page.Lists().CountShown() == 55; }, std::chrono::seconds(60)))
        << page.Lists().CountShown();
    EXPECT_FALSE(page.Lists().ShowsLoadMore());
    // 55 distinct codes show that the second page added new streams and did not repeat any from
    // the first.
    std::set<QString> codes;
    for (const Channel& c : page.Lists().Shown()) codes.insert(c.Code);
    EXPECT_EQ(codes.size(), 55u);

    // A double click plays the first row and puts it in Recent.
    page.Lists().ScrollBy(-100000);
    const Channel first = page.Lists().Shown()[0];
    f.DoubleClick(QPointF(list.left() + 100, list.top() + 30));
    EXPECT_EQ(f.view->Opens().SourceAddress(), first.URL.toStdString());
    ASSERT_FALSE(f.view->Recent().empty());
    EXPECT_EQ(f.view->Recent()[0].Code, first.Code);

    // The client stops writing into the page's thumbnail store and is destroyed while the page and
    // dispatcher it posts to still exist.
    client->SetThumbnailStore(nullptr);
    client.reset();
}

}  // namespace
}  // namespace tvx::test
