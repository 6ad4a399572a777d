// The client against the real reference catalogue server (tarvox-server on
// free ports with a fresh database): configuration, accounts, stream
// management, search paging, thumbnails, links and encrypted entries.
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>

#include "FakeService.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "service/AccountRequests.h"
#include "service/CatalogueRequests.h"
#include "service/LinkResolution.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceClient.h"
#include "service/ServiceConfig.h"
#include "service/StreamRequests.h"
#include "service/playlist/M3uPlaylist.h"
#include "service/playlist/PlaylistImport.h"
#include "support/ReferenceServer.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using test::ResultReceiver;
using test::WaitFor;

// Stands in for the application host and only records what ApplyConfig asks of it: whether
// messaging was created, with which host and port, and how often the update centre was requested.
// MessagingExists reports the created flag.
class NullHost : public ConfigHost {
public:
    bool MessagingExists() const override { return created; }
    void CreateMessaging(const std::string& h, int p) override {
        created = true;
        host = h;
        port = p;
    }
    void ShowUpdateCenter() override { ++updateCenter; }
    void OpenLink(const std::string&) override {}
    bool created = false;
    std::string host;
    int port = 0;
    int updateCenter = 0;
};

// StoreThumbnail and Get take the same mutex, so the test's polling never overlaps the client
// storing a picture.
class PictureStore : public ThumbnailStore {
public:
    void StoreThumbnail(const std::string& code, const QImage& image) override {
        std::lock_guard<std::mutex> lock(mutex);
        stored[code] = image;
    }
    // Returns a copy of the image stored for the code, or nullopt when none has arrived.
    std::optional<QImage> Get(const std::string& code) {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = stored.find(code);
        if (it == stored.end()) return std::nullopt;
        return it->second;
    }
    std::mutex mutex;
    std::map<std::string, QImage> stored;
};

// Each test gets a fresh reference server on free ports, seeded with demo entries, and a
// ServiceClient pointed at it. Answers collect in view in arrival order.
struct ReferenceServerTest : ::testing::Test {
    test::TempDir dir;
    test::ReferenceServer server;
    int port = 0;
    int wsPort = 0;
    ResultReceiver view;
    ServiceAddresses addresses;
    std::unique_ptr<ServiceClient> client;

    // Skips rather than fails when the server binary is absent. The fixed --seed comes back as
    // state.config.seed and keys the catalogue cipher. The media directory is where the demo links
    // point.
    void SetUp() override {
        if (!std::filesystem::exists(test::ReferenceServer::BinaryPath()))
            GTEST_SKIP() << "tarvox-server is not built";
        test::ReferenceServer::Options options;
        options.seedDemo = true;
        options.extraArgs = {"--seed", "TESTSEED", "--media-dir", server.MediaDir()};
        ASSERT_TRUE(server.Start(options)) << server.Log();
        port = server.Port();
        wsPort = server.WsPort();
        addresses.serviceUrl = server.BaseUrl();
        // One server answers both configuration and service requests, so both addresses share its
        // base URL.
        addresses.configUrl = addresses.serviceUrl;
        client = std::make_unique<ServiceClient>(&view, addresses.serviceUrl);
    }
    void TearDown() override {
        client.reset();
        server.Stop();
    }

    // Queues one request and returns its answer.
    Json::Value Call(const ServiceRequest& request) {
        // Counting answers before enqueueing lets the wait recognise the one new answer. This
        // relies on only one request being outstanding at a time.
        std::size_t before = view.Count();
        client->Enqueue(request);
        EXPECT_TRUE(WaitFor([&] { return view.Count() > before; }, std::chrono::seconds(60)))
            << "no answer to " << request.text;
        // On timeout a null value is returned, so the caller's assertions fail instead of indexing
        // past the end of the texts.
        if (view.Count() <= before) return Json::Value();
        std::string text = view.Texts()[before];
        std::optional<Json::Value> doc = ParseJsonText(text);
        EXPECT_TRUE(doc) << text;
        if (!doc) return Json::Value();
        // Each answer echoes the request's kind as DataType, which ties it to the request that
        // produced it.
        EXPECT_EQ((*doc)["DataType"].asInt(), request.kind) << text;
        return *doc;
    }

