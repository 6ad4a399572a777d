// Request texts: paths, key order and escaping of every builder.
#include <gtest/gtest.h>

#include "service/AccountRequests.h"
#include "service/CatalogueRequests.h"
#include "service/LinkResolution.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceConfig.h"
#include "service/StreamRequests.h"

namespace tvx {
namespace {

// The addresses are short so the expected texts stay readable. The graph address keeps its
// trailing slash because the profile path is appended directly after it.
ServiceAddresses Addresses() {
    ServiceAddresses a;
    a.serviceUrl = "http://svc";
    a.configUrl = "http://cfg";
    a.facebookGraphUrl = "http://graph/";
    a.facebookOAuthUrl = "http://fb/dialog/oauth";
    a.facebookAppId = "123";
    return a;
}

// Each builder's kind and full text are fixed here: path, parameter order, percent-encoding and
// where the AppId pair goes. The report and message builders end without it, and SignInFacebook
// puts FacebookId and AccessToken after it. UpdateStream sends StreamId where AddStream sends
// Type.
TEST(Requests, EveryBuilderKeepsPathAndKeyOrder) {
    const ServiceAddresses a = Addresses();
    const UserCredentials u{"15", "tok"};
    Channel s;
    s.Name = "My TV";
    s.CategoryName = "desc";
    s.URL = "http://host/a?x=1&y=2";
    s.Privacy = "0";
    s.Language = "en";
    s.ShowURL = "1";
    s.SongId = "31";
    const std::string app = "AppId=com.qnb.tarvox.win32";
    struct Case {
        ServiceRequest request;
        int kind;
        std::string text;
    } cases[] = {
        {SearchStreams(a, 1, "news", 0, 50, "1", "dev"), 1,
         "http://svc/pelmora/stream_v2/"
         "search_streams.php?Type=1&Name=news&StartIndex=0&MaxResult=50&Encrypted=1&DeviceID=dev&" +
             app},
        {GetUserStreams(a, "15", "tok", "15"), 12,
         "http://svc/pelmora/stream_v2/"
         "get_streams.php?UserId=15&Token=tok&TargetId=15&RecentId=-1&" +
             app},
        {ReportViewing(a, "31"), 15,
         "http://svc/pelmora/stream_v2/update_viewing_stream.php?SongId=31&Online=1&" + app},
        {SignInEmail(a, "a@b.c", "5eb65d433a752f20d1da4eb86c784c8a"), 0,
         "http://svc/pelmora/user/"
         "login.php?Type=0&Email=a%40b.c&Password=5eb65d433a752f20d1da4eb86c784c8a&" +
             app},
        {Register(a, "nick", "a@b.c", "h"), 2,
         "http://svc/pelmora/user/"
         "register_user.php?Type=0&Email=a%40b.c&Password=h&Nickname=nick&" +
             app},
        {ReadFacebookProfile(a, "T0K"), 25, "http://graph/me?fields=email,name&access_token=T0K"},
        {SignInFacebook(a, "a@b.c", "Ann Lee", "99"), 26,
         "http://svc/pelmora/user/login.php?Type=1&FacebookEmail=a%40b.c&UserName=Ann%20Lee&" +
             app + "&FacebookId=99"},
        {SignInFacebook(a, "a@b.c", "Ann Lee", "99", "EAA+b/c"), 26,
         "http://svc/pelmora/user/login.php?Type=1&FacebookEmail=a%40b.c&UserName=Ann%20Lee&" +
             app + "&FacebookId=99&AccessToken=EAA%2Bb%2Fc"},
        {AddStream(a, u, s), 17,
         "http://svc/pelmora/stream_v2/"
         "add_stream.php?Name=My%20TV&Description=desc&URL=http%3A%2F%2Fhost%2Fa%3Fx%3D1%26y%3D2"
         "&UserId=15&Privacy=0&Type=0&Language=en&ShowURL=1&CategoryId=0&Password=&Token=tok&" +
             app},
        {UpdateStream(a, u, s), 18,
         "http://svc/pelmora/stream_v2/"
         "update_streams.php?Name=My%20TV&Description=desc&URL=http%3A%2F%2Fhost%2Fa%3Fx%3D1%26y%"
         "3D2"
         "&UserId=15&Privacy=0&StreamId=31&Language=en&ShowURL=1&CategoryId=0&Password=&Token="
         "tok&" +
             app},
        {DeleteStream(a, u, "31"), 14,
         "http://svc/pelmora/stream_v2/delete_stream.php?UserId=15&Token=tok&StreamId=31&" + app},
        {LikeStream(a, u, "31", true), 13,
         "http://svc/pelmora/stream_v2/like_stream.php?UserId=15&Token=tok&SongId=31&Like=1&" +
             app},
        {LikeStream(a, u, "31", false), 13,
         "http://svc/pelmora/stream_v2/like_stream.php?UserId=15&Token=tok&SongId=31&Like=0&" +
             app},
        {GetUserRating(a, u, "31"), 20,
         "http://svc/pelmora/stream_v2/"
         "get_rating_of_stream_by_user.php?UserId=15&Token=tok&SongId=31&" +
             app},
        {RateStream(a, u, "31", 4, "good one"), 19,
         "http://svc/pelmora/stream_v2/"
         "rate_stream.php?UserId=15&Token=tok&SongId=31&Rate=4&Comment=good%20one&" +
             app},
        {ReportStream(a, u, "31", "spam"), 21,
         "http://svc/pelmora/channel_v2/"
         "report_channel.php?Type=0&UserId=15&Token=tok&ChannelId=31&Reason=spam"},
        {DeleteConversation(a, u, "8"), 23,
         "http://svc/pelmora/message/"
         "delete_conversation_by_user.php?Type=0&UserId=15&Token=tok&ToUserId=8"},
        {DeleteMessage(a, u, "77"), 24,
         "http://svc/pelmora/message/"
         "delete_message_by_id.php?Type=0&UserId=15&Token=tok&MessageId=77"},
        {RequestConfig(a), 8,
         "http://cfg/config/get_tarvox_config.php?app_id=com.qnb.tarvox.win32&version=1.0"},
        {ResolveLiveLink("live://example/path"), 9, "http://example/path"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.request.kind, c.kind) << c.text;
        EXPECT_EQ(c.request.text, c.text);
    }
}

// Reserved and non-ASCII characters are percent-encoded, é as its UTF-8 bytes %C3%A9, while ~ . _
// - stay as they are. A value therefore cannot add or split a parameter.
TEST(Requests, ValuesCannotChangeTheQuery) {
    ServiceRequest r =
        SearchStreams(Addresses(), 1, QString::fromUtf8("a&b=c d/é?#+~._-"), 50, 50, "", "");
    EXPECT_NE(r.text.find("&Name=a%26b%3Dc%20d%2F%C3%A9%3F%23%2B~._-&StartIndex=50&"),
              std::string::npos)
        << r.text;
}

// The stream password is sent only as DerivePasswordKey of it; the plain text appears nowhere in
// the request.
TEST(Requests, StreamPasswordTravelsAsItsKey) {
    Channel s;
    s.Password = "secret";
    ServiceRequest r = AddStream(Addresses(), {"1", "t"}, s);
    EXPECT_NE(r.text.find("&Password=" + DerivePasswordKey("secret") + "&"), std::string::npos);
    EXPECT_EQ(r.text.find("secret"), std::string::npos);
}

// The redirect target, the service's loginfb.php page, is percent-encoded as one value.
TEST(Requests, FacebookLoginPage) {
    EXPECT_EQ(
        FacebookLoginPage(Addresses()),
        "http://fb/dialog/"
        "oauth?client_id=123&scope=email&redirect_uri=http%3A%2F%2Fsvc%2Fpelmora%2Floginfb.php");
}

TEST(Links, WhichPath) {
    EXPECT_EQ(ClassifyLink("live://example/path"), LinkPath::Live);
    EXPECT_EQ(ClassifyLink("LIVE://example/path"), LinkPath::Direct);
    EXPECT_EQ(ClassifyLink("http://a/b decryptUrl=http://c/d"), LinkPath::Decrypter);
    EXPECT_EQ(ClassifyLink("rtmp://a/b"), LinkPath::Direct);
}

// decryptParams alternates names and values separated by ::, which become name=value pairs joined
// by &. With POST they form the stage-one body; with GET they are appended to the address after ?.
TEST(Links, DecrypterGrammar) {
    DecrypterLink post = DecrypterLink::Parse(
        "http://a/b decryptUrl=http://c/d decryptMethod=POST decryptParams=x::1::y::2");
    EXPECT_EQ(post.address, "http://c/d");
    EXPECT_EQ(post.StageOneUrl(), "http://c/d");
    EXPECT_EQ(post.StageOneBody(), "x=1&y=2");

    DecrypterLink get = DecrypterLink::Parse(
        "http://a/b decryptUrl=http://c/d decryptMethod=GET decryptParams=x::1::y::2");
    EXPECT_EQ(get.StageOneUrl(), "http://c/d?x=1&y=2");
    EXPECT_FALSE(get.StageOneBody());

    // Each requestHeader name and value pair becomes a Name:value line; a trailing name without a
    // value is dropped.
    DecrypterLink headers =
        DecrypterLink::Parse("http://a/b requestHeader=Referer::http://r/::Accept::*/*");
    EXPECT_EQ(headers.address, "http://a/b");
    EXPECT_EQ(headers.headerLines, (std::vector<std::string>{"Referer:http://r/", "Accept:*/*"}));
    EXPECT_EQ(DecrypterLink::Parse("http://a/b requestHeader=A::1::B").headerLines,
              (std::vector<std::string>{"A:1"}));

    // Markers other than decryptUrl= count only away from the very start.
    DecrypterLink start = DecrypterLink::Parse("decryptMethod=POST http://x");
    EXPECT_EQ(start.method, "GET");
    EXPECT_EQ(DecrypterLink::Parse("decryptUrl=http://c/d").address, "http://c/d");
    EXPECT_EQ(DecrypterLink::Parse("http://only").address, "http://only");
    // A single value with no :: is kept as it is.
    EXPECT_EQ(DecrypterLink::Parse("http://a decryptParams=k").params, "k");
    EXPECT_EQ(DecrypterLink::Parse("http://a decryptParams=a::1::b::2::c::3").params,
              "a=1&b=2&c=3");
    // The method is matched case-sensitively; "post" leaves the default GET.
    EXPECT_EQ(DecrypterLink::Parse("http://a decryptMethod=post").method, "GET");
}

// The page content, the original link and the response header, including CR and LF, are each
// percent-encoded, followed by Base64=0 and the platform and app ids.
TEST(Links, StageTwoBody) {
    EXPECT_EQ(
        DecrypterStageTwoBody("<a href=\"x\">", "http://a/b decryptUrl=http://c",
                              "HTTP/1.1 200 OK\r\n"),
        "&Content=%3Ca%20href%3D%22x%22%3E&Link=http%3A%2F%2Fa%2Fb%20decryptUrl%3Dhttp%3A%2F%2Fc"
        "&Base64=0&Header=HTTP%2F1.1%20200%20OK%0D%0A&Platform=Win32&AppId=com.qnb.tarvox.win32");
}

}  // namespace
}  // namespace tvx

