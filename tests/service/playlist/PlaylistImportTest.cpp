/*
 * Drives PlaylistImport as a one-at-a-time request queue: Next yields at most one ServiceRequest
 * until OnAnswer settles it, addresses already among the existing channels are skipped without a
 * request, and each entry ends as added, skipped, refused or not sent. Cancel stops further
 * requests but still waits for the one in flight, and Result and SummaryText report the counts.
 */
#include <gtest/gtest.h>

#include "service/playlist/PlaylistImport.h"

namespace tvx {
namespace {

// Every entry gets group "News", which the first request is expected to carry as Description=News.
PlaylistEntry Entry(const char* name, const char* url) {
    PlaylistEntry e;
    e.name = name;
    e.url = url;
    e.group = "News";
    return e;
}

// Of five entries "One" is skipped, "Two" is added, "Three" is refused with the server's Reason,
// "Four" with the raw answer time_out, and "Five", in flight at Cancel, with "Fail" for an answer
// that is not JSON.
TEST(PlaylistImport, EveryEntryIsCountedOnceWhateverTheAnswers) {
    Channel existing;
    existing.URL = "http://h.example/one";
    PlaylistImport import(
        {Entry("One", "http://h.example/one"), Entry("Two", "http://h.example/two"),
         Entry("Three", "http://h.example/three"), Entry("Four", "http://h.example/four"),
         Entry("Five", "http://h.example/five")},
        {existing});
    const ServiceAddresses addresses;
    const UserCredentials me{"7", "token"};

    // "One" is already there: the first request is for "Two".
    std::optional<ServiceRequest> r = import.Next(addresses, me);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, kAddStream);
    EXPECT_NE(r->text.find("Name=Two"), std::string::npos);
    EXPECT_NE(r->text.find("Privacy=1"), std::string::npos);
    EXPECT_NE(r->text.find("Description=News"), std::string::npos);
    EXPECT_FALSE(import.Next(addresses, me)) << "one request at a time";
    import.OnAnswer(R"({"Result":1,"DataType":17})");

    ASSERT_TRUE(import.Next(addresses, me));
    import.OnAnswer(R"({"Result":0,"Reason":"The stream link points to a link-local address."})");
    ASSERT_TRUE(import.Next(addresses, me));
    import.OnAnswer("time_out");
    // One skipped plus three answered makes 4.
    EXPECT_EQ(import.Done(), 4u);
    ASSERT_TRUE(import.Next(addresses, me));
    import.Cancel();
    // Cancel while a request is out leaves the import unfinished until that answer arrives.
    EXPECT_FALSE(import.Finished()) << "the request in flight is still answered";
    import.OnAnswer("not json");
    EXPECT_TRUE(import.Finished());
    EXPECT_FALSE(import.Next(addresses, me));

    const PlaylistImport::Summary& s = import.Result();
    EXPECT_EQ(s.added, 1u);
    EXPECT_EQ(s.skipped, 1u);
    ASSERT_EQ(s.refused.size(), 3u);
    EXPECT_EQ(s.refused[0].name, "Three");
    EXPECT_EQ(s.refused[1].reason, "time_out");
    EXPECT_EQ(s.refused[2].reason, "Fail");
    EXPECT_EQ(s.notSent, 0u);
    // Only the refusal carrying a server Reason is quoted in the text; time_out and Fail are
    // counted but not named.
    EXPECT_EQ(import.SummaryText(),
              "Added 1 stream; 1 stream already in My Streams; 3 streams refused (Three: The "
              "stream link points to a link-local address.).");
}

// Cancel with nothing in flight finishes at once; B and C were never requested, so notSent is 2
// and the summary leaves out zero counts.
TEST(PlaylistImport, CancelLeavesTheRestNotSent) {
    PlaylistImport import({Entry("A", "http://h.example/a"), Entry("B", "http://h.example/b"),
                           Entry("C", "http://h.example/c")},
                          {});
    ASSERT_TRUE(import.Next({}, {"1", "t"}));
    import.OnAnswer(R"({"Result":1})");
    import.Cancel();
    EXPECT_TRUE(import.Finished());
    EXPECT_EQ(import.Result().notSent, 2u);
    EXPECT_EQ(import.SummaryText(), "Added 1 stream; 2 streams not sent.");
}

}  // namespace
}  // namespace tvx
