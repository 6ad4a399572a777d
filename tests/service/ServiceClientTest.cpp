// The transport against an in-process fake service: queue rules, delivery,
// wire format of the POST stages, thumbnails and shutdown.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <atomic>
#include <chrono>
#include <condition_variable>

#include "FakeService.h"
#include "platform/json/JsonText.h"
#include "service/CatalogueRequests.h"
#include "service/ImageCodec.h"
#include "service/LinkCipher.h"
#include "service/LinkResolution.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceClient.h"
#include "service/StreamRequests.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using test::DataTypeOf;
using test::FakeService;
using test::ResultReceiver;
using test::WaitFor;

// Wraps cpp-httplib's URL decoder; with false, a '+' stays a '+' instead of becoming a space, so a
// literal plus in a value survives decoding.
std::string PercentDecode(const std::string& s) {
    return httplib::detail::decode_url(s, false);
}

// The value of `key` in a form body, decoded.
std::string FormValue(const std::string& body, const std::string& key) {
    // Takes the first "key=" in the body and returns the marker "<missing>" when there is none, so
    // an absent key can never compare equal to an empty value.
    std::size_t at = body.find(key + "=");
    if (at == std::string::npos) return "<missing>";
    // Skips past "key=". For example, with body "code=AB&image=xyz" and key "image", the match is
    // at 8, so the value starts at 14 and, with no later '&', runs to the end as "xyz".
    at += key.size() + 1;
    // The value ends at the next '&' or at the end of the body. Decoding happens after the cut, so
    // an encoded %26 inside the value does not end it early.
    std::size_t end = body.find('&', at);
    return PercentDecode(body.substr(at, end == std::string::npos ? std::string::npos : end - at));
}

// Builds a w×h ARGB image filled with `color`, overwrites every second column with pseudo-random
// colours at alpha 200, and saves it as PNG into memory. The noise stops compression from
// shrinking the picture to a few hundred bytes.
std::string PngBytes(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    std::uint32_t noise = 12345;  // so the file is well over 1,000 bytes
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; x += 2) {
            // A linear congruential step. Each pixel then takes its red, green and blue from three
            // different bytes of the new state.
            noise = noise * 1103515245u + 12345u;
            image.setPixel(x, y, qRgba(noise >> 24, (noise >> 16) & 255, (noise >> 8) & 255, 200));
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A thumbnail store that keeps every (code, image) pair it is given, in arrival order. Count takes
// the same mutex as StoreThumbnail, so the test thread can poll it while pictures are still
// arriving.
class RecordingStore : public ThumbnailStore {
public:
    void StoreThumbnail(const std::string& code, const QImage& image) override {
        std::lock_guard<std::mutex> lock(mutex);
        stored.emplace_back(code, image);
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return stored.size();
    }
    std::mutex mutex;
    std::vector<std::pair<std::string, QImage>> stored;
};

// Each test gets a fresh fake service, a receiver that records delivered texts and serials,
// addresses that send both service and configuration traffic to the fake, and a client built on
// the receiver and the fake's URL. SetUp also registers "/ok", which many tests use as a cheap
// request that is always answered.
struct ServiceClientTest : ::testing::Test {
    FakeService fake;
    ResultReceiver view;
    ServiceAddresses addresses;
    std::unique_ptr<ServiceClient> client;

    void SetUp() override {
        addresses.serviceUrl = fake.Url();
        addresses.configUrl = fake.Url();
        fake.OnJson("/ok", R"({"Result":"Success","n":1})");
        client = std::make_unique<ServiceClient>(&view, fake.Url());
    }
    // The client is destroyed here, while the fake and the receiver still exist, so none of its
    // transfers or deliveries outlive them. For tests that already reset it, resetting a null
    // pointer does nothing.
    void TearDown() override { client.reset(); }
    // Turns each delivered text into its DataType so whole sequences can be compared at once. -2
    // marks a "time_out" text.
    std::vector<int> Kinds() {
        std::vector<int> kinds;
        for (const std::string& t : view.Texts())
            kinds.push_back(t == "time_out" ? -2 : DataTypeOf(t));
        return kinds;
    }
};

TEST_F(ServiceClientTest, RequestWhileIdleRunsAtOnceAndCarriesDataType) {
    fake.OnJson("/pelmora/stream_v2/search_streams.php",
                R"({"Result":"Success","Streams":[],"Extra":{"b":1,"a":"é"}})");
    client->Enqueue(SearchStreams(addresses, 1, "news", 0, 50, "1", "dev"));
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    // Compact, members in name order, the service's members passed through.
    EXPECT_EQ(view.Texts()[0],
              R"({"DataType":1,"Extra":{"a":"é","b":1},"Result":"Success","Streams":[]})");
    // Exactly one GET reaches the service. Its query holds the SearchStreams arguments in that
    // order, followed by the device id and the app id parameters.
    std::vector<FakeService::Hit> hits = fake.Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].method, "GET");
    EXPECT_EQ(hits[0].target,
              "/pelmora/stream_v2/"
              "search_streams.php?Type=1&Name=news&StartIndex=0&MaxResult=50&Encrypted=1"
              "&DeviceID=dev&AppId=com.qnb.tarvox.win32");
}

