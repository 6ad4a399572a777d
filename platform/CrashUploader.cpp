/*
 * Sends the finished crash reports in the report folder to the upload address and deletes each one
 * the service accepts with HTTP 200. UploadPending first clears "*.part" files older than a
 * minute, then walks the "*.txt" files in name order, and Upload builds one multipart POST per
 * report. A CrashUploader runs that pass once on its own thread. Its atomic cancel flag is read
 * between reports and by the transfer progress callback, so the destructor can stop a transfer in
 * flight before joining.
 */
#include "platform/CrashUploader.h"

#include <curl/curl.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <memory>
#include <mutex>

#include "platform/CrashHandler.h"

namespace tvx {
namespace {

// Deleters so the easy handle and the MIME form are freed on every early return of Upload.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// Claims every byte of the response body, so libcurl neither writes it to standard output nor
// fails the transfer; only the status code matters.
size_t DiscardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

// A nonzero return makes libcurl abort the transfer, so curl_easy_perform fails and the report
// stays for the next start; a null flag never aborts.
int AbortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load() ? 1 : 0;
}

void AddField(curl_mime* mime, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(mime);
    curl_mime_name(part, name);
    curl_mime_data(part, value.data(), value.size());
}

bool Upload(const std::string& url, const QFileInfo& report, const std::atomic<bool>* cancel) {
    QFile file(report.absoluteFilePath());
    if (!file.open(QIODevice::ReadOnly)) return false;
    // At most 16 MiB of the report are read and sent.
    const QByteArray content = file.read(16 * 1024 * 1024);
    file.close();

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return false;
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(curl.get()));
    AddField(mime.get(), "AppName", kCrashAppName);
    AddField(mime.get(), "AppVersion", kCrashAppVersion);
    AddField(mime.get(), "CrashGUID", report.completeBaseName().toStdString());
    curl_mimepart* part = curl_mime_addpart(mime.get());
    curl_mime_name(part, "crashrpt");
    curl_mime_filename(part, report.fileName().toStdString().c_str());
    curl_mime_type(part, "text/plain");
    curl_mime_data(part, content.constData(), static_cast<size_t>(content.size()));

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    // Keeps libcurl from using signals, as required when it runs outside the main thread, as it
    // does on the uploader's thread.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardBody);
    // Progress reporting must be on for the transfer callback to be called at all.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, AbortWhenCancelled);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    if (curl_easy_perform(c) != CURLE_OK) return false;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
}

}  // namespace

CrashUploader::CrashUploader(std::string reportDir, std::string uploadUrl)
    : reportDir_(std::move(reportDir)), uploadUrl_(std::move(uploadUrl)) {}

CrashUploader::~CrashUploader() {
    cancel_ = true;
    Wait();
}

void CrashUploader::Start() {
    // A second Start while the thread is still joinable does nothing.
    if (thread_.joinable()) return;
    thread_ = std::thread([this] {
        uploaded_ = UploadPending(reportDir_, uploadUrl_, &cancel_);
        finished_ = true;
    });
}

void CrashUploader::Wait() {
    if (thread_.joinable()) thread_.join();
}

int CrashUploader::UploadPending(const std::string& reportDir, const std::string& uploadUrl,
                                 const std::atomic<bool>* cancel) {
    static std::once_flag curlInit;
    // libcurl's global setup runs once per process, before any easy handle is made.
    std::call_once(curlInit, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    QDir dir(QString::fromStdString(reportDir));
    if (!dir.exists()) return 0;
    for (const QFileInfo& part : dir.entryInfoList({"*.part"}, QDir::Files)) {
        // A report being written right now belongs to a crashing process of
        // this user; only old leftovers are removed.
        if (part.lastModified().secsTo(QDateTime::currentDateTime()) > 60)
            QFile::remove(part.absoluteFilePath());
    }
    int uploaded = 0;
    for (const QFileInfo& report : dir.entryInfoList({"*.txt"}, QDir::Files, QDir::Name)) {
        if (cancel && cancel->load()) break;
        // A report counts only when it was accepted and also removed; after a failed upload it
        // stays in place and is tried again on a later pass.
        if (Upload(uploadUrl, report, cancel) && QFile::remove(report.absoluteFilePath()))
            ++uploaded;
    }
    return uploaded;
}

}  // namespace tvx