    // Registration and sign-in both send PasswordHash of the same password, and both must succeed.
    // The returned record is filled from the answer's User object.
    UserRecord RegisterAndSignIn(const std::string& email, const QString& password) {
        const std::string hash = PasswordHash(password);
        Json::Value reg = Call(Register(addresses, "Tester", email, hash));
        EXPECT_TRUE(AnswerSucceeded(reg)) << ToCompactJson(reg);
        Json::Value answer = Call(SignInEmail(addresses, email, hash));
        EXPECT_TRUE(AnswerSucceeded(answer)) << ToCompactJson(answer);
        UserRecord user;
        ParseUser(user, answer["User"]);
        return user;
    }

    // Privacy and ShowURL are "0" and Language is English. The password, when given, is kept in
    // the record as plain text.
    Channel NewStream(const QString& name, const QString& url, const QString& password = {}) {
        Channel s;
        s.Name = name;
        s.CategoryName = "made by a test";
        s.URL = url;
        s.Privacy = "0";
        s.Language = "English";
        s.ShowURL = "0";
        s.Password = password;
        return s;
    }
};

// The configuration answer runs through ApplyConfig with a recording host. The seed, user agent
// and messaging endpoint must reach the state, the client and the host, and no update may be
// offered.
TEST_F(ReferenceServerTest, ConfigurationIsAppliedAndEncryptedEntriesDecrypt) {
    Json::Value answer = Call(RequestConfig(addresses));
    auto settings = SettingsStore::OpenSettingsKey(dir.File("Tarvox.ini"));
    ConfigState state(addresses.linkIv);
    NullHost host;
    ConfigContext context{state, *settings, *client, host, addresses};
    // Message boxes are recorded instead of shown, and cleared so only this test's ones could
    // count.
    test::InstallMessageBoxRecorder();
    test::ClearMessageBoxes();
    ApplyConfig(ToCompactJson(answer), answer, context);
    EXPECT_EQ(state.config.seed, "TESTSEED");
    EXPECT_FALSE(state.config.userAgent.empty());
    EXPECT_EQ(client->UserAgent(), state.config.userAgent);
    EXPECT_TRUE(host.created);
    EXPECT_EQ(host.host, "127.0.0.1");
    EXPECT_EQ(host.port, wsPort);
    EXPECT_EQ(host.updateCenter, 0);

    // The catalogue publishes the daily-key entry encrypted; it decrypts.
    Json::Value found = Call(SearchStreams(addresses, 1, "Tarvox Demo", 0, kSearchPageSize,
                                           state.config.encrypted, "device"));
    ASSERT_TRUE(AnswerSucceeded(found));
    // Entries with a nonzero integer Encrypted flag are counted. With the right cipher,
    // ReadStreamArray must keep every entry, sealed or not.
    int sealedEntries = 0;
    for (const Json::Value& entry : found["Streams"])
        if (JsonInteger(entry["Encrypted"]).value_or(0) != 0) ++sealedEntries;
    EXPECT_GE(sealedEntries, 1);
    std::vector<Channel> streams = ReadStreamArray(found["Streams"], state.catalogueCipher);
    ASSERT_EQ(streams.size(), found["Streams"].size());
    auto byName = [&](const char* part) -> const Channel* {
        for (const Channel& c : streams)
            if (c.Name.contains(QLatin1String(part))) return &c;
        return nullptr;
    };
    const Channel* daily = byName("Daily Key");
    ASSERT_TRUE(daily);
    EXPECT_TRUE(daily->URL.startsWith("http://127.0.0.1:")) << daily->URL.toStdString();
    EXPECT_TRUE(daily->URL.endsWith("/media/demo-encrypted.flv")) << daily->URL.toStdString();
    // A cipher keyed for another day drops it.
    LinkCipher stale(addresses.linkIv);
    stale.SetKey(DeriveCatalogueKey(
        "TESTSEED", std::chrono::year_month_day{std::chrono::year{2001}, std::chrono::month{1},
                                                std::chrono::day{1}}));
    // Plain entries still come through, so the count falls by exactly the number of sealed
    // entries.
    EXPECT_EQ(ReadStreamArray(found["Streams"], stale).size(), streams.size() - sealedEntries);

    // The password-protected entry opens with its password only.
    const Channel* locked = byName("Password");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->EncryptedPassword, 1);
    // The entry's URL is ciphertext under a key derived from its password. The key is
    // case-sensitive, so the capitalised password fails. DecryptWithPassword does the same steps
    // and yields nothing for a wrong or empty password.
    LinkCipher password(addresses.linkIv);
    password.SetKey(DerivePasswordKey("tarvox"));
    std::optional<std::string> opened = password.Decrypt(locked->URL.toStdString());
    ASSERT_TRUE(opened);
    EXPECT_TRUE(QString::fromStdString(*opened).endsWith("/media/demo-life.mkv")) << *opened;
    password.SetKey(DerivePasswordKey("Tarvox"));
    EXPECT_FALSE(password.Decrypt(locked->URL.toStdString()));
    EXPECT_EQ(DecryptWithPassword(locked->URL, "tarvox", addresses.linkIv),
              QString::fromStdString(*opened));
    EXPECT_FALSE(DecryptWithPassword(locked->URL, "Tarvox", addresses.linkIv));
    EXPECT_FALSE(DecryptWithPassword(locked->URL, "", addresses.linkIv));

    // The live link resolves to the stream it names.
    const Channel* live = byName("Live Link");
    ASSERT_TRUE(live);
    // ClassifyLink picks the route. A live link is resolved by one request whose Links array holds
    // the playable address.
    ASSERT_EQ(ClassifyLink(live->URL), LinkPath::Live);
    Json::Value links = Call(ResolveLiveLink(live->URL));
    ASSERT_TRUE(AnswerSucceeded(links)) << ToCompactJson(links);
    EXPECT_TRUE(
        QString::fromStdString(links["Links"][0].asString()).endsWith("/media/demo-pattern.mp4"));

    // The web-page entry goes through both decrypter stages.
    const Channel* page = byName("Web Page");
    ASSERT_TRUE(page);
    ASSERT_EQ(ClassifyLink(page->URL), LinkPath::Decrypter);
    // The answer's Link carries the media address the two stages end at.
    Json::Value decrypted = Call(ResolveDecrypterLink(page->URL));
    ASSERT_TRUE(AnswerSucceeded(decrypted)) << ToCompactJson(decrypted);
    EXPECT_TRUE(
        QString::fromStdString(decrypted["Link"].asString()).endsWith("/media/demo-bars.ts"))
        << decrypted["Link"].asString();
}