// '&', '=', space, '+' and a non-ASCII letter must all be percent-encoded. Finding no "b"
// parameter shows the '&' in the name did not split it into a second parameter.
TEST_F(ServiceClientTest, EscapedValuesArriveIntact) {
    fake.OnJson("/pelmora/stream_v2/search_streams.php", R"({"Result":1})");
    fake.OnJson("/pelmora/stream_v2/add_stream.php", R"({"Result":1})");
    const QString text = QString::fromUtf8("a&b=c d+é");
    client->Enqueue(SearchStreams(addresses, 1, text, 0, 50, "", ""));
    Channel stream;
    stream.Name = "n";
    stream.URL = "http://host/a?x=1&y=2";
    client->Enqueue(AddStream(addresses, {"3", "tok"}, stream));
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 2; }));
    std::vector<FakeService::Hit> hits = fake.Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].Param("Name"), text.toStdString());
    EXPECT_EQ(hits[0].params.count("b"), 0u);
    EXPECT_EQ(hits[1].Param("URL"), "http://host/a?x=1&y=2");
    // The raw target shows that ':', '/', '?', '=' and '&' in the stream URL are encoded, and that
    // UserId follows URL directly.
    EXPECT_NE(hits[1].target.find("&URL=http%3A%2F%2Fhost%2Fa%3Fx%3D1%26y%3D2&UserId=3&"),
              std::string::npos);
    EXPECT_EQ(hits[1].params.count("y"), 0u);
}

// The slow handler sleeps 300 ms. If the three requests ran side by side, the two fast answers
// would arrive first, so the expected order proves they run one at a time, in the order submitted.
TEST_F(ServiceClientTest, BackToBackRequestsAreAnsweredInOrder) {
    // The first answer is slow, so the second waits behind it.
    fake.On("/slow", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        res.set_content(R"({"Result":1})", "application/json");
    });
    client->Enqueue(kUserStreams, fake.Url() + "/slow");
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    client->Enqueue(kLikeStream, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 3; }));
    EXPECT_EQ(Kinds(), (std::vector<int>{kUserStreams, kReportViewing, kLikeStream}));
}

