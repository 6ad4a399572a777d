// The decrypter, crash uploads, media files, malformed requests and a clean
// stop of the reference server; unit cases of its page search and password
// hashing.
#include <filesystem>
#include <fstream>

#include "server/PasswordHash.h"
#include "server/ServerOptions.h"
#include "server/ServerTestUtil.h"
#include "server/StreamFinder.h"
#include "server/UpdateOffer.h"
#include "service/LinkCipher.h"

namespace tvx::test {
namespace {

using ServerToolsTest = ServerTest;

// Integration tests drive a reference server through the ServerTest fixture. They post forms to
// the decrypter and check the returned Link, upload crash reports and inspect the crash folder on
// disk, fetch media with byte ranges, and send malformed requests that must each come back with a
// failure reason. Other tests start their own ReferenceServer with extra command-line arguments,
// or run the binary directly, to check crash-folder limits, update offers and exit codes. Unit
// tests call the option parser, update-offer preparation, stream-finder helpers and password
// hashing directly. DecrypterBody builds the URL-encoded form that every decrypter request posts.
std::string DecrypterBody(const std::string& content, const std::string& link,
                          const std::string& base64 = "0") {
    return "&Content=" + UrlEncode(content) + "&Link=" + UrlEncode(link) + "&Base64=" + base64 +
           "&Header=" + UrlEncode("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n") +
           "&Platform=Win32&AppId=com.qnb.tarvox.win32";
}

TEST_F(ServerToolsTest, DecrypterFindsTheStreamAddressInAPage) {
    // Each case posts its content and link to the decrypter. A base64 value of "1" marks the
    // content as Base64, as in the case that encodes its page with Base64Encode.
    struct Case {
        const char* what;
        std::string content;
        std::string link;
        std::string base64;
        std::string expected;  // "" = failure expected
    };
    std::string page =
        "<script>var cfg = {\"file\":\"rtmp:\\/\\/cdn.example\\/live\\/ch1\"};</script>";
    const Case cases[] = {
        {"escaped rtmp", page, "http://site/p decryptUrl=http://site/p", "0",
         "rtmp://cdn.example/live/ch1"},
        {"hls after plain links",
         "<a href='http://site/about.html'>x</a> "
         "src=\"https://cdn.example/hls/index.m3u8?t=1&amp;s=2\"",
         "http://site/p", "0", "https://cdn.example/hls/index.m3u8?t=1&s=2"},
        {"relative source", "<video><source src=\"/media/a.ts\"></video>",
         "x decryptUrl=http://site:81/dir/page.html", "0", "http://site:81/media/a.ts"},
        {"relative to folder", "player.load('streams/b.flv');", "http://site/dir/page.html", "0",
         "http://site/dir/streams/b.flv"},
        {"Base64 content", Base64Encode("<p>rtsp://cam.example:554/stream</p>"), "http://site/",
         "1", "rtsp://cam.example:554/stream"},
        {"no stream", "<html><a href=\"http://site/index.html\">home</a></html>", "http://site/",
         "0", ""},
        {"empty page", "", "http://site/", "0", ""},
        {"bad Base64", "%%%", "http://site/", "1", ""},
    };
    // ASSERT on a success case ends the whole test at the first failed envelope, because reading
    // Link from a failure would give a misleading second error.
    for (const Case& c : cases) {
        Json::Value answer = client_->PostForm("/pelmora/tool/decrypter_v7.php",
                                               DecrypterBody(c.content, c.link, c.base64));
        if (c.expected.empty()) {
            EXPECT_TRUE(FailedWithReason(answer)) << c.what << ": " << answer;
        } else {
            ASSERT_TRUE(Succeeded(answer)) << c.what << ": " << answer;
            EXPECT_EQ(answer["Link"].asString(), c.expected) << c.what;
        }
    }
    // A large page (over the library's own form limit, as large as the
    // player's own form) is read whole.
    std::string big(1000 * 1000, 'a');
    // The stream address comes after a million filler bytes, so it is found only if the server
    // read the entire body.
    big += " http://cdn.example/big.mp4 ";
    Json::Value answer =
        client_->PostForm("/pelmora/tool/decrypter_v7.php", DecrypterBody(big, "http://site/"));
    EXPECT_EQ(answer["Link"].asString(), "http://cdn.example/big.mp4") << answer;
}

TEST_F(ServerToolsTest, DemoPageResolvesThroughBothStages) {
    // The demo page is fetched from the server itself and then posted back as the content, with
    // decryptUrl pointing at that same page.
    auto page = client_->Http().Get("/demo/player.html");
    ASSERT_TRUE(page);
    std::string link = server_.BaseUrl() + "/demo/player.html decryptUrl=" + server_.BaseUrl() +
                       "/demo/player.html";
    Json::Value answer =
        client_->PostForm("/pelmora/tool/decrypter_v7.php", DecrypterBody(page->body, link));
    ASSERT_TRUE(Succeeded(answer)) << answer;
    // The page's media source must resolve against the server's own base URL.
    EXPECT_EQ(answer["Link"].asString(), server_.BaseUrl() + "/media/demo-bars.ts");
}

TEST_F(ServerToolsTest, ResetPasswordPageIsServed) {
    auto page = client_->Http().Get("/pelmora/user/reset_password.html");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    // The exact header value is compared, including the charset.
    EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page->body.find("<h1>Reset your password</h1>"), std::string::npos);
}

TEST_F(ServerToolsTest, CrashUploadIsStoredInsideTheCrashFolder) {
    // The upload's file name carries parent-directory parts and a space. The expected stored name,
    // 1-escape_me.zip, shows these parts removed, the space replaced and an index prefix added.
    httplib::MultipartFormDataItems items = {
        {"crashrpt", std::string("PK\x03\x04zipdata", 11), "../../escape me.zip",
         "application/zip"},
        {"appname", "Tarvox", "", ""},
        {"appversion", "1.60", "", ""},
    };
    auto res = client_->Http().Post("/crashes/crashrpt.php", items);
    ASSERT_TRUE(res);
    Json::Value answer = ParseJson(res->body);
    ASSERT_TRUE(Succeeded(answer)) << res->body;
    std::filesystem::path folder =
        std::filesystem::path(server_.CrashDir()) / answer["ReportId"].asString();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        files.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so the names are sorted before they are compared by
    // index.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "1-escape_me.zip");
    EXPECT_EQ(files[1], "fields.json");
    // The file is opened in binary mode so the stored bytes compare exactly with the uploaded
    // ones.
    std::ifstream in(folder / files[0], std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(stored, std::string("PK\x03\x04zipdata", 11));
    std::ifstream fields(folder / "fields.json");
    std::string json((std::istreambuf_iterator<char>(fields)), {});
    EXPECT_EQ(ParseJson(json)["appname"].asString(), "Tarvox");
    // Nothing was written next to the crash folder.
    EXPECT_FALSE(
        std::filesystem::exists(std::filesystem::path(server_.DataDir()) / "escape me.zip"));
}

// Crash reports need no account, so they are limited per address and day:
// one address cannot fill the folder and push out the reports of others.
TEST_F(ServerToolsTest, CrashUploadsAreLimitedPerAddressAndDay) {
    // Each upload uses a fresh raw connection from the given source address, and "Connection:
    // close" ends the exchange once the answer has been read.
    auto uploadFrom = [&](const char* source) {
        RawConnection c(server_.Port(), source);
        const std::string body = "crash dump";
        c.Send(
            "POST /crashes/crashrpt.php HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
            "Content-Type: application/octet-stream\r\nContent-Length: " +
            std::to_string(body.size()) + "\r\n\r\n" + body);
        return ParseJson(RawConnection::Body(c.ReadAnswer(std::chrono::seconds(60))));
    };
    int stored = 0;
    Json::Value refused;
    // Up to 30 attempts come from one address. The loop stops at the first refusal, which must
    // come after exactly 20 reports were stored.
    for (int i = 0; i < 30; ++i) {
        Json::Value answer = uploadFrom("127.0.13.1");
        if (!Succeeded(answer)) {
            refused = answer;
            break;
        }
        ++stored;
    }
    EXPECT_EQ(stored, 20);
    EXPECT_NE(refused["Reason"].asString().find("Too many crash reports"), std::string::npos)
        << refused;
    // A different address still has its own allowance.
    EXPECT_TRUE(Succeeded(uploadFrom("127.0.13.2")));
}

TEST(ServerCrashFolderTest, KeepsItsCountAndSizeDroppingTheOldest) {
    ReferenceServer server;
    // The options cap the crash folder at 3 reports and, as the size check below expects, 1024 ×
    // 1024 bytes.
    ASSERT_TRUE(server.Start({.extraArgs = {"--max-crash-reports", "3", "--max-crash-mb", "1"}}))
        << server.Log();
    ServiceTestClient client(server.Port());
    auto upload = [&](std::size_t bytes) {
        httplib::MultipartFormDataItems items = {
            {"crashrpt", std::string(bytes, 'z'), "report.zip", "application/zip"}};
        auto res = client.Http().Post("/crashes/crashrpt.php", items);
        // An empty id marks an upload that got no response.
        return res ? ParseJson(res->body)["ReportId"].asString() : std::string();
    };
    auto stored = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(server.CrashDir())) {
            names.push_back(e.path().filename());
        }
        return names;
    };
    std::vector<std::string> ids;
    // Five uploads against a cap of three: the newest id must still be present and the first must
    // be gone.
    for (int i = 0; i < 5; ++i) ids.push_back(upload(1000));
    auto names = stored();
    EXPECT_EQ(names.size(), 3u);
    EXPECT_NE(std::find(names.begin(), names.end(), ids.back()), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ids.front()), names.end());

    // Three reports of 600 KB: the folder stays within 1 MB.
    for (int i = 0; i < 3; ++i) upload(600 * 1024);
    std::uintmax_t total = 0;
    // The sum walks the folder recursively because each report is a folder of files. Three 600 KB
    // reports would total 1800 KB, which is over 1024 KB, so older reports must have been dropped.
    for (const auto& e : std::filesystem::recursive_directory_iterator(server.CrashDir())) {
        if (e.is_regular_file()) total += e.file_size();
    }
    EXPECT_LE(total, 1024u * 1024u);
    // At least one report must remain, because a single 600 KB report fits within the limit.
    EXPECT_GE(stored().size(), 1u);
}

