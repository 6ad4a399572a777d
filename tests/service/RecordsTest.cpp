/*
 * Checks how JSON records become Channel and UserRecord values and how they turn back into text.
 * ParseChannel decides from UserId whether a record is kept and clips text fields to capacities
 * counted in UTF-16 units. WriteChannelList and ReadChannelList must reproduce a list exactly. The
 * tests also pin down ParseUser's fallback for each field, the answer-envelope helpers and
 * PublicCopy, mostly with tables of cases. The last test stores recent channels as Base64 of the
 * compact list text, and missing, empty or unreadable files load as an empty list.
 */
#include <gtest/gtest.h>

#include "platform/json/JsonText.h"
#include "service/Records.h"

namespace tvx {
namespace {

// A bad fixture is reported as a test failure, but a null value is still returned so the checks
// that follow fail on their own instead of aborting the loop.
Json::Value Parse(const std::string& text) {
    std::optional<Json::Value> v = ParseJsonText(text);
    EXPECT_TRUE(v) << text;
    return v.value_or(Json::Value());
}

// UserId alone decides whether a record is kept. A missing key, -1, non-numeric text, partly
// numeric text or text that overflows an int drops it. Numeric text or an integer, including 0, is
// kept with that id. Other JSON types such as 4.5 or true keep the record but leave UserId at -1,
// which is why the kept flag and the id are listed separately.
TEST(Records, ChannelOwnerRules) {
    struct Case {
        const char* json;
        bool kept;
        int userId;
    } cases[] = {
        {R"({"Name":"a"})", false, -1},
        {R"({"Name":"a","UserId":"-1"})", false, -1},
        {R"({"Name":"a","UserId":-1})", false, -1},
        {R"({"Name":"a","UserId":"abc"})", false, -1},
        {R"({"Name":"a","UserId":"12abc"})", false, -1},
        {R"({"Name":"a","UserId":"42"})", true, 42},
        {R"({"Name":"a","UserId":7})", true, 7},
        {R"({"Name":"a","UserId":0})", true, 0},
        {R"({"Name":"a","UserId":4.5})", true, -1},  // other JSON types keep the record
        {R"({"Name":"a","UserId":true})", true, -1},
        {R"({"Name":"a","UserId":"99999999999"})", false, -1},
    };
    for (const Case& c : cases) {
        Channel channel;
        EXPECT_EQ(ParseChannel(channel, Parse(c.json)), c.kept) << c.json;
        // The id is compared only for kept records; the cases do not fix what a dropped record's
        // fields hold.
        if (c.kept) {
            EXPECT_EQ(channel.UserId, c.userId) << c.json;
        }
    }
}

// Text fields take only JSON strings. An absent AverageRating falls back to "0", a number empties
// it, and LikeCount given as text is kept. EncryptedPassword is read as an integer, and Name keeps
// non-ASCII text.
TEST(Records, ChannelTextFields) {
    Channel a;
    ASSERT_TRUE(ParseChannel(a, Parse(R"({"UserId":1,"Name":"x"})")));
    EXPECT_EQ(a.AverageRating, "0");  // absent: its own default
    Channel b;
    ASSERT_TRUE(
        ParseChannel(b, Parse(R"({"UserId":1,"AverageRating":4.5,"Code":12,"LikeCount":"3"})")));
    EXPECT_EQ(b.AverageRating, "");  // a number leaves the field empty
    EXPECT_EQ(b.Code, "");
    EXPECT_EQ(b.LikeCount, "3");
    Channel c;
    ASSERT_TRUE(ParseChannel(
        c, Parse(R"({"UserId":1,"Name":"Tiếng Việt ✓","EncryptedPassword":1,"Password":"p"})")));
    EXPECT_EQ(c.Name, QString::fromUtf8("Tiếng Việt ✓"));
    EXPECT_EQ(c.EncryptedPassword, 1);
    EXPECT_EQ(c.Password, "p");
    // A top-level array instead of an object is refused.
    EXPECT_FALSE(ParseChannel(c, Parse("[1,2]")));
}

// Capacities are counted in UTF-16 units, not bytes or code points, and a cut never leaves half of
// a surrogate pair.
TEST(Records, CapacitiesCountUtf16Units) {
    Channel c;
    std::string longName(2000, 'n');
    Json::Value o(Json::objectValue);
    o["UserId"] = 1;
    o["Name"] = longName;
    o["Code"] = std::string(80, 'c');
    // 60 characters outside the basic plane: two UTF-16 units each.
    std::string emoji;
    for (int i = 0; i < 60; ++i) emoji += "\xF0\x9F\x98\x80";
    o["UserName"] = emoji;
    ASSERT_TRUE(ParseChannel(c, o));
    // 2000 ASCII characters are 2000 units, cut to 1023; the 80 characters of Code are cut to 49.
    EXPECT_EQ(c.Name.size(), 1023);
    EXPECT_EQ(c.Code.size(), 49);
    // 99 units would split a pair: the dangling half is dropped.
    EXPECT_EQ(c.UserName.size(), 98);
    // 60 emoji are 120 units; the first 98 units hold 49 whole pairs, so the text ends on a low
    // surrogate, never on a lone high one.
    EXPECT_TRUE(c.UserName.back().isLowSurrogate());
}

// Quotes, backslash, slash, non-ASCII text and query characters must survive writing and reading
// unchanged. AverageRating is tried as "4.5", "0" and empty.
TEST(Records, ListWrittenAndReadBackIsIdentical) {
    std::vector<Channel> list(3);
    list[0].Name = QString::fromUtf8("Ñews \"quoted\" \\ / ✓");
    list[0].URL = "http://127.0.0.1/a?x=1&y=2";
    list[0].Code = "ABC123";
    list[0].UserId = 5;
    list[0].EncryptedPassword = 1;
    list[0].Password = "key";
    list[0].AverageRating = "4.5";
    list[1].Name = "second";
    list[1].UserId = 77;
    list[1].AverageRating = "0";
    list[2].Name = "third";
    list[2].UserId = 9;
    list[2].SongId = "31";
    list[2].CategoryName = "desc";
    list[2].AverageRating = "";
    std::string text = WriteChannelList(list);
    // The written form is compact, with no line breaks.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // rfind from position 0 tests the prefix. The list sits under a Streams key, and each record's
    // keys start with AverageRating, followed by CategoryImagePath.
    EXPECT_EQ(text.rfind("{\"Streams\":[{\"AverageRating\":\"4.5\",\"CategoryImagePath\"", 0), 0u);
    EXPECT_EQ(ReadChannelList(text), list);

    // UserId 0 is not written, and such a record does not come back.
    std::vector<Channel> zero(1);
    zero[0].UserId = 0;
    EXPECT_EQ(WriteChannelList(zero).find("UserId"), std::string::npos);
    EXPECT_TRUE(ReadChannelList(WriteChannelList(zero)).empty());
    // Text that is not JSON, or whose Streams is not an array, reads as an empty list.
    EXPECT_TRUE(ReadChannelList("not json").empty());
    EXPECT_TRUE(ReadChannelList(R"({"Streams":5})").empty());
}

// PublicCopy blanks only the password; other fields such as Name are carried over.
TEST(Records, PublicCopyHasNoPassword) {
    Channel c;
    c.Password = "p";
    c.Name = "n";
    EXPECT_EQ(c.PublicCopy().Password, "");
    EXPECT_EQ(c.PublicCopy().Name, "n");
}

// ParseUser converts each field on its own terms. Numeric CountryCode and UserId become text, a
// Type given as text becomes an int, and a null Phone becomes "0". SignedIn is false on a fresh
// record and true after this full sign-in answer.
TEST(Records, User) {
    UserRecord user;
    EXPECT_FALSE(user.SignedIn());
    ParseUser(user, Parse(R"({"CountryCode":84,"Type":"2","UserId":15,"Token":"t","Nickname":"n",
                             "Phone":null,"Avatar":5,"Email":"e@x"})"));
    EXPECT_EQ(user.CountryCode, "84");
    EXPECT_EQ(user.Type, 2);
    EXPECT_EQ(user.UserId, "15");
    EXPECT_EQ(user.Token, "t");
    EXPECT_EQ(user.Phone, "0");  // null gives "0"
    EXPECT_EQ(user.Avatar, "");  // a number keeps the old (empty) value
    EXPECT_EQ(user.Sex, "");     // absent: empty
    EXPECT_TRUE(user.SignedIn());

    // Parsing into an existing record treats fields differently. An absent Token is replaced by
    // empty, while Avatar keeps its previous value whenever the new one is not a string: "a.png"
    // survives the later array.
    UserRecord again = user;
    ParseUser(again, Parse(R"({"Avatar":5,"Type":1})"));
    EXPECT_EQ(again.Avatar, "");
    EXPECT_EQ(again.Token, "");  // absent counts as empty
    EXPECT_EQ(again.Type, 1);
    ParseUser(again, Parse(R"({"Avatar":"a.png","Type":1})"));
    ParseUser(again, Parse(R"({"Avatar":[1],"Type":1})"));
    EXPECT_EQ(again.Avatar, "a.png");

    // Reset returns the record to signed-out values: Type -1, UserId "-1" and an empty Token.
    user.Reset();
    EXPECT_EQ(user.Type, -1);
    EXPECT_EQ(user.UserId, "-1");
    EXPECT_EQ(user.Token, "");
}

// Result may be text or a number. Text is passed through as the outcome and succeeds only as
// "Success". Any nonzero number, even -3, counts as success. Zero, an absent key or an object
// count as failure.
TEST(Records, Envelope) {
    struct Case {
        const char* json;
        const char* outcome;
        bool ok;
    } cases[] = {
        {R"({"Result":"Failed"})", "Failed", false}, {R"({"Result":"Success"})", "Success", true},
        {R"({"Result":0})", "Failed", false},        {R"({"Result":1})", "Succesed", true},
        {R"({"Result":-3})", "Succesed", true},      {R"({})", "Failed", false},
        {R"({"Result":{}})", "Failed", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerOutcome(Parse(c.json)), c.outcome) << c.json;
        EXPECT_EQ(AnswerSucceeded(Parse(c.json)), c.ok) << c.json;
    }
    // With no Reason key, a failed numeric Result gives "Fail"; an explicit Reason is returned
    // verbatim.
    EXPECT_EQ(AnswerReason(Parse(R"({"Result":0})")), "Fail");
    EXPECT_EQ(AnswerReason(Parse(R"({"Reason":"Wrong password"})")), "Wrong password");
}

}  // namespace
}  // namespace tvx