// Nothing listens on port 1 of the loopback, so the second request fails and yields "time_out". It
// still carries serial 78, while the two-argument Enqueue yields serial 0.
TEST_F(ServiceClientTest, AnswersAndTimeOutsCarryTheirRequestsSerial) {
    ServiceRequest answered{kSearchStreams, fake.Url() + "/ok", 77};
    ServiceRequest refused{kSearchStreams, "http://127.0.0.1:1/refused", 78};
    client->Enqueue(answered);
    client->Enqueue(refused);
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 3; }));
    EXPECT_EQ(view.Serials(), (std::vector<WPARAM>{77, 78, 0}));
    EXPECT_EQ(view.Texts()[1], "time_out");
    // Consecutive NextRequestSerial calls must increase, so serials handed out later never repeat
    // earlier ones.
    const int first = NextRequestSerial();
    EXPECT_GT(NextRequestSerial(), first);
}

// The receiver's handler enqueues a new request from inside delivery. This must neither deadlock
// nor be lost: its answer has to arrive as the second message.
TEST_F(ServiceClientTest, HandlerMayEnqueueDuringDelivery) {
    view.onResult = [&](const std::string& text) {
        if (DataTypeOf(text) == kSignInEmail) client->Enqueue(kUserStreams, fake.Url() + "/ok");
    };
    client->Enqueue(kSignInEmail, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 2; }));
    EXPECT_EQ(Kinds(), (std::vector<int>{kSignInEmail, kUserStreams}));
}

// FreeTcpPort gives a port that nothing is listening on yet. All three requests fail there while
// the configuration request heads the queue.
TEST_F(ServiceClientTest, ConfigurationRetriedWhileServiceDownThenEverythingInOrder) {
    const int port = test::FreeTcpPort();
    const std::string down = "http://127.0.0.1:" + std::to_string(port);
    client->Enqueue(kServiceConfig,
                    down + "/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0");
    client->Enqueue(kSearchStreams, down + "/pelmora/stream_v2/search_streams.php?Type=1");
    client->Enqueue(kSignInEmail, down + "/pelmora/user/login.php?Type=0");
    // At least three failed attempts, yet no message and all three requests still pending: the
    // configuration request is retried rather than answered with "time_out", and nothing behind it
    // is dropped.
    ASSERT_TRUE(WaitFor([&] { return client->FailedTransfers() >= 3; }));
    EXPECT_EQ(view.Count(), 0u);  // no "time_out" for the configuration
    EXPECT_EQ(client->PendingRequests(), 3u);

    // Starting a fake on the same port brings the service back. The 30-second wait leaves room for
    // the client's retry interval, after which all three requests are answered in their original
    // order.
    FakeService back(port);
    back.OnJson("/config/get_tarvox_config.php", R"({"config":{}})");
    back.OnJson("/pelmora/stream_v2/search_streams.php", R"({"Result":1,"Streams":[]})");
    back.OnJson("/pelmora/user/login.php", R"({"Result":1})");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 3; }, std::chrono::seconds(30)));
    EXPECT_EQ(Kinds(), (std::vector<int>{kServiceConfig, kSearchStreams, kSignInEmail}));
    std::vector<FakeService::Hit> hits = back.Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].path, "/config/get_tarvox_config.php");
    EXPECT_EQ(hits[1].path, "/pelmora/stream_v2/search_streams.php");
    client.reset();  // closes its kept-alive connection before `back` stops
}

// Each round pairs a request to a refused port with a good one behind it. The loop expects exactly
// one "time_out" followed by the good answer for every kind, and it clears any handler left by an
// earlier round.
TEST_F(ServiceClientTest, FailedRequestAnswersTimeOutExactlyOnce) {
    const std::string down = "http://127.0.0.1:" + std::to_string(test::FreeTcpPort());
    for (int kind : {kLikeStream, kDeleteStream, kSearchStreams}) {
        view.onResult = nullptr;
        std::size_t before = view.Count();
        client->Enqueue(kind, down + "/pelmora/stream_v2/x.php");
        // A request behind it proves the failed one is not tried again.
        client->Enqueue(kReportViewing, fake.Url() + "/ok");
        ASSERT_TRUE(WaitFor([&] { return view.Count() == before + 2; })) << kind;
        std::vector<std::string> texts = view.Texts();
        EXPECT_EQ(texts[before], "time_out") << kind;
        EXPECT_EQ(DataTypeOf(texts[before + 1]), kReportViewing);
    }
    // An empty queue and exactly three failed transfers after three rounds mean each failed
    // request was attempted once and then dropped.
    EXPECT_EQ(client->PendingRequests(), 0u);
    EXPECT_EQ(client->FailedTransfers(), 3u);
}