TEST_F(ServerToolsTest, MediaFilesAreServedWithRanges) {
    std::filesystem::create_directories(server_.MediaDir());
    std::string bytes(100000, '\0');
    // Filling with i * 31, cut to char, gives varying bytes, so a range served from the wrong
    // offset would not compare equal.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31);
    std::ofstream(server_.MediaDir() + "/clip.ts", std::ios::binary) << bytes;
    auto whole = client_->Http().Get("/media/clip.ts");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, bytes);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "video/mp2t");
    // The range 1000–1999 is inclusive, so status 206 and the 1000 bytes starting at offset 1000
    // are expected.
    auto part = client_->Http().Get("/media/clip.ts", {httplib::make_range_header({{1000, 1999}})});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, bytes.substr(1000, 1000));
    // A path that climbs out of the media folder must not be answered with 200.
    auto outside = client_->Http().Get("/media/../tarvox.db");
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 200);
}

TEST_F(ServerToolsTest, MalformedRequestsGetAnEnvelopeWithAReason) {
    Account a = NewAccount("mal@example.org");
    // Valid credentials are appended to most cases, so those requests fail on the parameter under
    // test and not on authentication.
    std::string auth = "UserId=" + a.userId + "&Token=" + a.token;
    const std::pair<const char*, std::string> cases[] = {
        {"unknown path", "/pelmora/nothing.php"},
        {"sign-in without type", "/pelmora/user/login.php?Email=a@b.c&Password=" + Md5Hex("x")},
        {"sign-in, password not an MD5",
         "/pelmora/user/login.php?Type=0&Email=a@b.c&Password=plain"},
        {"register, bad e-mail", "/pelmora/user/register_user.php?Type=0&Email=nope&Password=" +
                                     Md5Hex("x") + "&Nickname=N"},
        {"register, no nickname",
         "/pelmora/user/register_user.php?Type=0&Email=n@b.c&Password=" + Md5Hex("x")},
        {"search, StartIndex not a number",
         "/pelmora/stream_v2/search_streams.php?Type=1&Name=&StartIndex=abc&MaxResult=50"},
        {"search, negative page size",
         "/pelmora/stream_v2/search_streams.php?Type=1&Name=&StartIndex=0&MaxResult=-5"},
        {"search, invalid UTF-8",
         "/pelmora/stream_v2/search_streams.php?Type=1&Name=%FF%FE&StartIndex=0&MaxResult=50"},
        {"search, huge number",
         "/pelmora/stream_v2/search_streams.php?Type=1&StartIndex=99999999999999999999999"},
        {"add without token",
         "/pelmora/stream_v2/add_stream.php?Name=n&URL=http://h/&UserId=" + a.userId},
        {"add without name", "/pelmora/stream_v2/add_stream.php?URL=http://h/&" + auth},
        {"add, name too long", "/pelmora/stream_v2/add_stream.php?URL=http://h/&Name=" +
                                   std::string(5000, 'n') + "&" + auth},
        {"add, privacy not a flag",
         "/pelmora/stream_v2/add_stream.php?Name=n&URL=http://h/&Privacy=2&" + auth},
        {"add, bad password key",
         "/pelmora/stream_v2/add_stream.php?Name=n&URL=http://h/&Password=short&" + auth},
        {"update, no stream id",
         "/pelmora/stream_v2/update_streams.php?Name=n&URL=http://h/&" + auth},
        {"like, bad flag", "/pelmora/stream_v2/like_stream.php?SongId=1&Like=2&" + auth},
        {"like, no such stream", "/pelmora/stream_v2/like_stream.php?SongId=424242&Like=1&" + auth},
        {"rate out of range", "/pelmora/stream_v2/rate_stream.php?SongId=1&Rate=9&" + auth},
        {"viewing, no id", "/pelmora/stream_v2/update_viewing_stream.php?Online=1"},
        {"delete message, no id", "/pelmora/message/delete_message_by_id.php?Type=0&" + auth},
        {"over-long address",
         "/pelmora/stream_v2/search_streams.php?Name=" + std::string(20000, 'q')},
    };
    for (const auto& [what, target] : cases) {
        // The target is sent exactly as written, so bad encodings and over-long values reach the
        // server unchanged.
        Json::Value answer = client_->GetRaw(target);
        EXPECT_TRUE(FailedWithReason(answer)) << what << ": " << answer;
    }
    // Bodies past the endpoint's limit.
    Json::Value big = client_->PostForm("/pelmora/tool/decrypter_v7.php",
                                        "Content=" + std::string(17 * 1024 * 1024, 'x'));
    EXPECT_TRUE(FailedWithReason(big)) << big;
    EXPECT_EQ(client_->LastStatus(), 413);
    // Still serving.
    EXPECT_TRUE(Succeeded(client_->Get("/config/get_tarvox_config.php")));
    EXPECT_TRUE(server_.Running());
}

