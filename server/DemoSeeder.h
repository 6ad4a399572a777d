// Demo content for a fresh server (--seed-demo): an owner account without a
// password and a few shared streams that play from this server itself:
// plain files under /media/, one published encrypted with the daily key, one
// protected by the password "tarvox", a live link and a decrypter page.
// Seeding happens once per database (settings key "demo_seeded").
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/Database.h"
#include "server/ServerOptions.h"
#include "service/LinkCipher.h"

namespace tvx::server {

inline constexpr const char* kDemoPassword = "tarvox";

// Adds the demo account and streams unless the database has them already.
// Returns true when it added them.
bool SeedDemo(Database& db, const ServerOptions& options, const LinkIv& iv);

// The media files the demo streams play.
std::vector<std::string> DemoMediaFiles();

// Generates the missing demo media files with the ffmpeg program on a thread
// of its own (each file written under a temporary name, then renamed).
// Stop() ends the running ffmpeg child; the destructor stops and joins.
class DemoMediaGenerator {
public:
    explicit DemoMediaGenerator(std::string mediaDir);
    ~DemoMediaGenerator();
    DemoMediaGenerator(const DemoMediaGenerator&) = delete;
    DemoMediaGenerator& operator=(const DemoMediaGenerator&) = delete;
    void Stop();

private:
    void Run();

    std::string mediaDir_;
    std::atomic<bool> stopping_{false};
    std::atomic<pid_t> child_{0};  // the running ffmpeg, 0 when none
    std::thread thread_;
};

}  // namespace tvx::server