// A wrong password is refused with a non-empty reason. Registering again with the same address
// answers success but leaves the stored password unchanged.
TEST_F(ReferenceServerTest, RegisterSignInAndWrongPassword) {
    UserRecord user = RegisterAndSignIn("tester@example.org", "correct horse");
    EXPECT_TRUE(user.SignedIn());
    EXPECT_FALSE(user.Token.empty());
    // "-1" is the signed-out UserId, so any other value means the answer carried a real id.
    EXPECT_NE(user.UserId, "-1");
    EXPECT_EQ(user.Email, "tester@example.org");

    // Kind 0 is retried only on transfer failures: a refusal is answered.
    Json::Value wrong = Call(SignInEmail(addresses, "tester@example.org", PasswordHash("wrong")));
    EXPECT_FALSE(AnswerSucceeded(wrong));
    EXPECT_NE(AnswerReason(wrong), "");
    // Registering a taken address answers as for a new one, so nobody learns
    // who has an account; the account keeps its password.
    Json::Value twice = Call(Register(addresses, "Again", "tester@example.org", PasswordHash("x")));
    EXPECT_TRUE(AnswerSucceeded(twice));
    EXPECT_FALSE(
        AnswerSucceeded(Call(SignInEmail(addresses, "tester@example.org", PasswordHash("x")))));
}

// A stream whose name and URL contain &, =, ? and non-ASCII text is added, read back from the
// user's own list, found by search, liked and deleted.
TEST_F(ReferenceServerTest, AddAndDeleteAStream) {
    UserRecord user = RegisterAndSignIn("owner@example.org", "pw");
    const UserCredentials me{user.UserId, user.Token};
    const QString url = "http://127.0.0.1/a?x=1&y=2";
    Json::Value added =
        Call(AddStream(addresses, me, NewStream(QString::fromUtf8("Rock & Roll = fün"), url)));
    ASSERT_TRUE(AnswerSucceeded(added)) << ToCompactJson(added);

    // Nothing here is encrypted, so an unkeyed cipher is enough for ReadStreamArray.
    LinkCipher unused;
    Json::Value mine = Call(GetUserStreams(addresses, user.UserId, user.Token, user.UserId));
    ASSERT_TRUE(AnswerSucceeded(mine));
    std::vector<Channel> own = ReadStreamArray(mine["UserStreams"], unused);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Name, QString::fromUtf8("Rock & Roll = fün"));
    EXPECT_EQ(own[0].URL, url);  // every character came through intact
    // UserId is an int in Channel but text in UserRecord, so the two are compared as text.
    EXPECT_EQ(QString::number(own[0].UserId).toStdString(), user.UserId);

    // Searching with the characters that would split a raw query.
    Json::Value search = Call(SearchStreams(addresses, 1, "Rock & Roll =", 0, 50, "1", "d"));
    ASSERT_EQ(search["Streams"].size(), 1u);

    // Like it, then delete it.
    Json::Value like = Call(LikeStream(addresses, me, own[0].SongId, true));
    EXPECT_TRUE(AnswerSucceeded(like));
    Json::Value removed = Call(DeleteStream(addresses, me, own[0].SongId));
    ASSERT_TRUE(AnswerSucceeded(removed)) << ToCompactJson(removed);
    // After deletion neither the own list nor the favourite list holds any stream.
    mine = Call(GetUserStreams(addresses, user.UserId, user.Token, user.UserId));
    EXPECT_EQ(mine["UserStreams"].size(), 0u);
    EXPECT_EQ(mine["FavStreams"].size(), 0u);

    // Someone else's token cannot delete.
    Json::Value forged = Call(DeleteStream(addresses, {user.UserId, "forged"}, own[0].SongId));
    EXPECT_FALSE(AnswerSucceeded(forged));
}

