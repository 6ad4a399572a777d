#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// An output with no device, a frozen clock and counted (not slept) sleeps:
// the test plays the device by hand with Pull().
struct HandDriven {
    std::atomic<int> sleeps{0};
    std::chrono::steady_clock::time_point frozen = std::chrono::steady_clock::now();
    AudioOutput out;
    HandDriven()
        : out([this] {
              AudioOutput::Options o;
              o.openDevice = false;
              o.sleep = [this](int ms) {
                  EXPECT_EQ(ms, kAudioCollisionSleepMs);
                  ++sleeps;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              };
              o.now = [this] { return frozen; };
              o.devicePeriodFrames = 1024;
              return o;
          }()) {
        EXPECT_FALSE(out.Open());
    }
};

TEST(AudioOutputTest, CollisionRuleTable) {
    struct Case {
        int s, n, p, w;
        bool collides;
    };
    const int R = kAudioRingBytes;
    const Case cases[] = {
        // P == W (stopped device): nothing collides.
        {0, 8192, 0, 0, false},
        {70000, 10000, 500, 500, false},
        // P < W: the part [P, W] is taken.
        {1000, 500, 1000, 5096, true},     // S == P
        {5096, 500, 1000, 5096, true},     // S == W
        {3000, 100, 1000, 5096, true},     // S inside
        {5097, 8192, 1000, 5096, false},   // just after W
        {0, 1000, 1000, 5096, false},      // ends right at P
        {0, 1001, 1000, 5096, true},       // E just inside (P, W)
        {0, 10000, 1000, 5096, true},      // S < P and E > W
        {70000, 5000, 1000, 5096, false},  // wraps to 0, ends before P
        {70000, 7000, 1000, 5096, true},   // wraps and runs into [P, W]
        {70000, 12000, 1000, 5096, true},  // wraps over the whole taken part
        // P > W (the taken part wraps): the allowed part is (W, P).
        {10000, 8000, 72000, 1096, false},
        {1096, 100, 72000, 1096, true},  // S == W
        {1097, 100, 72000, 1096, false},
        {60000, 12000, 72000, 1096, false},  // ends right at P
        {60000, 12001, 72000, 1096, true},
        {73000, 10, 72000, 1096, true},  // inside the wrapped part
        {500, 10, 72000, 1096, true},
        // A whole ring always collides with a running device.
        {40000, R, 1000, 5096, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AudioSegmentCollides(c.s, c.n, c.p, c.w), c.collides)
            << "S=" << c.s << " n=" << c.n << " P=" << c.p << " W=" << c.w;
    }
}

TEST(AudioOutputTest, RingWriterCursorsCollisionAndSilence) {
    HandDriven h;
    AudioOutput& out = h.out;
    EXPECT_FALSE(out.HasDevice());
    EXPECT_FALSE(out.IsPlaying());

    std::vector<std::uint8_t> block(10000, 0x11);
    // First write: the device is stopped (P == W), no collision; starts it.
    out.WriteSamples(block.data(), block.size(), 0.1);
    EXPECT_TRUE(out.IsPlaying());
    EXPECT_EQ(out.WriteCursor(), 10000);
    EXPECT_EQ(h.sleeps, 0);
    int p = -1, w = -1;
    out.Cursors(&p, &w);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(w, 4);  // one sample frame ahead

    // Writing on until the segment would run over the play cursor (the ring
    // is full): one 250 ms sleep per colliding write, then written anyway.
    std::vector<std::uint8_t> big(60000, 0x22);
    out.WriteSamples(big.data(), big.size());  // 10,000 .. 70,000: fine
    EXPECT_EQ(h.sleeps, 0);
    out.WriteSamples(block.data(), block.size());  // 70,000 .. 5,000: collides
    EXPECT_EQ(h.sleeps, 1);
    EXPECT_EQ(out.Collisions(), 1);
    EXPECT_EQ(out.WriteCursor(), 5000);

    // The device takes what was written, in order; taken bytes are cleared.
    std::vector<std::uint8_t> pulled(20000);
    out.Pull(pulled.data(), 20000);
    EXPECT_EQ(pulled[4999], 0x11);   // overwritten by the colliding write
    EXPECT_EQ(pulled[5000], 0x11);   // first block
    EXPECT_EQ(pulled[10000], 0x22);  // second block
    out.Cursors(&p, &w);
    EXPECT_EQ(p, 20000);
    EXPECT_EQ(w, 20004);

    // The silence block: 8,192 zero bytes at the write cursor.
    out.WriteSilence();
    EXPECT_EQ(out.WriteCursor(), 13192);
    std::vector<std::uint8_t> rest(kAudioRingBytes);
    out.Pull(rest.data(), kAudioRingBytes);  // one whole loop from 20,000
    // 20,000 .. 70,000 holds the 0x22 block, 70,000 .. 75,000 the colliding
    // write; 0 .. 20,000 was taken before (cleared) and 5,000 .. 13,192
    // holds the silence: nothing of the first pass plays again.
    EXPECT_EQ(rest[0], 0x22);
    EXPECT_EQ(rest[49999], 0x22);
    EXPECT_EQ(rest[50000], 0x11);
    EXPECT_EQ(rest[54999], 0x11);
    for (int i = 55000; i < kAudioRingBytes; ++i) ASSERT_EQ(rest[i], 0) << i;

    // Pause: the device stops, both cursors report the same place and the
    // next write (silence during a pause) starts it again without a sleep.
    out.StopPlayback();
    EXPECT_FALSE(out.IsPlaying());
    out.Cursors(&p, &w);
    EXPECT_EQ(p, w);
    const int before = h.sleeps;
    out.WriteSilence();
    EXPECT_TRUE(out.IsPlaying());
    EXPECT_EQ(h.sleeps, before);
}