// A 500 HTML page, a JSON array instead of an object, an empty body and a 404 page all yield no
// message, not even "time_out". Only the final "/ok" answer is delivered.
TEST_F(ServiceClientTest, NonJsonAnswersProduceNoMessage) {
    fake.On("/error", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("<html><body><h1>Internal Server Error</h1></body></html>", "text/html");
    });
    fake.OnJson("/array", "[1,2,3]");
    fake.OnJson("/empty", "");
    client->Enqueue(kUserStreams, fake.Url() + "/error");
    client->Enqueue(kSearchStreams, fake.Url() + "/array");
    client->Enqueue(kLikeStream, fake.Url() + "/empty");
    client->Enqueue(kRateStream, fake.Url() + "/missing");  // 404 HTML page
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 1; }));
    // The "/ok" request comes last, so once it is delivered the earlier ones have been handled.
    // The second wait also makes sure the queue is empty before the messages are checked.
    ASSERT_TRUE(WaitFor([&] { return client->PendingRequests() == 0; }));
    EXPECT_EQ(Kinds(), (std::vector<int>{kReportViewing}));
}

TEST_F(ServiceClientTest, UserAgentFollowsTheConfiguration) {
    // Waiting for the first answer before setting the agent guarantees the first request left
    // under the old setting, which sends no User-Agent or an empty one.
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    client->SetUserAgent("TarvoxTest/1.60");
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 2; }));
    std::vector<FakeService::Hit> hits = fake.Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_FALSE(hits[0].headers.count("User-Agent") && !hits[0].Header("User-Agent").empty());
    EXPECT_EQ(hits[1].Header("User-Agent"), "TarvoxTest/1.60");
}

// Four thumbnail codes get different bodies: 999 bytes of junk, the first 999 bytes of the real
// PNG, 5000 bytes that are no picture, and the full PNG. Only the full picture may reach the
// store.
TEST_F(ServiceClientTest, ThumbnailsAreFetchedDecodedAndStored) {
    RecordingStore store;
    client->SetThumbnailStore(&store);
    const std::string png = PngBytes(64, 36, Qt::blue);
    ASSERT_GE(png.size(), 1000u);
    fake.On(ServiceClient::kThumbnailPath,
            [&](const httplib::Request& req, httplib::Response& res) {
                std::string code = req.get_param_value("code");
                if (code == "PIC001")
                    res.set_content(png, "image/png");
                else if (code == "SMALL1")
                    res.set_content(std::string(999, 'x'), "image/png");
                else if (code == "SMALL2")
                    res.set_content(png.substr(0, 999), "image/png");
                else
                    res.set_content(std::string(5000, 'x'), "image/png");  // not a picture
            });
    for (const char* code : {"SMALL1", "SMALL2", "JUNK01", "PIC001"})
        client->EnqueueThumbnail(code);
    // Four hits with nothing pending means every code was fetched once. The store count is then
    // polled separately because storing can lag behind the transfer.
    ASSERT_TRUE(WaitFor([&] { return fake.HitCount() == 4 && client->PendingThumbnails() == 0; }));
    ASSERT_TRUE(WaitFor([&] { return store.Count() == 1; }));
    // Detaching the store stops the client from writing to it, so the stored vector can be read
    // below without taking its lock.
    client->SetThumbnailStore(nullptr);
    EXPECT_EQ(store.stored[0].first, "PIC001");
    EXPECT_EQ(store.stored[0].second.size(), QSize(64, 36));
    // The stored picture keeps its 64×36 size and is held in premultiplied ARGB, whatever format
    // the PNG decoded to.
    EXPECT_EQ(store.stored[0].second.format(), QImage::Format_ARGB32_Premultiplied);
    for (const FakeService::Hit& hit : fake.Hits()) {
        EXPECT_EQ(hit.method, "POST");
        EXPECT_EQ(hit.path, ServiceClient::kThumbnailPath);
        EXPECT_EQ(hit.body.rfind("code=", 0), 0u);
    }
    // The full picture was enqueued last and is the fourth hit, so thumbnails are fetched in the
    // order enqueued.
    EXPECT_EQ(fake.Hits()[3].body, "code=PIC001");
    EXPECT_EQ(view.Count(), 0u);  // nothing is delivered to the view
}

