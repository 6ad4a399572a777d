/*
 * Tests SystemVolume with and without a PulseAudio server. When no server can be reached, or
 * TARVOX_NO_SOUND_SERVER is set, Open fails and volume and mute act on AudioOutput's process-wide
 * software gain and mute. When a private pulseaudio daemon with a null sink is running, one
 * SystemVolume changes the default sink and a second one reads the change back from the server,
 * while the software gain stays at 1.0. SoftwareGainGuard puts the shared gain, mute and
 * environment back afterwards, because these outlive a single test.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/audio/AudioOutput.h"
#include "engine/audio/SystemVolume.h"
#include "support/TestSupport.h"

// Needed to copy the current environment into the spawned daemon.
extern char** environ;

namespace tvx {
namespace {

// Restores the process-wide software gain and the environment after a test.
class SoftwareGainGuard {
public:
    // Saves PULSE_SERVER before the test changes it. hadServer_ tells an unset variable apart from
    // one that is set.
    SoftwareGainGuard() {
        const char* s = std::getenv("PULSE_SERVER");
        if (s) server_ = s;
        hadServer_ = s != nullptr;
    }
    ~SoftwareGainGuard() {
        // Gain and mute are static, so without this reset a level set here would carry into later
        // tests.
        AudioOutput::SetSoftwareGain(1.0);
        AudioOutput::SetSoftwareMute(false);
        if (hadServer_)
            ::setenv("PULSE_SERVER", server_.c_str(), 1);
        else
            ::unsetenv("PULSE_SERVER");
        ::unsetenv("TARVOX_NO_SOUND_SERVER");
    }

private:
    std::string server_;
    bool hadServer_ = false;
};

TEST(AudioSystemVolumeTest, WithoutASoundServerSliderAndMuteActOnTheOwnGain) {
    SoftwareGainGuard guard;
    test::TempDir dir;
    // Nothing listens there: the server is unreachable.
    ::setenv("PULSE_SERVER", ("unix:" + dir.File("nothing")).c_str(), 1);
    // Set before the SystemVolume exists, so Volume() shows that, without a server, the level
    // reported is the software gain.
    AudioOutput::SetSoftwareGain(0.8);
    SystemVolume v;
    EXPECT_FALSE(v.Open());
    EXPECT_FALSE(v.HasSoundServer());
    EXPECT_DOUBLE_EQ(v.Volume(), 0.8);
    EXPECT_FALSE(v.Muted());

    v.SetSystemVolume(0.3);
    EXPECT_DOUBLE_EQ(AudioOutput::SoftwareGain(), 0.3);
    v.ToggleMute();
    EXPECT_TRUE(v.Muted());
    EXPECT_TRUE(AudioOutput::SoftwareMuted());
    // Moving the slider while muted unmutes and keeps the level.
    v.SetSystemVolume(0.9);
    EXPECT_FALSE(AudioOutput::SoftwareMuted());
    EXPECT_FALSE(v.Muted());
    EXPECT_DOUBLE_EQ(AudioOutput::SoftwareGain(), 0.3);
    // Mute and unmute with the button.
    v.ToggleMute();
    EXPECT_TRUE(AudioOutput::SoftwareMuted());
    v.ToggleMute();
    EXPECT_FALSE(AudioOutput::SoftwareMuted());
    EXPECT_DOUBLE_EQ(AudioOutput::SoftwareGain(), 0.3);
    v.SetSystemVolume(1.5);  // clamped
    EXPECT_DOUBLE_EQ(AudioOutput::SoftwareGain(), 1.0);

    // The switch that keeps the player off any sound server.
    ::unsetenv("PULSE_SERVER");
    ::setenv("TARVOX_NO_SOUND_SERVER", "1", 1);
    // PULSE_SERVER is now unset, so only the switch variable can make this Open fail.
    SystemVolume w;
    EXPECT_FALSE(w.Open());
}

// A private PulseAudio daemon with a null sink as the default output.
class PulseDaemon {
public:
    // With -n only the two modules given with -L are loaded. auth-anonymous lets the test connect
    // without a cookie, exit-idle-time=-1 keeps an idle daemon running, and daemonize=no keeps
    // pid_ on the daemon itself so the destructor can stop and reap it.
    explicit PulseDaemon(const std::string& dir) : socket_(dir + "/native") {
        std::vector<std::string> args = {
            "pulseaudio",
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--disable-shm=yes",
            "--log-target=stderr",
            "--log-level=error",
            "-L",
            "module-native-protocol-unix socket=" + socket_ + " auth-anonymous=1",
            "-L",
            "module-null-sink sink_name=tarvox_test_sink"};
        // The runtime path and HOME point into the temporary directory. Inherited PULSE_* and HOME
        // entries are dropped so they cannot override these values.
        std::vector<std::string> env = {"PULSE_RUNTIME_PATH=" + dir, "HOME=" + dir};
        for (char** e = environ; *e; ++e) {
            const std::string s = *e;
            if (s.rfind("PULSE_", 0) != 0 && s.rfind("HOME=", 0) != 0) env.push_back(s);
        }
        // argv and envp point into the strings of args and env, which must stay alive until
        // posix_spawnp returns. Both arrays end with a null pointer.
        std::vector<char*> argv, envp;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // On failure pid_ stays −1, so Started() is false and the destructor sends no signal.
        if (::posix_spawnp(&pid_, "pulseaudio", nullptr, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
    }
    ~PulseDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
    }
    bool Started() const { return pid_ > 0; }
    std::string Server() const { return "unix:" + socket_; }
    // The socket appears only once the daemon has loaded its protocol module, so Open is retried
    // until then.
    bool SocketReady() const {
        struct stat st {};
        return ::stat(socket_.c_str(), &st) == 0;
    }

private:
    std::string socket_;
    pid_t pid_ = -1;
};

TEST(AudioSystemVolumeTest, WithASoundServerTheDefaultSinkIsControlled) {
    // Skips the test when no pulseaudio is found on PATH.
    if (::system("command -v pulseaudio >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "pulseaudio is not installed (scripts/install-deps installs it)";
    }
    SoftwareGainGuard guard;
    test::TempDir dir;
    PulseDaemon daemon(dir.path());
    ASSERT_TRUE(daemon.Started());
    ::setenv("PULSE_SERVER", daemon.Server().c_str(), 1);
    SystemVolume v;
    ASSERT_TRUE(
        test::WaitFor([&] { return daemon.SocketReady() && v.Open(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(v.HasSoundServer());
    EXPECT_NEAR(v.Volume(), 1.0, 0.01);
    EXPECT_FALSE(v.Muted());

    v.SetSystemVolume(0.4);
    // A second client confirms that the level reached the server and is not just held in `v`.
    SystemVolume reader;
    ASSERT_TRUE(reader.Open());
    EXPECT_NEAR(reader.Volume(), 0.4, 0.01);
    EXPECT_FALSE(reader.Muted());

    v.ToggleMute();
    // reader is opened again before each check, because the test relies on Open to fetch the
    // sink's current state.
    ASSERT_TRUE(reader.Open());
    EXPECT_TRUE(reader.Muted());
    EXPECT_NEAR(reader.Volume(), 0.4, 0.01);

    // The slider while muted: unmutes, the level stays.
    v.SetSystemVolume(0.9);
    ASSERT_TRUE(reader.Open());
    EXPECT_FALSE(reader.Muted());
    EXPECT_NEAR(reader.Volume(), 0.4, 0.01);
    // Unmuted now, so this time the slider sets the level.
    v.SetSystemVolume(0.9);
    ASSERT_TRUE(reader.Open());
    EXPECT_NEAR(reader.Volume(), 0.9, 0.01);

    // The player's own gain is left alone while a server answers.
    EXPECT_DOUBLE_EQ(AudioOutput::SoftwareGain(), 1.0);
    EXPECT_FALSE(AudioOutput::SoftwareMuted());
}

}  // namespace
}  // namespace tvx