// PlaylistImport receives the parsed entries and the streams already owned. It hands out one
// request at a time through Next and moves on after each OnAnswer. Here the entry repeating an
// owned URL is skipped, the link-local one is refused by name, and the other two are added. The
// relative path is resolved against the list's own address.
TEST_F(ReferenceServerTest, AChannelListImportsIntoMyStreams) {
    UserRecord user = RegisterAndSignIn("importer@example.org", "pw");
    const UserCredentials me{user.UserId, user.Token};
    ASSERT_TRUE(AnswerSucceeded(
        Call(AddStream(addresses, me, NewStream("Already here", "http://tv.example.net/one")))));
    LinkCipher unused;
    auto ownStreams = [&] {
        Json::Value mine = Call(GetUserStreams(addresses, user.UserId, user.Token, user.UserId));
        return ReadStreamArray(mine["UserStreams"], unused);
    };

    const PlaylistReadResult list = ReadM3u(
        "#EXTM3U\n"
        "#EXTINF:-1 tvg-id=\"one\" group-title=\"News\",One again\nhttp://tv.example.net/one\n"
        "#EXTINF:-1 group-title=\"Sport\",Deux & Trois = fün\nlive/two.m3u8\n"
        "#EXTINF:-1,Link-local\nhttp://169.254.10.10/cam\n"
        "#EXTINF:-1 tvg-language=\"Japanese\",東京\nrtmp://tv.example.net/app/tokyo\n",
        QUrl("http://tv.example.net/lists/all.m3u"));
    ASSERT_TRUE(list.ok()) << list.error.toStdString();

    PlaylistImport import(list.entries, ownStreams());
    while (std::optional<ServiceRequest> request = import.Next(addresses, me))
        import.OnAnswer(ToCompactJson(Call(*request)));
    ASSERT_TRUE(import.Finished());
    EXPECT_EQ(import.Result().added, 2u);
    EXPECT_EQ(import.Result().skipped, 1u);
    ASSERT_EQ(import.Result().refused.size(), 1u);
    EXPECT_EQ(import.Result().refused[0].name, "Link-local");

    std::vector<Channel> own = ownStreams();
    ASSERT_EQ(own.size(), 3u);
    std::map<QString, Channel> byUrl;
    for (const Channel& c : own) byUrl[c.URL] = c;
    ASSERT_TRUE(byUrl.count("http://tv.example.net/lists/live/two.m3u8"));
    EXPECT_EQ(byUrl["http://tv.example.net/lists/live/two.m3u8"].Name,
              QString::fromUtf8("Deux & Trois = fün"));
    // The imported stream carries Privacy "1", unlike the "0" that NewStream sets.
    EXPECT_EQ(byUrl["http://tv.example.net/lists/live/two.m3u8"].Privacy, "1");
    ASSERT_TRUE(byUrl.count("rtmp://tv.example.net/app/tokyo"));
    // The tvg-language attribute is carried into Language.
    EXPECT_EQ(byUrl["rtmp://tv.example.net/app/tokyo"].Language, "Japanese");
}

