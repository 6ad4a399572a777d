// The engine on local files: notification sequences, stop and start rules,
// position, duration and seeking.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "EngineHarness.h"
#include "support/MediaFixtures.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(EngineFileTest, FilePlayedToItsEndNotifiesConnectingOpeningPlayingIdle) {
    EngineHarness h;
    const std::string file = MediaFile(Media::Mp4);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(h.engine.Start(file), 0);
    EXPECT_EQ(h.engine.State(), kEngineConnecting);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    EXPECT_EQ(h.engine.State(), kEnginePlaying);
    EXPECT_TRUE(h.engine.HasFiniteDuration());
    EXPECT_EQ(h.engine.Duration(), 6);
    EXPECT_FALSE(h.engine.IsAudioOnly());

    ASSERT_TRUE(h.WaitEvent({0, 0}, seconds(60)));
    EXPECT_EQ(h.frame.StateEvents(), (std::vector<Event>{{0, 1}, {0, 2}, {0, 4}, {0, 0}}));
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    // About 6 s at 25 fps were presented, none drawn twice.
    EXPECT_GT(h.view.PictureCount(), 100);
    EXPECT_EQ(h.view.playbackStopped.load(), 1);
    // The unrecorded run left no file.
    EXPECT_TRUE(fs::is_empty(h.records.path()));
    // Nothing more happens on a Stop after the end.
    h.engine.Stop();
    EXPECT_EQ(h.frame.StateEvents().size(), 4u);
}

TEST(EngineFileTest, EveryPictureOfAFileIsShownToTheLast) {
    // The decoders hold the last few pictures until they are told the input
    // ended; 6 s at 25 fps is 150 pictures, with and without a sound clock.
    for (Media kind : {Media::Mp4, Media::VideoOnly}) {
        EngineHarness h;
        ASSERT_EQ(h.engine.Start(MediaFile(kind)), 0);
        ASSERT_TRUE(h.WaitEvent(kIdleEvent, seconds(60)));
        EXPECT_EQ(h.view.PictureCount(), 150) << static_cast<int>(kind);
        EXPECT_EQ(h.frame.StateEvents(),
                  (std::vector<Event>{kConnectingEvent, kOpeningEvent, kPlayingEvent, kIdleEvent}));
    }
}

TEST(EngineFileTest, MissingFileNotifiesConnectingThenNotFound) {
    EngineHarness h;
    ASSERT_EQ(h.engine.Start(h.records.File("no-such-file.mp4")), 0);
    ASSERT_TRUE(h.WaitEvent({1, kFailureNotFound}));
    EXPECT_EQ(h.frame.StateEvents(), (std::vector<Event>{{0, 1}, {1, kFailureNotFound}}));
    // A failed run stays Stopping until the next Stop; Start meanwhile is refused.
    EXPECT_EQ(h.engine.State(), kEngineStopping);
    EXPECT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 4);
    EXPECT_EQ(h.view.playbackStopped.load(), 1);
    h.engine.Stop();
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    EXPECT_EQ(h.frame.StateEvents().back(), (Event{0, 0}));
    EXPECT_TRUE(fs::is_empty(h.records.path()));
    // The next run works.
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    h.engine.Stop();
}

TEST(EngineFileTest, StopOnAnIdleEngineReturnsAtOnceWithoutNotification) {
    EngineHarness h;
    const auto took = h.TimedStop();
    EXPECT_LT(took, milliseconds(100));
    EXPECT_TRUE(h.frame.events.empty());
}

TEST(EngineFileTest, StartWhileARunExistsReturns4AndStopEndsInIdle) {
    EngineHarness h;
    const std::string file = MediaFile(Media::LiveSource);
    ASSERT_EQ(h.engine.Start(file), 0);
    EXPECT_EQ(h.engine.Start(file), 4);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    EXPECT_EQ(h.engine.Start(file), 4);
    ASSERT_TRUE(h.WaitPictures(5));

    // While the stop is under way the engine is Stopping and refuses to start.
    int startDuringStopping = -1;
    h.view.SetPlaybackStoppedProbe([&] {
        if (h.engine.State() == kEngineStopping) startDuringStopping = h.engine.Start(file);
    });
    h.engine.SetUserStopRequested(true);
    const auto took = h.TimedStop();
    EXPECT_LT(took, seconds(2));
    EXPECT_EQ(startDuringStopping, 4);
    EXPECT_EQ(h.engine.State(), kEngineIdle);
    EXPECT_EQ(h.frame.StateEvents().back(), (Event{0, 0}));
    EXPECT_EQ(h.frame.Count({0, 0}), 1);
    EXPECT_EQ(h.view.playbackStopped.load(), 1);
    EXPECT_TRUE(fs::is_empty(h.records.path()));
}