TEST_F(ServerToolsTest, StopsCleanlyOnTerminate) {
    // Stop returns a wait status, and the server must have exited normally with code 0.
    int status = server_.Stop();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << server_.Log();
}

TEST(ServerCommandLineTest, BadOptionsAndTakenPortsFail) {
    // holder keeps a port bound, so a second instance asked to use that port must fail.
    ReferenceServer holder;
    ASSERT_TRUE(holder.Start());
    TempDir dir;
    auto run = [&](std::vector<std::string> args) {
        std::string cmd = ReferenceServer::BinaryPath();
        // Each argument is single-quoted for the shell, and all output is discarded, so only the
        // exit code is checked.
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " >/dev/null 2>&1";
        int status = std::system(cmd.c_str());
        // -1 stands for a run that did not exit normally, for example one ended by a signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // Unusable or unknown options must exit with 2, a taken port with 1, and --help with 0.
    EXPECT_EQ(run({"--port", "notaport", "--db", dir.File("a.db")}), 2);
    EXPECT_EQ(run({"--bogus"}), 2);
    EXPECT_EQ(run({"--link-iv", "1234", "--db", dir.File("a.db"), "--port", "0"}), 2);
    EXPECT_EQ(run({"--db", dir.File("b.db"), "--port", std::to_string(holder.Port())}), 1);
    EXPECT_EQ(run({"--help"}), 0);
}

TEST(ServerUpdateOfferTest, TheConfigurationOffersTheFileWithItsDigest) {
    TempDir dir;
    std::string installer(300000, '\0');
    // Filling with i * 7 gives varying bytes, so the served file and its digest depend on every
    // byte.
    for (std::size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7);
    { std::ofstream(dir.File("tarvox 1.70.deb"), std::ios::binary) << installer; }

    ReferenceServer server;
    ReferenceServer::Options options;
    // The file name contains a space, and the download URL checked below expects it served with an
    // underscore in its place.
    options.extraArgs = {"--offer-update", dir.File("tarvox 1.70.deb"), "1.70"};
    ASSERT_TRUE(server.Start(options)) << server.Log();
    ServiceTestClient client(server.Port());
    Json::Value config = client.Get("/config/get_tarvox_config.php",
                                    {{"app_id", kAppId}, {"version", "1.0"}})["config"];
    EXPECT_EQ(config["version"].asString(), "1.70");
    // The announced digest must equal the SHA-256 of the exact installer bytes.
    EXPECT_EQ(config["UpdateSha256"].asString(), Sha256Hex(installer));
    const std::string url = config["UpdateUrl"].asString();
    EXPECT_EQ(url, server.BaseUrl() + "/downloads/tarvox_1.70.deb");
    // The base URL is cut from the front of the absolute URL, because the client already targets
    // the server and needs only the path.
    auto res = client.Http().Get(url.substr(server.BaseUrl().size()).c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_TRUE(res->body == installer);

    // Without the option nothing newer is offered and no digest announced.
    ReferenceServer plain;
    ASSERT_TRUE(plain.Start()) << plain.Log();
    Json::Value plainConfig = ServiceTestClient(plain.Port())
                                  .Get("/config/get_tarvox_config.php",
                                       {{"app_id", kAppId}, {"version", "1.0"}})["config"];
    // Without the option, the configuration reports version 1.60 and carries no UpdateSha256
    // member.
    EXPECT_EQ(plainConfig["version"].asString(), "1.60");
    EXPECT_FALSE(plainConfig.isMember("UpdateSha256"));
}

TEST(ServerUpdateOfferTest, BadOffersAreRefused) {
    std::string error;
    // --offer-update needs both a file and a version. A missing version, an empty version or a
    // version with a space is refused, and the error is filled in.
    EXPECT_FALSE(server::ParseServerOptions({"--offer-update", "/tmp/x.deb"}, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(server::ParseServerOptions({"--offer-update", "/tmp/x.deb", ""}, error));
    EXPECT_FALSE(server::ParseServerOptions({"--offer-update", "/tmp/x.deb", "1 70"}, error));
    auto parsed = server::ParseServerOptions({"--offer-update", "/tmp/x.deb", "1.70"}, error);
    ASSERT_TRUE(parsed) << error;
    EXPECT_EQ(parsed->offerUpdateFile, "/tmp/x.deb");
    EXPECT_EQ(parsed->offerUpdateVersion, "1.70");

    TempDir dir;
    // A missing source file is refused, and the error message names the file.
    EXPECT_FALSE(
        server::PrepareUpdateOffer(dir.File("missing.deb"), "1.70", dir.File("dl"), error));
    EXPECT_NE(error.find("missing.deb"), std::string::npos);
    // A link planted under the served name is replaced, not written through.
    { std::ofstream(dir.File("victim")) << "keep"; }
    { std::ofstream(dir.File("..update.deb")) << "new"; }
    std::filesystem::create_directories(dir.File("dl"));
    // dl/update.deb starts as a symlink to victim. Preparing the offer must leave a regular file
    // there while victim keeps its content "keep".
    std::filesystem::create_symlink(dir.File("victim"), dir.File("dl/update.deb"));
    auto offer =
        server::PrepareUpdateOffer(dir.File("..update.deb"), "1.70", dir.File("dl"), error);
    ASSERT_TRUE(offer) << error;
    // The leading dots of "..update.deb" are not kept in the served name, and the digest is taken
    // from the source file's content.
    EXPECT_EQ(offer->fileName, "update.deb");
    EXPECT_EQ(offer->sha256, Sha256Hex("new"));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.File("dl/update.deb")));
    std::ifstream victim(dir.File("victim"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "keep");
}

TEST(StreamFinderTest, PageUrlAndResolution) {
    // The page URL is the value after decryptUrl= when present, otherwise the link's first token.
    EXPECT_EQ(server::DecrypterPageUrl("http://a/b decryptUrl=http://c/d decryptMethod=POST"),
              "http://c/d");
    EXPECT_EQ(server::DecrypterPageUrl("http://a/b decryptMethod=POST"), "http://a/b");
    EXPECT_EQ(server::DecrypterPageUrl("http://a/b"), "http://a/b");
    // A protocol-relative address keeps the page's scheme, an absolute path keeps host and port, a
    // bare name resolves against the page's folder, and a base URL with no path acts as the root.
    EXPECT_EQ(server::ResolveAddress("https://h:8/x/y.html?q=1", "//cdn/z.m3u8"),
              "https://cdn/z.m3u8");
    EXPECT_EQ(server::ResolveAddress("https://h:8/x/y.html?q=1", "/z.m3u8"), "https://h:8/z.m3u8");
    EXPECT_EQ(server::ResolveAddress("https://h:8/x/y.html?q=1", "z.m3u8"), "https://h:8/x/z.m3u8");
    EXPECT_EQ(server::ResolveAddress("https://h:8", "z.m3u8"), "https://h:8/z.m3u8");
    // An unparsable page URL yields no address. In the second call the sentence's trailing period
    // is not taken as part of the address.
    EXPECT_FALSE(server::FindStreamAddress("src=\"a.mp4\"", "not a url").has_value());
    EXPECT_EQ(server::FindStreamAddress("see mms://radio.example/live.", "").value_or(""),
              "mms://radio.example/live");
}

TEST(PasswordHashTest, VerifiesOnlyTheRightPassword) {
    std::string md5 = Md5Hex("pw");
    // The input is the MD5 hex that clients send, not the plain password.
    auto stored = server::HashPassword(md5, 1000);
    EXPECT_TRUE(server::VerifyPassword(md5, stored.hash, stored.salt));
    // The upper-case form of the same hex still verifies, so the case of the hex digits does not
    // matter.
    for (char& c : md5) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_TRUE(server::VerifyPassword(md5, stored.hash, stored.salt));
    EXPECT_FALSE(server::VerifyPassword(Md5Hex("pw2"), stored.hash, stored.salt));
    // A wrong salt, a hash that cannot be parsed, or a hash string with a zero field must all be
    // rejected.
    EXPECT_FALSE(server::VerifyPassword(Md5Hex("pw"), stored.hash, "00"));
    EXPECT_FALSE(server::VerifyPassword(Md5Hex("pw"), "garbage", stored.salt));
    EXPECT_FALSE(server::VerifyPassword(Md5Hex("pw"), "pbkdf2-sha256$0$00", stored.salt));
    // Hashing the same password again must give a different hash, so each call uses its own salt.
    EXPECT_NE(server::HashPassword(Md5Hex("pw"), 1000).hash, stored.hash);
    // Stream codes are 8 characters long, and two tokens in a row must differ.
    EXPECT_EQ(server::NewStreamCode().size(), 8u);
    EXPECT_NE(server::NewToken(), server::NewToken());
}

}  // namespace
}  // namespace tvx::test