// Pausing keeps the three old thumbnails and the search together in the queue. After resuming, the
// search is answered, the old thumbnails are gone, and the first hit is the search itself, so none
// of them was ever fetched.
TEST_F(ServiceClientTest, SearchDropsPendingThumbnails) {
    fake.OnJson("/pelmora/stream_v2/search_streams.php", R"({"Result":1,"Streams":[]})");
    client->PauseTransfers();
    for (const char* code : {"OLD001", "OLD002", "OLD003"}) client->EnqueueThumbnail(code);
    client->Enqueue(SearchStreams(addresses, 1, "x", 0, 50, "", ""));
    client->ResumeTransfers();
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    EXPECT_EQ(client->PendingThumbnails(), 0u);
    client->EnqueueThumbnail("NEW001");  // the new list's pictures are fetched
    // Two hits in all, the search and NEW001, show that a thumbnail enqueued after the search is
    // still fetched.
    ASSERT_TRUE(WaitFor([&] { return fake.HitCount() == 2; }));
    std::vector<FakeService::Hit> hits = fake.Hits();
    EXPECT_EQ(hits[0].path, "/pelmora/stream_v2/search_streams.php");
    EXPECT_EQ(hits[1].body, "code=NEW001");
}

TEST_F(ServiceClientTest, PausedTransfersWaitForResume) {
    client->PauseTransfers();
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    // For 300 ms the paused client must make no transfer at all. Here WaitFor is expected to time
    // out.
    EXPECT_FALSE(WaitFor([&] { return fake.HitCount() > 0; }, std::chrono::milliseconds(300)));
    client->ResumeTransfers();
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
}

// The frame is 1280×720 with 4 bytes per pixel in blue, green, red, unused order. The upload is
// scaled to 400 wide, so the height is 720 × 400 / 1280 = 225.
TEST_F(ServiceClientTest, SnapshotUploadIsA400PixelJpeg) {
    fake.OnJson(ServiceClient::kSnapshotPath, R"({"Result":1})");
    const int w = 1280, h = 720;
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = 0x10;      // blue
        frame[i + 1] = 0x20;  // green
        frame[i + 2] = 0xE0;  // red
        frame[i + 3] = 0x00;  // ignored
    }
    // true means the frame was accepted and queued. The answer is then delivered like any other,
    // with DataType kUploadSnapshot.
    ASSERT_TRUE(client->UploadSnapshot("CODE1234", w, h, frame.data(), w * 4));
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    EXPECT_EQ(DataTypeOf(view.Texts()[0]), kUploadSnapshot);
    std::vector<FakeService::Hit> hits = fake.Hits();
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].method, "POST");
    // The form body is "code=<code>&image=<base64 of a JPEG>". The image value is cut out,
    // percent-decoded, base64-decoded and loaded back as a JPEG to check its size and colour.
    EXPECT_EQ(hits[0].body.rfind("code=CODE1234&image=", 0), 0u);
    std::string base64 = FormValue(hits[0].body, "image");
    std::optional<std::string> jpeg = Base64Decode(base64);
    ASSERT_TRUE(jpeg);
    QImage picture;
    ASSERT_TRUE(picture.loadFromData(reinterpret_cast<const uchar*>(jpeg->data()),
                                     int(jpeg->size()), "JPEG"));
    EXPECT_EQ(picture.size(), QSize(400, 225));
    QColor c = picture.pixelColor(200, 112);
    // JPEG is lossy, so the centre pixel only has to lie within 12 of the source's red, green and
    // blue.
    EXPECT_NEAR(c.red(), 0xE0, 12);
    EXPECT_NEAR(c.green(), 0x20, 12);
    EXPECT_NEAR(c.blue(), 0x10, 12);

    // 2237 × 2237 = 5,004,169 pixels, just over the limit, so the upload is refused.
    EXPECT_FALSE(
        client->UploadSnapshot("X", 2237, 2237, frame.data(), 2237 * 4));  // over 5,000,000 pixels
    EXPECT_EQ(SnapshotUploadSize(1280, 720), QSize(400, 225));
    EXPECT_FALSE(SnapshotUploadSize(1000, 1));
}

