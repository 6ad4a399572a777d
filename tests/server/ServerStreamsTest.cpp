// Streams on the reference server: publishing, lists, paging, likes,
// ratings, reports, viewing reports, thumbnails, live links and encrypted
// entries.
#include <QBuffer>
#include <QImage>
#include <set>

#include "server/ServerTestUtil.h"
#include "server/SqlConnection.h"
#include "service/LinkCipher.h"

namespace tvx::test {
namespace {

using ServerStreamsTest = ServerTest;

// Follows one stream through its whole life: publish, search, update by the owner only, like,
// rate, report and view counters, a private second stream, and deletion.
TEST_F(ServerStreamsTest, PublishChangeLikeRateReportAndDelete) {
    Account owner = NewAccount("owner@example.org");
    Account fan = NewAccount("fan@example.org");

    // The name has a non-ASCII letter and the link has & and = in its query, so the later search
    // checks show both are stored and returned verbatim.
    Json::Value added = AddStream(owner, "Évening News", "http://host/a?x=1&y=2");
    ASSERT_TRUE(Succeeded(added)) << added;
    std::string id = added["SongId"].asString();
    std::string code = added["Code"].asString();
    // The eight-character Code is what live links and thumbnails use later; the SongId is the key
    // the other endpoints take.
    EXPECT_EQ(code.size(), 8u);

    // Lowercase "evening" finds nothing because only A–Z fold to lowercase; "É" and "é" stay
    // different letters.
    Json::Value found = Search("evening");  // ASCII case folding only: "É" must match itself
    EXPECT_EQ(found["Streams"].size(), 0u);
    found = Search("Évening");
    ASSERT_EQ(found["Streams"].size(), 1u) << found;
    const Json::Value& s = found["Streams"][0];
    EXPECT_EQ(s["Name"].asString(), "Évening News");
    EXPECT_EQ(s["URL"].asString(), "http://host/a?x=1&y=2");
    // These expected category and user names assume the text AddStream and NewAccount send for a
    // new stream and account.
    EXPECT_EQ(s["CategoryName"].asString(), "about Évening News");
    EXPECT_EQ(s["UserId"].asString(), owner.userId);
    EXPECT_EQ(s["UserName"].asString(), "Nick owner@example.org");
    EXPECT_EQ(s["SongId"].asString(), id);
    EXPECT_EQ(s["Code"].asString(), code);
    EXPECT_EQ(s["Encrypted"].asInt(), 0);
    EXPECT_EQ(s["EncryptedPassword"].asInt(), 0);

    // Only the owner may change or delete it.
    auto update = [&](const Account& who, const std::string& name, const std::string& privacy) {
        // StreamId is given the SongId returned at publish time, so the update endpoint addresses
        // a stream by the same id.
        return client_->Get("/pelmora/stream_v2/update_streams.php", {{"Name", name},
                                                                      {"Description", "new"},
                                                                      {"URL", "rtmp://host/live/x"},
                                                                      {"UserId", who.userId},
                                                                      {"Privacy", privacy},
                                                                      {"StreamId", id},
                                                                      {"Language", "French"},
                                                                      {"ShowURL", "1"},
                                                                      {"CategoryId", "0"},
                                                                      {"Password", ""},
                                                                      {"Token", who.token},
                                                                      {"AppId", kAppId}});
    };
    // The fan's attempt must fail with a reason; the list read below confirms the name became
    // "Morning News", not "Hijacked".
    EXPECT_TRUE(FailedWithReason(update(fan, "Hijacked", "0")));
    ASSERT_TRUE(Succeeded(update(owner, "Morning News", "0")));
    Json::Value mine = UserStreams(owner);
    ASSERT_EQ(mine["UserStreams"].size(), 1u) << mine;
    EXPECT_EQ(mine["UserStreams"][0]["Name"].asString(), "Morning News");
    EXPECT_EQ(mine["UserStreams"][0]["URL"].asString(), "rtmp://host/live/x");
    EXPECT_EQ(mine["UserStreams"][0]["ShowURL"].asString(), "1");
    EXPECT_EQ(mine["UserStreams"][0]["Language"].asString(), "French");

    // Builds UserId and Token first, then appends each extra pair URL-encoded, so a value like
    // "Good & clear = fine" does not split into extra query fields.
    auto call = [&](const char* path, const Account& who, QueryList extra) {
        std::string q = Query({{"UserId", who.userId}, {"Token", who.token}});
        for (const auto& [k, v] : extra) q += "&" + k + "=" + UrlEncode(v);
        return client_->GetRaw(std::string(path) + q);
    };
    // Like, rate, read the rating back, report.
    EXPECT_TRUE(Succeeded(
        call("/pelmora/stream_v2/like_stream.php", fan, {{"SongId", id}, {"Like", "1"}})));
    // Before the fan has rated anything, reading the rating is an error with a reason, not an
    // empty rating.
    EXPECT_TRUE(FailedWithReason(
        call("/pelmora/stream_v2/get_rating_of_stream_by_user.php", fan, {{"SongId", id}})));
    EXPECT_TRUE(
        Succeeded(call("/pelmora/stream_v2/rate_stream.php", fan,
                       {{"SongId", id}, {"Rate", "4"}, {"Comment", "Good & clear = fine"}})));
    Json::Value rating =
        call("/pelmora/stream_v2/get_rating_of_stream_by_user.php", fan, {{"SongId", id}});
    ASSERT_TRUE(Succeeded(rating)) << rating;
    EXPECT_EQ(rating["Rating"]["Rate"].asString(), "4");
    EXPECT_EQ(rating["Rating"]["Comment"].asString(), "Good & clear = fine");
    // The report goes through the channel endpoint, with the stream's id passed as ChannelId.
    EXPECT_TRUE(Succeeded(call("/pelmora/channel_v2/report_channel.php", fan,
                               {{"ChannelId", id}, {"Reason", "Broken"}})));
    // No UserId or Token here: a public stream's viewing counts without credentials, unlike the
    // private one further down.
    EXPECT_TRUE(Succeeded(client_->Get("/pelmora/stream_v2/update_viewing_stream.php",
                                       {{"SongId", id}, {"Online", "1"}, {"AppId", kAppId}})));

    // After one like, one rating of 4 and one viewing, each counter is 1 and the average is 4 / 1
    // = 4; the fan owns nothing, yet the stream shows in RecentStreams.
    Json::Value fanLists = UserStreams(fan);
    ASSERT_EQ(fanLists["FavStreams"].size(), 1u) << fanLists;
    const Json::Value& fav = fanLists["FavStreams"][0];
    EXPECT_EQ(fav["LikeCount"].asString(), "1");
    EXPECT_EQ(fav["RateCount"].asString(), "1");
    EXPECT_EQ(fav["AverageRating"].asString(), "4");
    EXPECT_EQ(fav["ViewByAll"].asString(), "1");
    EXPECT_FALSE(fav["LastOnline"].asString().empty());
    EXPECT_EQ(fanLists["UserStreams"].size(), 0u);
    ASSERT_EQ(fanLists["RecentStreams"].size(), 1u);
    EXPECT_EQ(fanLists["RecentStreams"][0]["SongId"].asString(), id);

    // Like=0 takes the like back, which empties FavStreams again.
    EXPECT_TRUE(Succeeded(
        call("/pelmora/stream_v2/like_stream.php", fan, {{"SongId", id}, {"Like", "0"}})));
    EXPECT_EQ(UserStreams(fan)["FavStreams"].size(), 0u);

    // A private stream is in its owner's list but in no search, and others
    // cannot like it.
    Json::Value hidden = AddStream(owner, "Private Show", "http://host/p", "", "1");
    // The fifth argument "1" is what makes this stream private, as the checks below show.
    ASSERT_TRUE(Succeeded(hidden));
    EXPECT_EQ(Search("Private Show")["Streams"].size(), 0u);
    // Two: "Morning News" and "Private Show".
    EXPECT_EQ(UserStreams(owner)["UserStreams"].size(), 2u);
    EXPECT_TRUE(FailedWithReason(call("/pelmora/stream_v2/like_stream.php", fan,
                                      {{"SongId", hidden["SongId"].asString()}, {"Like", "1"}})));
    // Its viewings count only with the token of someone who may see it.
    const std::string hiddenId = hidden["SongId"].asString();
    const char* viewing = "/pelmora/stream_v2/update_viewing_stream.php";
    // Three refused viewings (no token, another user, the owner's id with a wrong token), then one
    // accepted with the owner's real token.
    EXPECT_TRUE(FailedWithReason(
        client_->Get(viewing, {{"SongId", hiddenId}, {"Online", "1"}, {"AppId", kAppId}})));
    EXPECT_TRUE(FailedWithReason(call(viewing, fan, {{"SongId", hiddenId}, {"Online", "1"}})));
    // Account is built from a user id and a token, in that order, so this pairs the owner's id
    // with a token the server never issued.
    EXPECT_TRUE(FailedWithReason(
        call(viewing, Account{owner.userId, "forged"}, {{"SongId", hiddenId}, {"Online", "1"}})));
    EXPECT_TRUE(Succeeded(call(viewing, owner, {{"SongId", hiddenId}, {"Online", "1"}})));
    const Json::Value ownList = UserStreams(owner);
    const Json::Value* shown = FindByName(ownList["UserStreams"], "Private Show");
    ASSERT_TRUE(shown);
    // "1" shows that only the accepted viewing was counted and the three refused ones were not.
    EXPECT_EQ((*shown)["ViewByAll"].asString(), "1");

    auto remove = [&](const Account& who, const std::string& stream) {
        return call("/pelmora/stream_v2/delete_stream.php", who,
                    {{"StreamId", stream}, {"AppId", kAppId}});
    };
    // Delete is not idempotent: the owner's second call on the same id fails with a reason because
    // the stream is gone.
    EXPECT_TRUE(FailedWithReason(remove(fan, id)));
    EXPECT_TRUE(Succeeded(remove(owner, id)));
    EXPECT_TRUE(FailedWithReason(remove(owner, id)));
    EXPECT_EQ(Search("Morning")["Streams"].size(), 0u);
    // One left, the private stream.
    EXPECT_EQ(UserStreams(owner)["UserStreams"].size(), 1u);
}

// 120 matching streams plus one that must never match, read in pages of 50.
TEST_F(ServerStreamsTest, SearchPagesThroughResultsWithoutOverlap) {
    Account owner = NewAccount("pager@example.org");
    for (int i = 0; i < 120; ++i) {
        ASSERT_TRUE(Succeeded(
            AddStream(owner, "Paged " + std::to_string(i), "http://h/" + std::to_string(i))));
    }
    ASSERT_TRUE(Succeeded(AddStream(owner, "Unrelated", "http://h/u")));
    std::set<std::string> seen;
    // Expected sizes follow from 120 matches: start 0 gives 50, start 50 gives 50, start 100 gives
    // 120 − 100 = 20, start 120 gives none. set::insert returns false in .second on a repeated id,
    // so any overlap between pages fails.
    for (auto [start, expected] : {std::pair{0, 50u}, {50, 50u}, {100, 20u}, {120, 0u}}) {
        Json::Value page = Search("paged", start, 50);
        ASSERT_TRUE(Succeeded(page)) << page;
        EXPECT_EQ(page["Streams"].size(), expected) << "start " << start;
        for (const auto& s : page["Streams"])
            EXPECT_TRUE(seen.insert(s["SongId"].asString()).second);
    }
    // 120 distinct ids means the pages cover every match exactly once and "Unrelated" never
    // appeared.
    EXPECT_EQ(seen.size(), 120u);
    // Newest first.
    EXPECT_EQ(Search("paged", 0, 1)["Streams"][0]["Name"].asString(), "Paged 119");
    // The page size is capped; an empty name lists everything.
    EXPECT_EQ(Search("", 0, 500)["Streams"].size(), 100u);
}

// Names with quotes, a semicolon, SQL comment marks, LIKE wildcards and a backslash must go
// through storage and search as plain text.
TEST_F(ServerStreamsTest, SqlLookingAndWildcardTextIsStoredAndMatchedVerbatim) {
    Account owner = NewAccount("quote@example.org");
    const std::vector<std::string> names = {"Robert'); DROP TABLE streams;--", "100% live",
                                            "a_b \"quoted\" \\ back", "x' OR '1'='1"};
    // The link also carries the name, spaces and quotes included, so it is checked verbatim too.
    for (const auto& n : names) ASSERT_TRUE(Succeeded(AddStream(owner, n, "http://h/" + n)));
    ASSERT_TRUE(Succeeded(AddStream(owner, "plain", "http://h/plain")));
    for (const auto& n : names) {
        Json::Value found = Search(n);
        ASSERT_EQ(found["Streams"].size(), 1u) << n << " " << found;
        EXPECT_EQ(found["Streams"][0]["Name"].asString(), n);
        EXPECT_EQ(found["Streams"][0]["URL"].asString(), "http://h/" + n);
    }
    // A literal % and _ each appear in one name only; as wildcards they would match everything.
    EXPECT_EQ(Search("%")["Streams"].size(), 1u);  // only "100% live"
    EXPECT_EQ(Search("_")["Streams"].size(), 1u);
    // The apostrophe appears in two names, the first and the last.
    EXPECT_EQ(Search("'")["Streams"].size(), 2u);
    // Five: the four odd names plus "plain", counted before the link streams below are added.
    EXPECT_EQ(Search("")["Streams"].size(), 5u);
    // A NUL is refused with a reason on both engines (one would cut the text
    // there, the other keep it).
    // Links are shared only with the schemes the player opens, and never
    // into the viewer's link-local network.
    const std::pair<const char*, bool> links[] = {
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"smb://evil/share", false},
        {"ftp://h/x.ts", false},
        {"http://169.254.169.254/latest/meta-data", false},
        {"http://user@169.254.1.1:80/x", false},
        {"http://[fe80::1]/x", false},
        {"no scheme at all", false},
        {"HTTPS://h/ok.m3u8", true},
        {"rtsp://cam.example:554/s", true},
        {"mmsh://h/s", true},
        {"live://abc", true},
        {"http://a/b decryptUrl=http://c/d", true},
    };
    // The "link " prefix gives each stream its own name; every refused link must fail with a
    // reason, not be silently dropped. The uppercase "HTTPS" case shows the scheme is accepted
    // regardless of case, and the "user@" case shows user info does not hide a link-local host.
    for (const auto& [link, accepted] : links) {
        Json::Value added = AddStream(owner, std::string("link ") + link, link);
        EXPECT_EQ(Succeeded(added), accepted) << link << " " << added;
        if (!accepted) {
            EXPECT_TRUE(FailedWithReason(added)) << link;
        }
    }
    // The length-taking string constructor keeps the embedded NUL; a bare literal would stop at
    // "nul".
    Json::Value nul = AddStream(owner, std::string("nul\0here", 8), "http://h/nul");
    EXPECT_TRUE(FailedWithReason(nul)) << nul;
    // Nothing was stored, so no stream matches "nul".
    EXPECT_EQ(Search("nul")["Streams"].size(), 0u);
}

TEST_F(ServerStreamsTest, PasswordProtectedStreamIsPublishedEncryptedWithItsKey) {
    Account owner = NewAccount("locked@example.org");
    // The derived key is passed as AddStream's fourth argument, which makes the stream
    // password-protected.
    std::string key = DerivePasswordKey("open sesame");
    ASSERT_TRUE(Succeeded(AddStream(owner, "Locked", "rtmp://secret.example/live/1", key)));
    Json::Value found = Search("Locked");
    ASSERT_EQ(found["Streams"].size(), 1u);
    const Json::Value& s = found["Streams"][0];
    EXPECT_EQ(s["EncryptedPassword"].asInt(), 1);
    // The URL handed out is ciphertext, so the host name cannot appear in it.
    EXPECT_EQ(s["URL"].asString().find("secret"), std::string::npos);

    // value_or("") turns a failed decryption into an empty string, so a failure shows as a plain
    // mismatch.
    LinkCipher right;
    right.SetKey(key);
    EXPECT_EQ(right.Decrypt(s["URL"].asString()).value_or(""), "rtmp://secret.example/live/1");
    // A key derived from a different password must not decrypt at all.
    LinkCipher wrong;
    wrong.SetKey(DerivePasswordKey("open sesame!"));
    EXPECT_FALSE(wrong.Decrypt(s["URL"].asString()).has_value());
    // Neither the address nor the key reaches the database in clear.
    std::string bytes;
    // On PostgreSQL the check reads the stream text columns and every settings row back through
    // SQL, one concatenated text per row, all appended into bytes.
    if (server_.Postgres()) {
        auto rows = server::OpenSql(server_.DbPath())
                        ->Run(
                            "SELECT url || name || description FROM streams UNION ALL "
                            "SELECT key || value FROM settings");
        for (std::size_t r = 0; r < rows.Rows(); ++r) bytes += rows.Text(r, 0);
    } else {
        // On SQLite the raw file and its -wal file are scanned, since recent writes may still be
        // only in the write-ahead log; a missing -wal file just adds nothing.
        std::ifstream db(server_.DbPath(), std::ios::binary);
        bytes.assign((std::istreambuf_iterator<char>(db)), {});
        std::ifstream wal(server_.DbPath() + "-wal", std::ios::binary);
        bytes.append((std::istreambuf_iterator<char>(wal)), {});
    }
    // Neither the host name nor the key's bytes may appear anywhere in what was read.
    EXPECT_EQ(bytes.find("secret.example"), std::string::npos);
    EXPECT_EQ(bytes.find(key), std::string::npos);
    // Live links never hand out a protected address.
    Json::Value live = client_->Get("/live/" + s["Code"].asString());
    EXPECT_TRUE(FailedWithReason(live)) << live;
}

// Same as ServerTest but with demo content seeded at start.
class ServerDemoTest : public ServerTest {
protected:
    void SetUp() override {
        ReferenceServer::Options options;
        options.seedDemo = true;
        StartServer(options);
    }
};

TEST_F(ServerDemoTest, DailyEncryptedEntryDecryptsWithTodaysCatalogueKey) {
    Json::Value config =
        client_->Get("/config/get_tarvox_config.php", {{"app_id", kAppId}, {"version", "1.0"}});
    // The config answer gives the seed for the catalogue key and the Encrypted value a client
    // sends back with its search.
    std::string seed = config["config"]["Seed"].asString();
    // The loop keeps the last entry flagged Encrypted = 1.
    Json::Value all = Search("", 0, 50, config["config"]["Encrypted"].asString());
    const Json::Value* entry = nullptr;
    for (const auto& s : all["Streams"]) {
        if (s["Encrypted"].asInt() == 1) entry = &s;
    }
    ASSERT_NE(entry, nullptr) << all;
    LinkCipher daily;
    // DeriveCatalogueKey with only the seed gives today's key, which must yield the server's own
    // demo media URL.
    daily.SetKey(DeriveCatalogueKey(seed));
    EXPECT_EQ(daily.Decrypt((*entry)["URL"].asString()).value_or(""),
              server_.BaseUrl() + "/media/demo-encrypted.flv");
    LinkCipher yesterday;
    // Going through sys_days subtracts exactly one day, including across month and year ends, then
    // converts back to a calendar date.
    auto day = std::chrono::sys_days(LocalToday()) - std::chrono::days(1);
    yesterday.SetKey(DeriveCatalogueKey(seed, std::chrono::year_month_day(day)));
    // A wrong key still meets valid padding now and then: what matters is
    // that it never gives the link.
    EXPECT_NE(yesterday.Decrypt((*entry)["URL"].asString()).value_or(""),
              server_.BaseUrl() + "/media/demo-encrypted.flv");

    // Without the client's Encrypted value the entry is left out, not sent in clear.
    Json::Value plain = Search("", 0, 50, "");
    // Leaving out the Encrypted value drops exactly one entry: the plain list is one shorter than
    // the full one.
    EXPECT_EQ(plain["Streams"].size() + 1, all["Streams"].size());
    for (const auto& s : plain["Streams"]) EXPECT_EQ(s["Encrypted"].asInt(), 0);

    // The demo's password-protected entry opens with "tarvox" only.
    const Json::Value* locked = nullptr;
    // The entry flagged EncryptedPassword = 1 is the demo's password-protected one.
    for (const auto& s : all["Streams"]) {
        if (s["EncryptedPassword"].asInt() == 1) locked = &s;
    }
    ASSERT_NE(locked, nullptr);
    LinkCipher password;
    password.SetKey(DerivePasswordKey("tarvox"));
    EXPECT_EQ(password.Decrypt((*locked)["URL"].asString()).value_or(""),
              server_.BaseUrl() + "/media/demo-life.mkv");
}

TEST_F(ServerDemoTest, DemoLinksResolveThroughTheServer) {
    Json::Value all = Search("Tarvox Demo");
    ASSERT_GE(all["Streams"].size(), 6u) << all;
    const Json::Value* live = FindByName(all["Streams"], "Tarvox Demo: Live Link");
    ASSERT_NE(live, nullptr);
    // The demo live link points back at this server's own port.
    std::string url = (*live)["URL"].asString();
    std::string prefix = "live://127.0.0.1:" + std::to_string(server_.Port()) + "/live/";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    // The client fetches a live link as http.
    Json::Value links = client_->GetRaw(url.substr(std::string("live://127.0.0.1:").size() +
                                                   std::to_string(server_.Port()).size()));
    ASSERT_TRUE(Succeeded(links)) << links;
    ASSERT_EQ(links["Links"].size(), 1u);
    EXPECT_EQ(links["Links"][0].asString(), server_.BaseUrl() + "/media/demo-pattern.mp4");
    // An unknown code is an error with a reason, not an empty link list.
    EXPECT_TRUE(FailedWithReason(client_->Get("/live/NoSuchCode")));

    // Seeding is done once: a restart with --seed-demo adds nothing.
    ASSERT_TRUE(server_.Restart()) << server_.Log();
    // Compared with the count read before the restart.
    EXPECT_EQ(Search("Tarvox Demo")["Streams"].size(), all["Streams"].size());
}

// Fills a varied pattern (the red, green and blue channels each from x and y), then encodes it as
// JPEG at quality 90 into memory; the variety keeps a 400×225 picture well above 1000 bytes.
std::string JpegBytes(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x ^ y) % 256));
    }
    QByteArray bytes;
    // QBuffer writes the encoded image into bytes.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 90);
    return bytes.toStdString();
}