TEST(EngineFileTest, PositionAndSeekOnAFile) {
    EngineHarness h;
    ASSERT_EQ(h.engine.Start(MediaFile(Media::LiveSource)), 0);  // 20 s
    EXPECT_EQ(h.engine.CurrentPosition(), 0.0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_EQ(h.engine.Duration(), 20);
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 0.5; }, seconds(20)));
    EXPECT_LT(h.engine.CurrentPosition(), 5.0);

    h.engine.Seek(0.75f);  // 15 s
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 13.0; }, seconds(10)));
    const double landed = h.engine.CurrentPosition();
    EXPECT_NEAR(landed, 15.0, 1.0);
    // Playback continues from there.
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > landed + 0.5; }, seconds(10)));

    h.engine.Seek(0.1f);  // back to 2 s
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() < 5.0; }, seconds(10)));
    EXPECT_NEAR(h.engine.CurrentPosition(), 2.0, 1.0);
    h.engine.Stop();
    EXPECT_EQ(h.engine.CurrentPosition(), 0.0);
    EXPECT_EQ(h.engine.Duration(), 0);
}

TEST(EngineFileTest, ASeekBeforeTheFirstPacketStillLandsOnTheTarget) {
    EngineHarness h;
    // Seek while the frame handles (0, 4): nothing was decoded yet.
    h.frame.onNotify = [&h](int w, int l) {
        if (w == 0 && l == 4) h.engine.Seek(0.8f);
    };
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 4.0; }, seconds(10)));
    EXPECT_NEAR(h.engine.CurrentPosition(), 4.8, 1.0);
    h.engine.Stop();
}

TEST(EngineFileTest, PauseHoldsThePositionAndResumeContinuesFromThere) {
    EngineHarness h;
    ASSERT_EQ(h.engine.Start(MediaFile(Media::LiveSource)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, seconds(20)));
    h.engine.TogglePause();
    EXPECT_TRUE(h.engine.IsPaused());
    // What was already in the sound ring plays out (under half a second);
    // after that neither the sound nor the pictures move.
    WaitFor([] { return false; }, milliseconds(1000));
    const double held = h.engine.CurrentPosition();
    const std::int64_t pictures = h.view.PictureCount();
    WaitFor([] { return false; }, milliseconds(1500));
    EXPECT_EQ(h.engine.CurrentPosition(), held);
    EXPECT_LE(h.view.PictureCount(), pictures + 1);
    EXPECT_EQ(h.engine.State(), kEnginePlaying);

    h.engine.TogglePause();
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > held + 1.0; }, seconds(10)));
    // Resumed from where it stood, not from further on.
    EXPECT_LT(h.engine.CurrentPosition(), held + 3.0);
    h.engine.Stop();
}

TEST(EngineFileTest, AFilePausedAsItsLastSoundPlaysStaysPausedUntilResumed) {
    // Every packet decoded, the run waits for the decoders to give out the
    // rest and the sound ring to play out. A pause then holds the run there
    // (state, position) however long it lasts; the resume ends it.
    const std::string file = MediaFile(Media::Mp3);
    const double last = LastAudioPacketSeconds(file);
    ASSERT_GT(last, 5.0);
    bool pausedInTime = false;
    // A loaded machine may see the last packet only after the run ended: try again.
    for (int attempt = 0; attempt < 3 && !pausedInTime; ++attempt) {
        EngineHarness h;
        ASSERT_EQ(h.engine.Start(file), 0);
        ASSERT_TRUE(h.WaitEvent(kPlayingEvent));
        ASSERT_TRUE(WaitFor(
            [&] {
                return h.engine.CurrentPosition() >= last - 0.001 || h.frame.Count(kIdleEvent) > 0;
            },
            seconds(30)));
        h.engine.TogglePause();
        if (h.frame.Count(kIdleEvent) > 0 || h.engine.State() != kEnginePlaying) continue;
        pausedInTime = true;
        // Longer than both end waits together (3 s and 1 s): nothing happens.
        EXPECT_FALSE(h.WaitEvent(kIdleEvent, milliseconds(5500)));
        EXPECT_EQ(h.engine.State(), kEnginePlaying);
        EXPECT_NEAR(h.engine.CurrentPosition(), last, 0.05);
        EXPECT_EQ(h.view.playbackStopped.load(), 0);

        h.engine.TogglePause();
        ASSERT_TRUE(h.WaitEvent(kIdleEvent, seconds(10)));
        EXPECT_EQ(h.view.playbackStopped.load(), 1);
        EXPECT_EQ(h.frame.StateEvents(),
                  (std::vector<Event>{kConnectingEvent, kOpeningEvent, kPlayingEvent, kIdleEvent}));
    }
    EXPECT_TRUE(pausedInTime);
}

