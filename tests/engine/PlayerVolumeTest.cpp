// The player's own volume and mute: they scale the samples this process hands
// to its sound device (SDL's "disk" driver writes them to a file here) and
// are kept in their stored form. Nothing here talks to a sound server.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/PlayerVolume.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Sets an environment variable for the test's life and restores it.
class EnvGuard {
public:
    EnvGuard(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

// Leaves the process-wide level and mute as a fresh process has them.
struct VolumeGuard {
    ~VolumeGuard() { PlayerVolume::SetLevel(PlayerVolume::kMaxLevel); }
};

std::vector<std::int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

struct GainCase {
    const char* name;
    int level;
    bool muted;
    int expected;  // what a written sample of 8,000 becomes
};

TEST(PlayerVolumeTest, TheDeviceGetsTheSamplesScaledByTheLevelAndSilenceWhenMuted) {
    VolumeGuard restore;
    test::TempDir dir;
    EnvGuard driver("SDL_AUDIODRIVER", "disk");
    EnvGuard delay("SDL_DISKAUDIODELAY", "1");
    const GainCase cases[] = {{"full", 100, false, 8000},
                              {"half", 50, false, 4000},
                              {"quarter", 25, false, 2000},
                              {"muted at full level", 100, true, 0},
                              {"zero level", 0, false, 0}};
    for (const GainCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(std::string("out-") + std::to_string(&c - cases));
        EnvGuard output("SDL_DISKAUDIOFILE", file);
        PlayerVolume::SetLevel(c.level);
        PlayerVolume::SetMuted(c.muted);
        AudioOutput out;
        ASSERT_TRUE(out.Open()) << "the disk driver did not open";
        // 0.2 s of a constant sample in both channels.
        const std::vector<std::int16_t> block(kAudioSampleRate / 5 * kAudioChannels, 8000);
        out.WriteSamples(block.data(), block.size() * 2, 0.2);
        ASSERT_TRUE(test::WaitFor([&] { return out.BytesPlayed() >= out.BytesWritten(); }));
        out.Close();

        const std::vector<std::int16_t> samples = ReadSamples(file);
        ASSERT_GE(samples.size(), block.size());
        int matching = 0;
        for (std::int16_t s : samples) {
            // Only the written value, scaled, or the ring's silence around it.
            ASSERT_TRUE(s == 0 || std::abs(s - c.expected) <= 1) << s;
            matching += std::abs(s - c.expected) <= 1;
        }
        EXPECT_GE(matching, static_cast<int>(block.size()));
    }
}

TEST(PlayerVolumeTest, LevelAndMuteAreSeparateAndKeptInTheirStoredForm) {
    VolumeGuard restore;
    PlayerVolume::SetLevel(40);
    EXPECT_TRUE(PlayerVolume::ToggleMute());
    EXPECT_EQ(PlayerVolume::Level(), 40);  // muting keeps the level
    EXPECT_EQ(PlayerVolume::Save(), "40 muted");
    EXPECT_FALSE(PlayerVolume::ToggleMute());
    EXPECT_EQ(PlayerVolume::Save(), "40");

    // Setting a level unmutes (the slider brings the sound back).
    PlayerVolume::SetMuted(true);
    PlayerVolume::SetLevel(70);
    EXPECT_FALSE(PlayerVolume::Muted());
    PlayerVolume::SetLevel(150);
    EXPECT_EQ(PlayerVolume::Level(), 100);

    struct LoadCase {
        const char* text;
        bool ok;
        int level;
        bool muted;
    };
    const LoadCase loads[] = {{"35", true, 35, false},        {"0 muted", true, 0, true},
                              {"100", true, 100, false},      {"", false, 100, false},
                              {"101", false, 100, false},     {"-3", false, 100, false},
                              {"50 loud", false, 100, false}, {"50 muted x", false, 100, false},
                              {"abc", false, 100, false}};
    for (const LoadCase& l : loads) {
        SCOPED_TRACE(l.text);
        PlayerVolume::SetLevel(100);
        EXPECT_EQ(PlayerVolume::Load(l.text), l.ok);
        EXPECT_EQ(PlayerVolume::Level(), l.level);
        EXPECT_EQ(PlayerVolume::Muted(), l.muted);
    }
}

}  // namespace
}  // namespace tvx
