/*
 * Seeds a fresh database with demo content and generates the media files that content plays.
 * SeedDemo creates an owner account with no password, adds the demo streams through Database, and
 * sets "demo_seeded" last. DemoMediaGenerator runs Run on its own thread, which spawns one ffmpeg
 * child per recipe. Each child writes a ".part" file, which is renamed only after a clean exit.
 * Stop and Run coordinate through the atomics stopping_ and child_, so either thread can end the
 * running child.
 */
#include "server/DemoSeeder.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>

#include "server/PasswordHash.h"

extern char** environ;

namespace tvx::server {

namespace {

// One generated file: its name under the media directory, the lavfi video source, the ffmpeg
// output format, and the frequency in Hz of the sine audio track.
struct MediaRecipe {
    const char* file;
    const char* video;
    const char* format;
    int tone;
};

// Run generates these in this order, and DemoMediaFiles lists the same names in the same order.
constexpr MediaRecipe kRecipes[] = {
    {"demo-pattern.mp4", "testsrc2=size=640x360:rate=25", "mp4", 440},
    {"demo-bars.ts", "smptehdbars=size=640x360:rate=25", "mpegts", 660},
    {"demo-encrypted.flv", "testsrc=size=640x360:rate=25", "flv", 550},
    {"demo-life.mkv", "life=size=640x360:rate=25:mold=10:ratio=0.2", "matroska", 330},
};

std::string LocalBase(const ServerOptions& o) {
    if (!o.publicUrl.empty()) return o.publicUrl;
    std::string host = o.host == "0.0.0.0" || o.host == "::" ? "127.0.0.1" : o.host;
    return "http://" + host + ":" + std::to_string(o.port);
}

}  // namespace

std::vector<std::string> DemoMediaFiles() {
    std::vector<std::string> files;
    for (const auto& r : kRecipes) files.emplace_back(r.file);
    return files;
}

bool SeedDemo(Database& db, const ServerOptions& options, const LinkIv& iv) {
    if (db.Setting("demo_seeded")) return false;
    UserRow owner;
    owner.email = "demo@tarvox.invalid";
    owner.name = "Tarvox Demo";
    auto ownerId = db.CreateUser(owner);
    // When the address is already taken, as after an earlier run that stopped before setting
    // "demo_seeded", the existing account becomes the owner.
    if (!ownerId) {
        auto existing = db.UserByEmail(owner.email);
        if (!existing) return false;
        ownerId = existing->id;
    }
    auto add = [&](const std::string& name, const std::string& description, const std::string& url,
                   bool local, bool daily, bool passwordProtected) {
        StreamInput in;
        in.name = name;
        in.description = description;
        in.url = url;
        in.urlLocal = local;
        in.language = "English";
        in.dailyEncrypted = daily;
        in.passwordProtected = passwordProtected;
        // AddStream returns nothing on a code clash, so up to five fresh codes are tried; after
        // five failures the empty string is returned and that stream is left out.
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::string code = NewStreamCode();
            if (db.AddStream(*ownerId, code, in)) return code;
        }
        return std::string();
    };
    std::string patternCode = add("Tarvox Demo: Test Pattern", "A generated test pattern (MP4).",
                                  "http://{server}/media/demo-pattern.mp4", true, false, false);
    add("Tarvox Demo: Colour Bars", "Colour bars as an MPEG transport stream.",
        "http://{server}/media/demo-bars.ts", true, false, false);
    add("Tarvox Demo: Daily Key", "Published encrypted with the daily catalogue key (FLV).",
        "http://{server}/media/demo-encrypted.flv", true, true, false);
    // The password stream stores the Base64 ciphertext of the full address, which is why its
    // urlLocal is false; if Encrypt yields nothing, that stream is skipped.
    LinkCipher cipher(iv);
    cipher.SetKey(DerivePasswordKey(kDemoPassword));
    if (auto sealed = cipher.Encrypt(LocalBase(options) + "/media/demo-life.mkv")) {
        add("Tarvox Demo: Password \"tarvox\"", "Protected by the stream password tarvox.", *sealed,
            false, false, true);
    }
    // The live link names the pattern stream by its code, so it is added only when that stream was
    // added.
    if (!patternCode.empty()) {
        add("Tarvox Demo: Live Link", "Resolved through the service before playing.",
            "live://{server}/live/" + patternCode, true, false, false);
    }
    add("Tarvox Demo: Web Page", "Found on a web page by the decrypter.",
        "http://{server}/demo/player.html decryptUrl=http://{server}/demo/player.html", true, false,
        false);
    // The flag is set only after every add, so a seeding that stops earlier runs again on the next
    // start.
    db.SetSetting("demo_seeded", "1");
    return true;
}

DemoMediaGenerator::DemoMediaGenerator(std::string mediaDir)
    : mediaDir_(std::move(mediaDir)), thread_([this] { Run(); }) {}

DemoMediaGenerator::~DemoMediaGenerator() {
    Stop();
    if (thread_.joinable()) thread_.join();
}

// Stop sets the flag before reading child_, and Run checks the flag after storing child_, so a
// child spawned in between is still signalled.
void DemoMediaGenerator::Stop() {
    stopping_ = true;
    pid_t pid = child_.load();
    if (pid > 0) kill(pid, SIGTERM);
}

void DemoMediaGenerator::Run() {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(mediaDir_, ec);
    for (const auto& r : kRecipes) {
        if (stopping_) return;
        fs::path target = fs::path(mediaDir_) / r.file;
        // An existing target is taken as finished; writing to ".part" keeps a half-written file
        // from ever carrying the final name.
        if (fs::exists(target, ec)) continue;
        fs::path part = target;
        part += ".part";
        std::string sine = "sine=frequency=" + std::to_string(r.tone) + ":sample_rate=44100";
        // Each file is a 60-second H.264/AAC clip.
        std::vector<std::string> args = {
            "ffmpeg",   "-nostdin",   "-hide_banner", "-loglevel", "error",   "-y",        "-f",
            "lavfi",    "-i",         r.video,        "-f",        "lavfi",   "-i",        sine,
            "-t",       "60",         "-c:v",         "libx264",   "-preset", "ultrafast", "-g",
            "50",       "-b:v",       "700k",         "-maxrate",  "900k",    "-bufsize",  "1800k",
            "-pix_fmt", "yuv420p",    "-c:a",         "aac",       "-b:a",    "96k",       "-f",
            r.format,   part.string()};
        std::vector<char*> argv;
        // argv points into the strings of args, which must outlive the spawn.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // If ffmpeg cannot be spawned, every remaining file is given up.
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "tarvox-server: ffmpeg not found; demo media not generated\n");
            return;
        }
        child_ = pid;
        if (stopping_) kill(pid, SIGTERM);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        child_ = 0;
        // A file is kept only after a zero exit while not stopping; otherwise the partial output
        // is removed.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !stopping_) {
            fs::rename(part, target, ec);
            std::fprintf(stderr, "tarvox-server: generated %s\n", target.c_str());
        } else {
            fs::remove(part, ec);
            if (!stopping_) std::fprintf(stderr, "tarvox-server: could not generate %s\n", r.file);
        }
    }
}

}  // namespace tvx::server
