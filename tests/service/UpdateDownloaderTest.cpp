// The update downloader on its own: file names, the file it writes, redirects,
// and Cancel winning over a result not yet delivered.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QObject>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <thread>

#include "FakeService.h"
#include "platform/identity/Digest.h"
#include "service/UpdateDownloader.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using test::FakeService;
using test::WaitFor;

// Reads the whole file as bytes; a path that cannot be opened reads as an empty string, so a
// comparison against expected content fails instead of throwing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Uses lstat, so a symbolic link counts as existing even when its target is gone; the checks for a
// planted link or a leftover .part file rely on that.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

class UpdateDownloaderTest : public ::testing::Test {
protected:
    // The handler reads body through this at each request, so every download of
    // /downloads/update.deb gets the fixture's current body.
    UpdateDownloaderTest() {
        fake.On("/downloads/update.deb", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/octet-stream");
        });
    }

    // The digest is computed from body, so a download built here verifies as it stands; each test
    // changes one field (url, folder, maxBytes, reserveBytes, sha256) to provoke a single failure.
    UpdateDownload Download(const std::string& path) {
        UpdateDownload d;
        d.url = fake.Url() + path;
        d.folder = dir.path();
        d.fileName = "update.deb";
        d.sha256 = Sha256Hex(body);
        return d;
    }
    // Runs a download to its delivered result.
    UpdateResult Run(UpdateDownload download) {
        // If WaitFor gives up, the EXPECT records the failure and a default UpdateResult is
        // returned, so the caller's own checks still run and report.
        UpdateDownloader downloader;
        std::optional<UpdateResult> result;
        downloader.Start(std::move(download), &receiver, nullptr,
                         [&](const UpdateResult& r) { result = r; });
        EXPECT_TRUE(WaitFor([&] { return result.has_value(); }));
        return result.value_or(UpdateResult{});
    }

    // 50,000 'u' bytes plus "end", 50,003 in all, so the ReadFile comparison catches a copy that
    // is cut short.
    std::string body = std::string(50000, 'u') + "end";
    FakeService fake;
    test::TempDir dir;
    QObject receiver;
};

// Only the last path segment counts: query and fragment are dropped, a leading dot is stripped,
// '%', ' ' and ';' each become '_' without percent-decoding ("a%2Fb c;rm.deb" gives
// "a_2Fb_c_rm.deb"), and an empty, missing or ".." segment falls back to TVXUPDATE.
TEST(UpdateFileName, LastSegmentMadeSafe) {
    struct Case {
        const char* url;
        const char* name;
    };
    const Case cases[] = {
        {"https://example.org/downloads/tarvox_1.70_amd64.deb", "tarvox_1.70_amd64.deb"},
        {"http://h/d/setup.deb?token=1#frag", "setup.deb"},
        {"http://h/d/../../etc/passwd", "passwd"},
        {"http://h/d/..", "TVXUPDATE"},
        {"http://h/d/.hidden", "hidden"},
        {"http://h/d/a%2Fb c;rm.deb", "a_2Fb_c_rm.deb"},
        {"http://h/", "TVXUPDATE"},
        {"http://h", "TVXUPDATE"},
        {"", "TVXUPDATE"},
    };
    for (const Case& c : cases) EXPECT_EQ(UpdateFileName(c.url), c.name) << c.url;
    // A 300-character segment is cut to 100 characters.
    EXPECT_EQ(UpdateFileName("http://h/" + std::string(300, 'n')).size(), 100u);
}

// Exactly 64 hex digits of either case pass; 63 or 65 digits, a 'g' among them, or an empty string
// fail.
TEST(UpdateDigest, OnlySixtyFourHexDigitsCount) {
    EXPECT_TRUE(IsSha256Hex(Sha256Hex("x")));
    EXPECT_TRUE(IsSha256Hex(std::string(64, 'A')));
    EXPECT_FALSE(IsSha256Hex(std::string(63, 'a')));
    EXPECT_FALSE(IsSha256Hex(std::string(65, 'a')));
    EXPECT_FALSE(IsSha256Hex(std::string(63, 'a') + "g"));
    EXPECT_FALSE(IsSha256Hex(""));
}