// The link holds space-separated options: decryptUrl, decryptMethod, decryptParams as name::value
// pairs, and requestHeader as name::value pairs. The first stage fetches the page, and the second
// posts what came back to the decrypter path.
TEST_F(ServiceClientTest, DecrypterPostsBothStages) {
    fake.On("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Page", "p1");
        res.set_content("var file = \"rtmp://media/live\"; // & more", "text/html");
    });
    fake.OnJson(kDecrypterPath, R"({"Result":"Success","Link":"rtmp://media/live"})");
    const std::string link = "http://a/b decryptUrl=" + fake.Url() +
                             "/page decryptMethod=POST decryptParams=x::1::y::2 "
                             "requestHeader=Referer::http://r/::Accept::*/*";
    client->Enqueue(ResolveDecrypterLink(QString::fromStdString(link)));
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    std::optional<Json::Value> answer = ParseJsonText(view.Texts()[0]);
    EXPECT_EQ((*answer)["DataType"].asInt(), kDecrypterLink);
    EXPECT_EQ((*answer)["Link"].asString(), "rtmp://media/live");

    std::vector<FakeService::Hit> hits = fake.Hits();
    ASSERT_EQ(hits.size(), 2u);
    // With POST, the decryptParams pairs become the form body and the requestHeader pairs are sent
    // as headers.
    EXPECT_EQ(hits[0].method, "POST");
    EXPECT_EQ(hits[0].target, "/page");
    EXPECT_EQ(hits[0].body, "x=1&y=2");
    EXPECT_EQ(hits[0].Header("Referer"), "http://r/");
    EXPECT_EQ(hits[0].Header("Accept"), "*/*");

    EXPECT_EQ(hits[1].method, "POST");
    EXPECT_EQ(hits[1].path, kDecrypterPath);
    const std::string& body = hits[1].body;
    // The second stage's form body starts with '&' and Content, the whole page body
    // percent-encoded. The full original link follows as Link.
    EXPECT_EQ(body.rfind("&Content=var%20file%20%3D%20%22rtmp%3A%2F%2Fmedia%2Flive%22%3B%20%2F%2F%"
                         "20%26%20more&Link=",
                         0),
              0u);
    EXPECT_EQ(FormValue(body, "Link"), link);
    std::string header = FormValue(body, "Header");
    // Header carries the page's status line followed by its response headers, each ending in CRLF,
    // so custom headers such as X-Page reach the decrypter.
    EXPECT_EQ(header.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << header;
    EXPECT_NE(header.find("X-Page: p1\r\n"), std::string::npos);
    EXPECT_NE(body.find("&Base64=0&Header="), std::string::npos);
    // The body ends with the platform and app id parameters; the expected suffix is 42 characters
    // long.
    EXPECT_EQ(body.substr(body.size() - 42), "&Platform=Win32&AppId=com.qnb.tarvox.win32");
}

// With GET, the decryptParams pairs are appended to the page URL as a query string instead of a
// body.
TEST_F(ServiceClientTest, DecrypterGetStageAndItsFailures) {
    fake.On("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("page", "text/html");
    });
    fake.On("/blank", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "text/html");
    });
    fake.OnJson(kDecrypterPath, R"({"Result":"Failed"})");
    client->Enqueue(ResolveDecrypterLink(QString::fromStdString(
        "http://a decryptUrl=" + fake.Url() + "/page decryptMethod=GET decryptParams=x::1::y::2")));
    // The decrypter's "Failed" answer is still delivered as a message, which is the first one
    // counted here.
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 1; }));
    ASSERT_GE(fake.HitCount(), 2u);
    EXPECT_EQ(fake.Hits()[0].method, "GET");
    EXPECT_EQ(fake.Hits()[0].target, "/page?x=1&y=2");

    // An empty page ends the resolution without an answer.
    client->Enqueue(ResolveDecrypterLink(
        QString::fromStdString("http://a decryptUrl=" + fake.Url() + "/blank")));
    // An unreachable page answers "time_out" for kind 10.
    client->Enqueue(ResolveDecrypterLink(QString::fromStdString(
        "http://a decryptUrl=http://127.0.0.1:" + std::to_string(test::FreeTcpPort()) + "/x")));
    ASSERT_TRUE(WaitFor([&] { return view.Count() == 2; }));
    EXPECT_EQ(view.Texts()[1], "time_out");
    // Only one request ever reaches the decrypter path, so neither the blank page nor the
    // unreachable one led to a second stage.
    EXPECT_EQ(fake.HitsFor(kDecrypterPath).size(), 1u);
}

