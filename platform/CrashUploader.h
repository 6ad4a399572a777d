// Uploads the crash reports left by earlier runs.
//
// Each finished report ("*.txt") in the report folder is sent as one
// multipart/form-data POST to the upload address ("<service>/crashes/
// crashrpt.php") with the fields "AppName" ("Tarvox"), "AppVersion"
// ("1.60"), "CrashGUID" (the report's file name without ".txt") and the file
// field "crashrpt" (the report, text/plain). A report the service answers
// with HTTP 200 is deleted; any other outcome leaves it for the next start.
// Stale "*.part" files (a crash that could not finish its report) are
// deleted.
//
// The upload runs on a thread of its own, started by Start(); the destructor
// asks it to stop (aborting a transfer in progress) and joins it.
// Construct, Start and destroy on one thread; Uploaded() from any thread.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace tvx {

class CrashUploader {
public:
    CrashUploader(std::string reportDir, std::string uploadUrl);
    ~CrashUploader();
    CrashUploader(const CrashUploader&) = delete;
    CrashUploader& operator=(const CrashUploader&) = delete;

    void Start();
    // Blocks until the upload pass has ended.
    void Wait();
    int Uploaded() const { return uploaded_.load(); }
    bool Finished() const { return finished_.load(); }

    // One synchronous pass on the calling thread; returns how many reports
    // were accepted and deleted.
    static int UploadPending(const std::string& reportDir, const std::string& uploadUrl,
                             const std::atomic<bool>* cancel);

private:
    std::string reportDir_;
    std::string uploadUrl_;
    std::atomic<bool> cancel_{false};
    std::atomic<bool> finished_{false};
    std::atomic<int> uploaded_{0};
    std::thread thread_;
};

}  // namespace tvx