TEST(AudioOutputTest, TwoWritersAreSerialised) {
    HandDriven h;
    constexpr int kBlock = 3000;
    constexpr int kPerThread = 12;  // 2 x 12 x 3,000 = 72,000 < ring
    auto writer = [&](int id) {
        std::vector<std::uint8_t> b(kBlock);
        for (int i = 0; i < kPerThread; ++i) {
            std::fill(b.begin(), b.end(), static_cast<std::uint8_t>(id * 16 + i + 1));
            h.out.WriteSamples(b.data(), b.size());
        }
    };
    std::thread a(writer, 1), b(writer, 2);
    a.join();
    b.join();
    EXPECT_EQ(h.out.BytesWritten(), 2 * kPerThread * kBlock);
    EXPECT_EQ(h.out.WriteCursor(), 2 * kPerThread * kBlock);
    std::vector<std::uint8_t> all(2 * kPerThread * kBlock);
    h.out.Pull(all.data(), static_cast<int>(all.size()));
    // Every block landed whole, one after the other, each thread's in order.
    int next[3] = {0, 1, 1};
    for (int blk = 0; blk < 2 * kPerThread; ++blk) {
        const std::uint8_t v = all[blk * kBlock];
        for (int i = 1; i < kBlock; ++i) ASSERT_EQ(all[blk * kBlock + i], v) << blk;
        const int id = v / 16, index = v % 16;
        ASSERT_TRUE(id == 1 || id == 2);
        EXPECT_EQ(index, next[id]);
        next[id] = index + 1;
    }
}

TEST(AudioOutputTest, AudioClockFollowsWhatWasPlayed) {
    HandDriven h;
    EXPECT_TRUE(std::isnan(h.out.PlayedSeconds()));
    std::vector<std::uint8_t> quarter(kAudioBytesPerSecond / 4, 1);  // 0.25 s
    h.out.WriteSamples(quarter.data(), quarter.size(), 10.25);
    EXPECT_NEAR(h.out.PlayedSeconds(), 10.0, 1e-6);
    EXPECT_EQ(h.out.BufferedBytes(), static_cast<std::int64_t>(quarter.size()));
    std::vector<std::uint8_t> sink(kAudioBytesPerSecond / 8);
    h.out.Pull(sink.data(), static_cast<int>(sink.size()));
    EXPECT_NEAR(h.out.PlayedSeconds(), 10.125, 1e-6);
    // Past the end of the sound the clock stands still (silence plays).
    h.out.Pull(sink.data(), static_cast<int>(sink.size()));
    h.out.Pull(sink.data(), static_cast<int>(sink.size()));
    EXPECT_NEAR(h.out.PlayedSeconds(), 10.25, 1e-6);
    // Silence writes carry no time: the clock stays.
    h.out.WriteSilence();
    EXPECT_NEAR(h.out.PlayedSeconds(), 10.25, 1e-6);
    h.out.Rewind();
    EXPECT_TRUE(std::isnan(h.out.PlayedSeconds()));
    EXPECT_EQ(h.out.WriteCursor(), 0);
}

TEST(AudioOutputTest, AfterAnUnderrunSoundGoesOnRightAheadOfTheDevice) {
    HandDriven h;
    std::vector<std::uint8_t> first(10000, 0x11);
    h.out.WriteSamples(first.data(), first.size(), 1.0);
    // The device takes what was written and 10,000 bytes of silence more.
    std::vector<std::uint8_t> sink(20000);
    h.out.Pull(sink.data(), static_cast<int>(sink.size()));
    EXPECT_EQ(sink[9999], 0x11);
    EXPECT_EQ(sink[10000], 0);

    // The next sound is heard next, not after a turn of the ring, and the
    // clock says so.
    std::vector<std::uint8_t> next(4000, 0x33);
    h.out.WriteSamples(next.data(), next.size(), 2.0);
    EXPECT_EQ(h.out.WriteCursor(), 24008);
    EXPECT_EQ(h.out.BufferedBytes(), 4008);
    EXPECT_NEAR(h.out.PlayedSeconds(), 2.0 - 4008.0 / kAudioBytesPerSecond, 1e-6);
    std::vector<std::uint8_t> heard(2008);
    h.out.Pull(heard.data(), static_cast<int>(heard.size()));
    EXPECT_EQ(heard[7], 0);
    EXPECT_EQ(heard[8], 0x33);
    EXPECT_EQ(heard[2007], 0x33);

    // Without an underrun writes follow each other as before.
    h.out.WriteSamples(next.data(), next.size(), 3.0);
    EXPECT_EQ(h.out.WriteCursor(), 28008);
    // A device that took exactly what was written is not waited for either.
    heard.resize(6000);
    h.out.Pull(heard.data(), static_cast<int>(heard.size()));
    h.out.WriteSamples(next.data(), next.size(), 4.0);
    EXPECT_EQ(h.out.WriteCursor(), 32016);
    EXPECT_EQ(h.sleeps, 0);
}