TEST_F(ServiceClientTest, DestructionCutsARunningTransfer) {
    // Shared with the fake server's handler thread, which outlives this body.
    struct Gate {
        std::mutex m;
        std::condition_variable cv;
        bool release = false;
        std::atomic<bool> entered{false};
    };
    auto gate = std::make_shared<Gate>();
    fake.On("/hang", [gate](const httplib::Request&, httplib::Response& res) {
        gate->entered = true;
        std::unique_lock<std::mutex> lock(gate->m);
        gate->cv.wait_for(lock, std::chrono::seconds(40), [&] { return gate->release; });
        res.set_content(R"({"Result":1})", "application/json");
    });
    // A second request waits behind the hanging one. It must not be delivered either once the
    // client is destroyed.
    client->Enqueue(kSearchStreams, fake.Url() + "/hang");
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    // Destruction starts only after the handler has been entered, so the transfer is surely in
    // progress when it is cut.
    ASSERT_TRUE(WaitFor([&] { return gate->entered.load(); }));
    auto start = std::chrono::steady_clock::now();
    client.reset();
    auto took = std::chrono::steady_clock::now() - start;
    // Far below the 30 s transfer time-out: the transfer was cut, not waited out.
    EXPECT_LT(took, std::chrono::seconds(10));
    // Neither the cut transfer nor the queued one produced a message.
    EXPECT_EQ(view.Count(), 0u);
    {
        // Releasing the gate lets the handler return, so the fake service can stop without waiting
        // out the 40 s.
        std::lock_guard<std::mutex> lock(gate->m);
        gate->release = true;
    }
    gate->cv.notify_all();
}

TEST_F(ServiceClientTest, DestructionWithAnAnswerOnItsWayDropsIt) {
    // The view's handler is not called once destruction has begun, even when
    // the worker is already waiting to deliver.
    client->Enqueue(kReportViewing, fake.Url() + "/ok");
    // The fake has seen the request, so its answer is in flight or already delivered when
    // destruction begins.
    ASSERT_TRUE(WaitFor([&] { return fake.HitCount() == 1; }));
    client.reset();  // may or may not have delivered; must not hang or crash
    EXPECT_LE(view.Count(), 1u);
}

}  // namespace
}  // namespace tvx