// A symlink named update.deb.part points at victim before the download starts; the test expects
// victim untouched, the verified file at update.deb with mode 0600, and no .part left behind.
TEST_F(UpdateDownloaderTest, WritesAnOwnerOnlyFileAndNeverFollowsAPlantedLink) {
    const std::string victim = dir.File("victim");
    { std::ofstream(victim) << "keep"; }
    ASSERT_EQ(::symlink(victim.c_str(), dir.File("update.deb.part").c_str()), 0);

    UpdateDownload download = Download("/downloads/update.deb");
    download.sha256 = Sha256Hex(body);
    // Upper-cases the expected digest, so the downloader must compare hex digits without regard to
    // case.
    for (char& c : download.sha256) c = static_cast<char>(std::toupper(c));  // either case
    UpdateResult result = Run(download);
    ASSERT_EQ(result.outcome, UpdateOutcome::Verified) << result.error;
    EXPECT_EQ(result.path, dir.File("update.deb"));
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(ReadFile(result.path), body);
    EXPECT_EQ(ReadFile(victim), "keep");
    EXPECT_FALSE(Exists(dir.File("update.deb.part")));
    struct stat st {};
    ASSERT_EQ(::stat(result.path.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits, dropping the file-type bits of st_mode.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(UpdateDownloaderTest, RedirectsAreFollowedAndOnlyASuccessCounts) {
    fake.On("/moved", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(fake.Url() + "/downloads/update.deb");
    });
    fake.On("/moved-away", [this](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(fake.Url() + "/nothing-here");
    });
    fake.On("/error", [this](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content(body, "application/octet-stream");  // even the right bytes
    });
    EXPECT_EQ(Run(Download("/moved")).outcome, UpdateOutcome::Verified);
    // Removes the verified file so the checks at the end see only what the failed downloads leave.
    ASSERT_EQ(::unlink(dir.File("update.deb").c_str()), 0);

    UpdateResult away = Run(Download("/moved-away"));
    EXPECT_EQ(away.outcome, UpdateOutcome::HttpError);
    // The redirect is followed to a path with no handler; the status reported is the final 404,
    // not the redirect's.
    EXPECT_EQ(away.status, 404);
    UpdateResult error = Run(Download("/error"));
    EXPECT_EQ(error.outcome, UpdateOutcome::HttpError);
    EXPECT_EQ(error.status, 500);

    UpdateDownload refused = Download("/downloads/update.deb");
    // Nothing served by the fake listens on this port, so the connection fails and is reported as
    // TransferFailed, not HttpError.
    refused.url = "http://127.0.0.1:" + std::to_string(test::FreeTcpPort()) + "/update.deb";
    EXPECT_EQ(Run(refused).outcome, UpdateOutcome::TransferFailed);
    UpdateDownload local = Download("/downloads/update.deb");
    local.url = "file://" + dir.File("update.deb.part");  // http and https only
    EXPECT_EQ(Run(local).outcome, UpdateOutcome::TransferFailed);
    // Nothing of the failures is left.
    EXPECT_FALSE(Exists(dir.File("update.deb")));
    EXPECT_FALSE(Exists(dir.File("update.deb.part")));
}

TEST_F(UpdateDownloaderTest, AFolderThatCannotTakeTheFileFailsBeforeAnyTransfer) {
    UpdateDownload download = Download("/downloads/update.deb");
    download.folder = dir.File("missing");
    UpdateResult result = Run(download);
    EXPECT_EQ(result.outcome, UpdateOutcome::FileError);
    EXPECT_NE(result.error.find("update.deb.part"), std::string::npos);
    // Zero hits shows that the missing folder is found before any request is made.
    EXPECT_EQ(fake.HitCount(), 0u);
}

// A body without end, one announced larger than an update may be, one the
// folder has no room for, and an empty one (whose published digest is the
// empty string's) are all refused, and nothing of them is left.
TEST_F(UpdateDownloaderTest, EndlessHugeAndEmptyBodiesAreRefused) {
    // Atomic because the content provider runs on the fake server's thread while the test thread
    // reads it afterwards.
    std::atomic<std::int64_t> sent{0};
    fake.On("/endless", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [&](size_t, httplib::DataSink& sink) {
                                             const std::string chunk(64 * 1024, 'x');
                                             sent += static_cast<std::int64_t>(chunk.size());
                                             // Bounded, so that a test that fails ends.
                                             if (sent > (std::int64_t{256} << 20)) return false;
                                             return sink.write(chunk.data(), chunk.size());
                                         });
    });
    fake.On("/announced", [](const httplib::Request&, httplib::Response& res) {
        // Announces 1 TiB (1 << 40) as the length; the test only requires that such a body is
        // refused.
        res.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                 [](size_t, size_t, httplib::DataSink& sink) {
                                     const std::string chunk(64 * 1024, 'x');
                                     return sink.write(chunk.data(), chunk.size());
                                 });
    });
    fake.On("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("", "application/octet-stream");
    });

    UpdateDownload endless = Download("/endless");
    // 4 MiB limit; the check below requires that fewer than 64 MiB were offered, far below the
    // provider's own 256 MiB bound, so the download must stop soon after passing the limit.
    endless.maxBytes = 4 << 20;
    UpdateResult result = Run(endless);
    EXPECT_EQ(result.outcome, UpdateOutcome::TransferFailed);
    EXPECT_NE(result.error.find("larger than"), std::string::npos) << result.error;
    EXPECT_LT(sent.load(), std::int64_t{64} << 20);

    result = Run(Download("/announced"));
    EXPECT_EQ(result.outcome, UpdateOutcome::TransferFailed);

    UpdateDownload noRoom = Download("/downloads/update.deb");
    noRoom.reserveBytes = std::int64_t{1} << 60;  // more than any disk has free
    result = Run(noRoom);
    EXPECT_EQ(result.outcome, UpdateOutcome::TransferFailed);
    EXPECT_NE(result.error.find("free space"), std::string::npos) << result.error;

    UpdateDownload empty = Download("/empty");
    // The digest matches the empty body, yet the result is DigestMismatch with no path: an empty
    // body fails even when its digest agrees.
    empty.sha256 = Sha256Hex("");
    result = Run(empty);
    EXPECT_EQ(result.outcome, UpdateOutcome::DigestMismatch);
    EXPECT_TRUE(result.path.empty());

    // After all four refusals neither the final file nor the .part file may remain.
    for (const char* name : {"update.deb", "update.deb.part"})
        EXPECT_FALSE(Exists(dir.File(name))) << name;
}

TEST_F(UpdateDownloaderTest, CancelWinsOverAResultNotYetDelivered) {
    UpdateDownloader downloader;
    bool delivered = false;
    downloader.Start(Download("/downloads/update.deb"), &receiver, nullptr,
                     [&](const UpdateResult&) { delivered = true; });
    // Without handling events: the result is queued but not delivered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Spins without handling events, so completion can be seen through IsRunning while the result
    // callback stays undelivered.
    while (downloader.IsRunning() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    // Fails if the 20 s deadline ended the loop rather than the download finishing.
    ASSERT_FALSE(downloader.IsRunning());
    ASSERT_TRUE(Exists(dir.File("update.deb")));  // verified and in place

    downloader.Cancel();
    // Cancel after a verified download removes the file already in place.
    EXPECT_FALSE(Exists(dir.File("update.deb")));
    EXPECT_FALSE(Exists(dir.File("update.deb.part")));
    // The queued result is dropped.
    WaitFor([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(delivered);
}

}  // namespace
}  // namespace tvx