#include <QFile>

#include "service/RecentChannels.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// SaveRecentChannels writes Base64 of WriteChannelList's text, and LoadRecentChannels reverses it.
// A missing file, an empty file or content that does not decode to a list all load as an empty
// list.
TEST(RecentChannels, FileRoundTripAndCorruptFiles) {
    test::TempDir dir;
    const QString path = QString::fromStdString(dir.File("recent.data"));
    EXPECT_TRUE(LoadRecentChannels(path).empty());  // no file yet

    std::vector<Channel> list(2);
    list[0].Name = QString::fromUtf8("Ünïcode ✓");
    list[0].URL = "rtmp://127.0.0.1/live/a";
    list[0].UserId = 3;
    list[0].AverageRating = "0";
    list[1].Name = "b";
    list[1].UserId = 4;
    list[1].EncryptedPassword = 1;
    ASSERT_TRUE(SaveRecentChannels(path, list));
    EXPECT_EQ(LoadRecentChannels(path), list);

    // The file is Base64 of the compact list form.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoding the raw file proves it holds exactly the encoded compact text, with nothing added
    // around it.
    EXPECT_EQ(QByteArray::fromBase64(file.readAll()).toStdString(), WriteChannelList(list));
    file.close();

    // Saving an empty list leaves a zero-byte file, not the encoded text of an empty list.
    ASSERT_TRUE(SaveRecentChannels(path, {}));
    EXPECT_EQ(QFile(path).size(), 0);
    EXPECT_TRUE(LoadRecentChannels(path).empty());

    // The same QFile is reopened with Truncate so the old content is replaced by text that cannot
    // be read as a list.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("!!!! not base64 !!!!");
    file.close();
    EXPECT_TRUE(LoadRecentChannels(path).empty());
}

}  // namespace
}  // namespace tvx