#include "platform/json/JsonText.h"

namespace tvx {
namespace {

// Entries flagged Encrypted are opened with the given cipher, and any that cannot be opened are
// dropped, whether sealed for another day or not ciphertext at all. The flag also counts as the
// text "1", a 0 flag leaves the URL as plain text, and a UserId of -1 drops the entry as it does
// for a single channel.
TEST(Catalogue, EncryptedEntriesAreDecryptedOrSkipped) {
    LinkCipher catalogue;
    const std::string key = DeriveCatalogueKey(
        "seed", std::chrono::year_month_day{std::chrono::year{2025}, std::chrono::month{6},
                                            std::chrono::day{30}});
    ASSERT_TRUE(catalogue.SetKey(key));
    LinkCipher other;
    other.SetKey(DeriveCatalogueKey(
        "seed", std::chrono::year_month_day{std::chrono::year{2025}, std::chrono::month{7},
                                            std::chrono::day{1}}));
    Json::Value streams(Json::arrayValue);
    auto add = [&](const char* name, const std::string& url, const Json::Value& encrypted,
                   int userId = 1) {
        Json::Value o(Json::objectValue);
        o["Name"] = name;
        o["URL"] = url;
        o["UserId"] = userId;
        // The Encrypted key is written only when given, so the plain and no-owner entries lack it
        // entirely.
        if (!encrypted.isNull()) o["Encrypted"] = encrypted;
        streams.append(o);
    };
    add("plain", "http://plain", Json::Value());
    add("sealed", *catalogue.Encrypt("rtmp://127.0.0.1/live/a"), 1);
    add("yesterday", *other.Encrypt("rtmp://127.0.0.1/live/b"), 1);
    add("garbage", "%%%", 1);
    add("flag as text", *catalogue.Encrypt("rtmp://127.0.0.1/live/c"), "1");
    add("zero flag", "http://zero", 0);
    add("no owner", "http://x", Json::Value(), -1);
    std::vector<Channel> list = ReadStreamArray(streams, catalogue);
    // Seven entries go in and four come out, in their original order: the other-day, garbage and
    // no-owner entries are gone.
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].URL, "http://plain");
    EXPECT_EQ(list[1].URL, "rtmp://127.0.0.1/live/a");
    EXPECT_EQ(list[2].URL, "rtmp://127.0.0.1/live/c");
    EXPECT_EQ(list[3].URL, "http://zero");
    // A value that is not an array reads as an empty list.
    EXPECT_TRUE(ReadStreamArray(Json::Value("x"), catalogue).empty());
}

// The threshold lies between 39 and 40: a page of 40 or more offers more results.
TEST(Catalogue, LoadMoreRow) {
    EXPECT_TRUE(ShowsLoadMore(40));
    EXPECT_FALSE(ShowsLoadMore(39));
}

}  // namespace
}  // namespace tvx