TEST(AudioOutputTest, SoftwareGainAndMuteScaleWhatTheDeviceTakes) {
    HandDriven h;
    std::vector<std::int16_t> samples(1000, 20000);
    h.out.WriteSamples(samples.data(), samples.size() * 2);
    std::vector<std::int16_t> got(250);
    AudioOutput::SetSoftwareGain(0.5);
    h.out.Pull(reinterpret_cast<std::uint8_t*>(got.data()), 500);
    EXPECT_EQ(got[0], 10000);
    AudioOutput::SetSoftwareMute(true);
    h.out.Pull(reinterpret_cast<std::uint8_t*>(got.data()), 500);
    EXPECT_EQ(got[0], 0);
    AudioOutput::SetSoftwareMute(false);
    AudioOutput::SetSoftwareGain(1.0);
    h.out.Pull(reinterpret_cast<std::uint8_t*>(got.data()), 500);
    EXPECT_EQ(got[0], 20000);
}

std::int64_t FileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// The real device through SDL's disk driver, which writes what it plays.
TEST(AudioOutputTest, DiskDeviceCapturesWhatWasWrittenAndSilenceWhilePaused) {
    test::TempDir dir;
    const std::string capture = dir.File("out.raw");
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", capture.c_str(), 1);
    {
        AudioOutput out;
        ASSERT_TRUE(out.Open());
        EXPECT_TRUE(out.HasDevice());
        // 0.3 s of a constant non-zero level.
        std::vector<std::int16_t> level(kAudioSampleRate * 3 / 10 * 2, 12345);
        out.WriteSamples(level.data(), level.size() * 2, 0.3);
        // A cancelled drain returns at once; a real one waits for the end.
        EXPECT_FALSE(out.Drain(std::chrono::seconds(5), [] { return true; }));
        ASSERT_TRUE(out.Drain(std::chrono::seconds(20)));
        EXPECT_GE(out.BytesPlayed(), static_cast<std::int64_t>(level.size() * 2));
        ASSERT_TRUE(test::WaitFor([&] { return out.BytesPlayed() > kAudioBytesPerSecond / 2; },
                                  std::chrono::seconds(20)));
        EXPECT_NEAR(out.PlayedSeconds(), 0.3, 1e-6);  // past the end: stands
        out.StopPlayback();
        // Silence written while paused keeps the device going.
        const auto played = out.BytesPlayed();
        ASSERT_TRUE(test::WaitFor(
            [&] {
                out.WriteSilence();
                return out.BytesPlayed() > played + 20000;
            },
            std::chrono::seconds(20)));
        out.Close();
    }
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    const std::int64_t size = FileSize(capture);
    ASSERT_GT(size, kAudioBytesPerSecond / 2);
    std::ifstream f(capture, std::ios::binary);
    std::vector<std::int16_t> data(size / 2);
    f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size() * 2));
    std::int64_t loud = 0;
    for (std::int16_t v : data) loud += v == 12345;
    // All 0.3 s came out, once (no stale sound played again).
    EXPECT_EQ(loud, kAudioSampleRate * 3 / 10 * 2);
}

// SDL takes SIGINT and SIGTERM when they have their default action, unless
// told not to; a program using the engine must keep them.
TEST(AudioOutputTest, OpeningTheDeviceLeavesTerminationSignalsAlone) {
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        ASSERT_EQ(::sigaction(sig, &dfl, nullptr), 0);
    }
    AudioOutput out;
    ASSERT_TRUE(out.Open());
    for (int sig : {SIGINT, SIGTERM}) {
        struct sigaction now {};
        ASSERT_EQ(::sigaction(sig, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << sig;
    }
    out.Close();
}

TEST(AudioOutputTest, NoDevicePlaysSilentlyInRealTime) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioOutput out;
    EXPECT_FALSE(out.Open());
    EXPECT_FALSE(out.HasDevice());
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    std::vector<std::uint8_t> second(kAudioBytesPerSecond / 5, 7);  // 0.2 s
    out.WriteSamples(second.data(), second.size(), 5.2);
    // The clock moves with time as if a device played.
    ASSERT_TRUE(out.Drain(std::chrono::seconds(20)));
    EXPECT_NEAR(out.PlayedSeconds(), 5.2, 1e-6);
    EXPECT_GE(out.BytesPlayed(), static_cast<std::int64_t>(second.size()));
    // The writer's back-pressure works without a device: filling the whole
    // ring again and again makes it wait on the clock.
    std::vector<std::uint8_t> big(60000, 3);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; ++i) out.WriteSamples(big.data(), big.size());
    EXPECT_GE(out.Collisions(), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
}

}  // namespace
}  // namespace tvx