TEST_F(ServerStreamsTest, ThumbnailsRoundTripAndRejectNonPictures) {
    Account owner = NewAccount("thumb@example.org");
    Json::Value added = AddStream(owner, "Thumbed", "http://h/t");
    std::string code = added["Code"].asString();
    std::string jpeg = JpegBytes(400, 225);
    // Over 1000 bytes matters because a "no picture" answer is told apart below by being under
    // 1000 bytes.
    ASSERT_GT(jpeg.size(), 1000u);

    // The body is "code=%s&image=%s" with the Base64 text URL-escaped.
    Json::Value up = client_->PostForm("/pelmora/stream_v2/update_thumbnails.php",
                                       "code=" + code + "&image=" + UrlEncode(Base64Encode(jpeg)));
    ASSERT_TRUE(Succeeded(up)) << up;
    // get_thumbnails answers with raw image bytes and a Content-Type rather than JSON, so the test
    // posts through the HTTP client directly.
    auto res = client_->Http().Post("/pelmora/stream_v2/get_thumbnails.php", "code=" + code,
                                    "application/x-www-form-urlencoded");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The stored picture comes back byte for byte.
    EXPECT_EQ(res->body, jpeg);
    EXPECT_EQ(res->get_header_value("Content-Type"), "image/jpeg");

    // No picture: an answer under 1000 bytes.
    auto none = client_->Http().Post("/pelmora/stream_v2/get_thumbnails.php", "code=Zzzzzzzz",
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(none);
    EXPECT_LT(none->body.size(), 1000u);

    struct Case {
        const char* what;
        std::string body;
    };
    // Three leading bytes followed by 3 × 1024 × 1024 = 3,145,728 filler bytes, so this upload is
    // refused for its size.
    std::string bigPicture = "\xFF\xD8\xFF" + std::string(3 * 1024 * 1024, 'x');
    for (const Case& c :
         {Case{"not a picture",
               "code=" + code + "&image=" + UrlEncode(Base64Encode(std::string(2000, 'x')))},
          Case{"not Base64", "code=" + code + "&image=%%%%"},
          Case{"no such stream", "code=Nope1234&image=" + UrlEncode(Base64Encode(jpeg))},
          Case{"no code", "image=" + UrlEncode(Base64Encode(jpeg))},
          Case{"too large", "code=" + code + "&image=" + UrlEncode(Base64Encode(bigPicture))}}) {
        // Each case must be refused with a reason.
        Json::Value answer = client_->PostForm("/pelmora/stream_v2/update_thumbnails.php", c.body);
        EXPECT_TRUE(FailedWithReason(answer)) << c.what << ": " << answer;
    }
    // The stored picture is unchanged, and deleting the stream drops it.
    auto still = client_->Http().Post("/pelmora/stream_v2/get_thumbnails.php", "code=" + code,
                                      "application/x-www-form-urlencoded");
    // The refused uploads did not replace the picture stored first.
    EXPECT_EQ(still->body, jpeg);
    // Deleting the stream must drop its picture too.
    client_->Get("/pelmora/stream_v2/delete_stream.php", {{"UserId", owner.userId},
                                                          {"Token", owner.token},
                                                          {"StreamId", added["SongId"].asString()},
                                                          {"AppId", kAppId}});
    auto gone = client_->Http().Post("/pelmora/stream_v2/get_thumbnails.php", "code=" + code,
                                     "application/x-www-form-urlencoded");
    // Under 1000 bytes again, the "no picture" answer.
    EXPECT_LT(gone->body.size(), 1000u);
}

TEST_F(ServerStreamsTest, OnlyTheOwnerReplacesThePictureOfAPrivateStream) {
    Account owner = NewAccount("private-thumb@example.org");
    Account other = NewAccount("other-thumb@example.org");
    // "1" makes this stream private and "0" makes the next one shared.
    std::string code = AddStream(owner, "Mine", "http://h/p", "", "1")["Code"].asString();
    std::string shared = AddStream(owner, "Ours", "http://h/s", "", "0")["Code"].asString();
    std::string image = UrlEncode(Base64Encode(JpegBytes(64, 36)));
    // auth is appended to the form body as is; an empty string sends no credentials at all.
    auto upload = [&](const std::string& streamCode, const std::string& auth) {
        return client_->PostForm("/pelmora/stream_v2/update_thumbnails.php",
                                 "code=" + streamCode + "&image=" + image + auth);
    };
    // Without credentials or with another user's: refused, nothing stored.
    EXPECT_TRUE(FailedWithReason(upload(code, "")));
    EXPECT_TRUE(
        FailedWithReason(upload(code, "&UserId=" + other.userId + "&Token=" + other.token)));
    auto none = client_->Http().Post("/pelmora/stream_v2/get_thumbnails.php", "code=" + code,
                                     "application/x-www-form-urlencoded");
    ASSERT_TRUE(none);
    // The small answer shows neither refused upload stored a picture.
    EXPECT_LT(none->body.size(), 1000u);
    // The owner may; a shared stream's picture anyone may send.
    EXPECT_TRUE(Succeeded(upload(code, "&UserId=" + owner.userId + "&Token=" + owner.token)));
    // A shared stream's picture is accepted even without credentials.
    EXPECT_TRUE(Succeeded(upload(shared, "")));
}

}  // namespace
}  // namespace tvx::test