// 55 streams are queued without waiting between them, then the search is paged. A full page of 50
// offers the load-more row, the remaining 5 do not, and the two pages together hold 55 distinct
// SongIds.
TEST_F(ReferenceServerTest, SearchPagesWithLoadMore) {
    UserRecord user = RegisterAndSignIn("pager@example.org", "pw");
    const UserCredentials me{user.UserId, user.Token};
    for (int i = 0; i < 55; ++i) {
        client->Enqueue(AddStream(addresses, me,
                                  NewStream(QString("Pager %1").arg(i, 2, 10, QChar('0')),
                                            QString("http://127.0.0.1/p/%1").arg(i))));
    }
    // 57 answers are expected: registration and sign-in first, then the 55 additions.
    ASSERT_TRUE(WaitFor([&] { return view.Count() >= 57; }, std::chrono::seconds(120)));
    // From the third answer on, each must be an addition.
    for (std::size_t i = 2; i < view.Count(); ++i)
        ASSERT_EQ(test::DataTypeOf(view.Texts()[i]), kAddStream);

    LinkCipher unused;
    Json::Value first = Call(SearchStreams(addresses, 1, "Pager", 0, kSearchPageSize, "1", "d"));
    std::vector<Channel> page1 = ReadStreamArray(first["Streams"], unused);
    EXPECT_EQ(page1.size(), 50u);
    EXPECT_TRUE(ShowsLoadMore(int(page1.size())));
    // The next page starts at the count already shown.
    Json::Value more =
        Call(SearchStreams(addresses, 1, "Pager", int(page1.size()), kSearchPageSize, "1", "d"));
    std::vector<Channel> page2 = ReadStreamArray(more["Streams"], unused);
    EXPECT_EQ(page2.size(), 5u);
    EXPECT_FALSE(ShowsLoadMore(int(page2.size())));
    std::set<QString> ids;
    for (const Channel& c : page1) ids.insert(c.SongId);
    for (const Channel& c : page2) ids.insert(c.SongId);
    EXPECT_EQ(ids.size(), 55u);
}

// A generated frame is uploaded as the stream's snapshot and comes back as a thumbnail scaled to
// 400 by 225.
TEST_F(ReferenceServerTest, ThumbnailRoundTrip) {
    UserRecord user = RegisterAndSignIn("thumbs@example.org", "pw");
    Json::Value added = Call(AddStream(addresses, {user.UserId, user.Token},
                                       NewStream("Thumbnail stream", "http://127.0.0.1/t")));
    ASSERT_TRUE(AnswerSucceeded(added));
    LinkCipher unused;
    Json::Value mine = Call(GetUserStreams(addresses, user.UserId, user.Token, user.UserId));
    std::vector<Channel> own = ReadStreamArray(mine["UserStreams"], unused);
    ASSERT_EQ(own.size(), 1u);
    const std::string code = own[0].Code.toStdString();
    ASSERT_GT(code.size(), 5u);

    PictureStore store;
    client->SetThumbnailStore(&store);
    // No picture yet: the short answer changes nothing.
    client->EnqueueThumbnail(code);
    // Both queues must be empty, so the short answer has been fully handled before the upload.
    ASSERT_TRUE(WaitFor(
        [&] { return client->PendingThumbnails() == 0 && client->PendingRequests() == 0; }));

    const int w = 1280, h = 720;
    // Four bytes per pixel with a row stride of w*4, as passed to UploadSnapshot; the fourth byte
    // of each pixel stays 0.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = std::uint8_t(x / 5);  // a gradient, so the JPEG is well over 1,000 bytes
            p[1] = std::uint8_t(y / 3);
            p[2] = std::uint8_t((x + y) / 8);
        }
    std::size_t before = view.Count();
    ASSERT_TRUE(client->UploadSnapshot(code, w, h, frame.data(), w * 4));
    ASSERT_TRUE(WaitFor([&] { return view.Count() > before; }, std::chrono::seconds(60)));
    std::optional<Json::Value> uploaded = ParseJsonText(view.Texts()[before]);
    ASSERT_TRUE(uploaded);
    EXPECT_EQ((*uploaded)["DataType"].asInt(), kUploadSnapshot);
    EXPECT_TRUE(AnswerSucceeded(*uploaded)) << view.Texts()[before];
    // Uploading alone puts nothing in the store; only a thumbnail request does.
    EXPECT_FALSE(store.Get(code));

    client->EnqueueThumbnail(code);
    ASSERT_TRUE(WaitFor([&] { return store.Get(code).has_value(); }, std::chrono::seconds(60)));
    // 1280x720 comes back as 400x225, the same 16:9 shape.
    EXPECT_EQ(store.Get(code)->size(), QSize(400, 225));
    // The store is detached before it is destroyed at the end of the test.
    client->SetThumbnailStore(nullptr);
}

}  // namespace
}  // namespace tvx