TEST(EngineFileTest, AFileOverTheDurationLimitIsLiveAndCannotBeSought) {
    EngineHarness h;
    const std::string file = MediaFile(Media::Long);
    ASSERT_FALSE(file.empty());
    ASSERT_EQ(h.engine.Start(file), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    EXPECT_FALSE(h.engine.HasFiniteDuration());
    EXPECT_EQ(h.engine.Duration(), 0);
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 0.3; }, seconds(20)));
    h.engine.Seek(0.5f);
    // A seek would have jumped by an hour and a half.
    for (int i = 0; i < 3; ++i) {
        WaitFor([] { return false; }, milliseconds(300));
        EXPECT_LT(h.engine.CurrentPosition(), 60.0);
    }
    h.engine.Stop();
}

TEST(EngineFileTest, AudioOnlyFilesPlayWithoutAVideoThread) {
    for (Media kind : {Media::Mp3, Media::Aac}) {
        EngineHarness h;
        ASSERT_EQ(h.engine.Start(MediaFile(kind)), 0);
        ASSERT_TRUE(h.WaitEvent({0, 4}));
        EXPECT_TRUE(h.engine.IsAudioOnly());
        EXPECT_GE(h.view.audioLayouts.load(), 1);
        ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, seconds(20)));
        EXPECT_EQ(h.view.PictureCount(), 0);
        h.engine.Stop();
        EXPECT_EQ(h.engine.State(), kEngineIdle);
    }
}

TEST(EngineFileTest, DisabledVideoPlaysTheSoundOnly) {
    EngineHarness h;
    h.view.SetDisableVideo(true);
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    EXPECT_FALSE(h.engine.IsVideoEnabled());
    EXPECT_TRUE(h.engine.IsAudioOnly());
    ASSERT_TRUE(WaitFor([&] { return h.engine.CurrentPosition() > 1.0; }, seconds(20)));
    EXPECT_EQ(h.view.PictureCount(), 0);
    h.engine.Stop();
}

TEST(EngineFileTest, HardwareDecodingRequestedWithoutADevicePlaysInSoftware) {
    EngineHarness h;
    h.view.SetHardware(true);
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
    ASSERT_TRUE(h.WaitEvent({0, 4}));
    ASSERT_TRUE(h.WaitPictures(10));
    if (!h.engine.HwAccelActive()) {
        EXPECT_FALSE(h.engine.HwAccelRequested());
        EXPECT_FALSE(h.view.HardwareRequested());
        EXPECT_GE(h.view.hardwareMarkSet.load(), 1);
    }
    h.engine.Stop();
}

TEST(EngineFileTest, MissingOrUnwritableRecordDirectoryStillPlaysAndRemovesNothing) {
    EngineHarness h;
    // A regular file where the directory should be, and a missing directory.
    const std::string notADir = h.records.File("not-a-dir");
    { std::ofstream(notADir) << "keep me"; }
    const std::string other = h.records.File("other.mp4");
    { std::ofstream(other) << "keep me too"; }
    for (const std::string& dir : {notADir, h.records.File("missing/deeper")}) {
        SCOPED_TRACE(dir);
        h.frame.events.clear();
        h.view.ResetPictureCount();
        h.view.SetRecordDirectory(dir);
        ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp4)), 0);
        ASSERT_TRUE(h.WaitEvent(kPlayingEvent));
        ASSERT_TRUE(h.WaitPictures(5));
        EXPECT_EQ(h.engine.CurrentOutputPath(), "");
        // Pressing record says why nothing can be recorded; playback goes on.
        const size_t told = h.view.RecordingUnavailableTexts().size();
        h.engine.ToggleRecording();
        EXPECT_FALSE(h.engine.IsRecording());
        const auto texts = h.view.RecordingUnavailableTexts();
        ASSERT_EQ(texts.size(), told + 1);
        EXPECT_TRUE(texts.back().contains(QStringLiteral("cannot be written")))
            << texts.back().toStdString();
        EXPECT_EQ(h.engine.State(), kEnginePlaying);
        h.engine.Stop();
        EXPECT_EQ(h.frame.StateEvents(),
                  (std::vector<Event>{kConnectingEvent, kOpeningEvent, kPlayingEvent, kIdleEvent}));
        EXPECT_TRUE(fs::is_regular_file(notADir));
        EXPECT_TRUE(fs::is_regular_file(other));
        EXPECT_FALSE(fs::exists(h.records.File("missing")));
    }
    // A file played to its end without a record folder ends normally.
    h.frame.events.clear();
    h.view.SetRecordDirectory("");
    ASSERT_EQ(h.engine.Start(MediaFile(Media::Mp3)), 0);
    ASSERT_TRUE(h.WaitEvent(kIdleEvent, seconds(60)));
    EXPECT_EQ(h.frame.Count(kOfflineEvent), 0);
}

}  // namespace
}  // namespace tvx::test
