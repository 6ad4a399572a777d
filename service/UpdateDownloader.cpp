/*
 * Downloads an update on a worker thread and publishes it only once verified. Start spawns the
 * thread, which runs Run. Run checks the expected digest, opens a PartFile, and configures a
 * libcurl easy handle whose write and progress callbacks live in Sink, then drives it through
 * PerformOnMulti on multi_. Sink streams each chunk into the part file and a SHA-256 context while
 * enforcing size and free-space bounds. Results and percentages reach the receiver's thread as
 * queued calls sharing a Shared block that holds the cancel flag and delivery state.
 */
#include "service/UpdateDownloader.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/identity/Digest.h"
#include "service/CurlMulti.h"
#include "service/HttpTransfer.h"

namespace tvx {
namespace {

// Deleters let unique_ptr release the easy handle and the digest context on every early return in
// Run.
struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

bool IsSuccessStatus(long status) {
    return status >= 200 && status <= 299;
}

// Run lowercases the published digest so it compares in one case with HexLower's text.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// "<name>.part" while it is written: removed when the object goes unless it
// was renamed (Release).
class PartFile {
public:
    // After the unlink, O_EXCL makes open fail if a file reappears at the path, instead of reusing
    // it. O_NOFOLLOW refuses a symbolic link there. errno is saved at once because later calls may
    // overwrite it before Run reports it.
    explicit PartFile(std::string path) : path_(std::move(path)) {
        ::unlink(path_.c_str());  // an earlier attempt's remains
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) openError_ = errno;
    }
    // Unless RenameTo succeeded, the part file is removed, so every early return in Run discards
    // partial data.
    ~PartFile() {
        Close();
        if (!renamed_) ::unlink(path_.c_str());
    }
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    int fd() const { return fd_; }
    int openError() const { return openError_; }
    const std::string& path() const { return path_; }

    // Retries after EINTR and continues after short writes. A zero or other negative result
    // reports failure.
    bool Write(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t written = ::write(fd_, data, size);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    // Syncs and closes; false when either fails.
    bool SyncAndClose() {
        // fsync comes before close so the data is on disk before the rename. close is attempted
        // even when fsync failed, and fd_ is cleared so the destructor does not close it again.
        bool ok = ::fsync(fd_) == 0;
        ok = (::close(fd_) == 0) && ok;
        fd_ = -1;
        return ok;
    }
    bool RenameTo(const std::string& target) {
        // On success renamed_ keeps the destructor from unlinking.
        renamed_ = ::rename(path_.c_str(), target.c_str()) == 0;
        return renamed_;
    }

private:
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    std::string path_;
    int fd_ = -1;
    int openError_ = 0;
    bool renamed_ = false;
};

// Makes the rename durable: syncs the folder's entry list.
void SyncFolder(const std::string& folder) {
    // Open and fsync errors are ignored here: the rename has already succeeded by the time this
    // runs.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// One Sink lives on Run's stack per download. libcurl passes its address to OnWrite and
// OnProgress, which run on the download thread.
struct UpdateDownloader::Sink {
    UpdateDownloader* self = nullptr;
    CURL* easy = nullptr;
    PartFile* file = nullptr;
    EVP_MD_CTX* digest = nullptr;
    bool statusSeen = false;  // the final answer's status was looked at
    bool statusOk = false;
    bool httpError = false;
    bool writeError = false;
    std::string sizeError;  // why the body was refused for its size
    long status = 0;
    std::int64_t written = 0;
    curl_off_t announced = -1;  // the body's announced length, -1 when none
    std::int64_t maxBytes = 0;
    std::int64_t reserveBytes = 0;
    // Starting at 0 makes the first chunk check free space.
    std::int64_t nextSpaceCheck = 0;  // written bytes at which free space is looked at again
    std::string folder;

    // The folder's free space, or -1 when it cannot be told.
    std::int64_t FreeBytes() const {
        struct statvfs vfs {};
        if (::statvfs(folder.c_str(), &vfs) != 0) return -1;
        // f_bavail is the count of blocks available to unprivileged users; multiplied by the
        // fragment size it gives bytes.
        return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
    }

    // False (with sizeError) when `more` bytes would take the body past a
    // bound: the most an update may be, what the server announced, or the
    // room the folder has.
    bool Fits(std::int64_t more) {
        // The announced length is fetched once, at the first chunk. When none is known libcurl
        // gives -1, and written + more alone decides total.
        if (written == 0) curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        // What the whole body will be at least: what the server announced, or
        // what has come so far.
        const std::int64_t total = std::max<std::int64_t>(announced, written + more);
        // With maxBytes at 1 GiB and an announced 2 GiB, the first chunk is refused before any
        // byte is written.
        if (total > maxBytes) {
            sizeError = "the update is larger than " + std::to_string(maxBytes) + " bytes";
            return false;
        }
        if (written + more >= nextSpaceCheck) {
            const std::int64_t free = FreeBytes();
            // The check covers the bytes still to come. With 100 MiB free, total 80 MiB and
            // written 10 MiB, 100 - 70 = 30 MiB is below a 64 MiB reserve, so the body is refused.
            // An unreadable free space (-1) skips the check.
            if (free >= 0 && free - (total - written) < reserveBytes) {
                sizeError = "not enough free space in " + folder;
                return false;
            }
            // The next look comes after another 4 MiB, so statvfs runs about once per 4 MiB rather
            // than per chunk.
            nextSpaceCheck = written + more + (std::int64_t{4} << 20);
        }
        return true;
    }

    bool Cancelled() const { return self->shared_->cancelled; }

    // Returning fewer bytes than offered makes libcurl abort the transfer. Each refusal sets
    // httpError, sizeError or writeError first, or relies on the cancel flag, so Run can tell why.
    static size_t OnWrite(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<Sink*>(user);
        if (sink->Cancelled()) return 0;
        if (!sink->statusSeen) {
            sink->statusSeen = true;
            // The status is read once, on the first body chunk.
            curl_easy_getinfo(sink->easy, CURLINFO_RESPONSE_CODE, &sink->status);
            sink->statusOk = IsSuccessStatus(sink->status);
            sink->httpError = !sink->statusOk;
        }
        // An error page is never written: the transfer stops here.
        if (!sink->statusOk) return 0;
        const size_t bytes = size * count;
        if (!sink->Fits(static_cast<std::int64_t>(bytes))) return 0;
        sink->written += static_cast<std::int64_t>(bytes);
        // A chunk is hashed only after it is fully written, so the digest covers exactly the
        // file's bytes.
        if (!sink->file->Write(data, bytes) || EVP_DigestUpdate(sink->digest, data, bytes) != 1) {
            sink->writeError = true;
            return 0;
        }
        return bytes;
    }

    // A nonzero return aborts the transfer, which lets cancel act between chunks. Percent needs a
    // known length: 250 of 1000 gives 25, capped at 100. ReportPercent drops repeats.
    static int OnProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t) {
        auto* sink = static_cast<Sink*>(user);
        if (sink->Cancelled()) return 1;
        if (sink->statusOk && total > 0) {
            curl_off_t percent = std::min<curl_off_t>(100, now * 100 / total);
            sink->self->ReportPercent(static_cast<int>(percent));
        }
        return 0;
    }
};

std::string UpdateFileName(const std::string& url) {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::size_t scheme = path.find("://");
    if (scheme != std::string::npos) {
        path = path.substr(scheme + 3);
        std::size_t slash = path.find('/');
        path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    std::string segment = path.substr(path.find_last_of('/') + 1);
    std::string name;
    for (char c : segment) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        name.push_back(keep ? c : '_');
    }
    // If the name is all dots, find_first_not_of returns npos and erase clears it, which yields
    // the default name.
    name.erase(0, name.find_first_not_of('.'));
    if (name.size() > 100) name.resize(100);
    return name.empty() ? std::string("TVXUPDATE") : name;
}

bool IsSha256Hex(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// multi_ stays null if curl_multi_init fails; Run then reports TransferFailed.
UpdateDownloader::UpdateDownloader() {
    EnsureCurlGlobalInit();
    multi_ = curl_multi_init();
}

// Cancel joins the thread before the multi handle it polls is cleaned up.
UpdateDownloader::~UpdateDownloader() {
    Cancel();
    if (multi_) curl_multi_cleanup(multi_);
}

void UpdateDownloader::Start(UpdateDownload download, QObject* receiver, PercentFn onPercent,
                             FinishedFn onFinished) {
    // A second Start, or a Start after Cancel, does nothing, since the cancel flag is never reset.
    if (worker_.joinable() || shared_->cancelled) return;
    receiver_ = receiver;
    shared_->onPercent = std::move(onPercent);
    shared_->onFinished = std::move(onFinished);
    // The lambda captures this; the destructor joins the thread, so this stays valid while it
    // runs.
    worker_ = std::thread([this, download = std::move(download)] {
        result_ = Run(download);
        finished_ = true;
        // The queued call copies the shared block and the result, so it does not touch this
        // object, which may be gone when the call runs.
        std::shared_ptr<Shared> shared = shared_;
        UpdateResult result = result_;
        Post([shared, result] {
            // Both flags are checked on the receiver's thread, so a Cancel there before this runs
            // suppresses onFinished.
            if (shared->cancelled || shared->delivered) return;
            shared->delivered = true;
            if (shared->onFinished) shared->onFinished(result);
        });
    });
}

void UpdateDownloader::Cancel() {
    // delivered is set only after onFinished has run, so the file now belongs to its receiver and
    // is left in place.
    if (shared_->delivered) {
        // The result is out (and the file perhaps handed on): only wait.
        if (worker_.joinable()) worker_.join();
        return;
    }
    shared_->cancelled = true;
    // The wakeup interrupts the poll in PerformOnMulti so the cancel predicate is checked at once.
    if (multi_) curl_multi_wakeup(multi_);
    if (worker_.joinable()) {
        worker_.join();
        // Verified just before the flag was seen: the person still said no.
        if (result_.outcome == UpdateOutcome::Verified) ::unlink(result_.path.c_str());
        result_ = UpdateResult{};
    }
}

void UpdateDownloader::Post(std::function<void()> call) {
    // Without a receiver nothing is posted. The call runs later in the receiver's event loop,
    // never on the download thread.
    if (receiver_) QMetaObject::invokeMethod(receiver_, std::move(call), Qt::QueuedConnection);
}

void UpdateDownloader::ReportPercent(int percent) {
    // lastPercent_ is touched only on the download thread, so unchanged values are filtered
    // without locking.
    if (percent == lastPercent_) return;
    lastPercent_ = percent;
    std::shared_ptr<Shared> shared = shared_;
    Post([shared, percent] {
        if (!shared->cancelled && shared->onPercent) shared->onPercent(percent);
    });
}

// The digest is checked before any file is created. The outcome checks then run in a fixed order:
// cancel, HTTP status, write error, size, other curl errors. A 404 therefore reports HttpError
// even though the callback abort also leaves a curl error code.
UpdateResult UpdateDownloader::Run(const UpdateDownload& download) {
    UpdateResult result;
    const std::string expected = Lower(download.sha256);
    if (!IsSha256Hex(expected)) {
        result.outcome = UpdateOutcome::NoDigest;
        result.error = "no SHA-256 was published for the update";
        return result;
    }
    const std::string target = download.folder + "/" + download.fileName;
    PartFile part(target + ".part");
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<EVP_MD_CTX, DigestDeleter> digest(EVP_MD_CTX_new());
    if (part.fd() < 0) {
        result.outcome = UpdateOutcome::FileError;
        result.error = "cannot create " + part.path() + ": " + std::strerror(part.openError());
        return result;
    }
    if (!multi_ || !easy || !digest ||
        EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
        result.outcome = UpdateOutcome::TransferFailed;
        result.error = "cannot set up the transfer";
        return result;
    }

    Sink sink;
    sink.self = this;
    sink.easy = easy.get();
    sink.file = &part;
    sink.digest = digest.get();
    sink.maxBytes = download.maxBytes;
    sink.reserveBytes = download.reserveBytes;
    sink.folder = download.folder;

    CURL* e = easy.get();
    // Without NOSIGNAL, libcurl may use signals for name-lookup time-outs, which does not suit a
    // worker thread.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_URL, download.url.c_str());
    curl_easy_setopt(e, CURLOPT_USERAGENT, download.userAgent.c_str());
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, download.connectSeconds);
    // This lets libcurl refuse an announced oversize body itself, reported as
    // CURLE_FILESIZE_EXCEEDED below.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(download.maxBytes));
    // With the defaults, a transfer under 512 bytes per second for 60 seconds fails.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, download.lowSpeedBytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, download.lowSpeedSeconds);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Sink::OnWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &Sink::OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &sink);

    // Cancel wakes the poll at once; the step bounds how late the low-speed
    // check and the flag are looked at otherwise.
    const CURLcode code = PerformOnMulti(
        multi_, e, [&sink] { return sink.Cancelled(); }, 100);
    // When no body chunk arrived, OnWrite never read the status, so it is read here.
    if (!sink.statusSeen) curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &sink.status);
    result.status = sink.status;

    if (sink.Cancelled()) {
        result.outcome = UpdateOutcome::Cancelled;
        return result;
    }
    // The second clause catches a non-2xx answer with an empty body, where OnWrite never ran.
    if (sink.httpError || (code == CURLE_OK && !IsSuccessStatus(sink.status))) {
        result.outcome = UpdateOutcome::HttpError;
        result.error = "the server answered " + std::to_string(sink.status);
        return result;
    }
    if (sink.writeError) {
        result.outcome = UpdateOutcome::FileError;
        result.error = "cannot write " + part.path();
        return result;
    }
    // sizeError comes from Fits; CURLE_FILESIZE_EXCEEDED comes from libcurl's own maxBytes check.
    if (!sink.sizeError.empty() || code == CURLE_FILESIZE_EXCEEDED) {
        result.outcome = UpdateOutcome::TransferFailed;
        result.error = sink.sizeError.empty() ? curl_easy_strerror(code) : sink.sizeError;
        return result;
    }
    if (code != CURLE_OK) {
        result.outcome = UpdateOutcome::TransferFailed;
        result.error = curl_easy_strerror(code);
        return result;
    }
    if (!part.SyncAndClose()) {
        result.outcome = UpdateOutcome::FileError;
        result.error = "cannot save " + part.path();
        return result;
    }
    // An empty body is no installer, whatever digest was published for it.
    if (sink.written == 0) {
        result.outcome = UpdateOutcome::DigestMismatch;
        result.error = "the server sent an empty file";
        return result;
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The computed digest is compared as hex text with the lowercased expected digest.
    if (EVP_DigestFinal_ex(digest.get(), bytes, &size) != 1 || HexLower(bytes, size) != expected) {
        result.outcome = UpdateOutcome::DigestMismatch;
        result.error = "the file does not match its published SHA-256";
        return result;
    }
    // Cancel is checked again just before the rename so a cancelled download never appears under
    // its final name.
    if (sink.Cancelled()) {
        result.outcome = UpdateOutcome::Cancelled;
        return result;
    }
    if (!part.RenameTo(target)) {
        result.outcome = UpdateOutcome::FileError;
        result.error = "cannot rename " + part.path() + ": " + std::strerror(errno);
        return result;
    }
    SyncFolder(download.folder);
    // A cancel seen after the rename removes the renamed file as well.
    if (sink.Cancelled()) {
        ::unlink(target.c_str());
        result.outcome = UpdateOutcome::Cancelled;
        return result;
    }
    result.outcome = UpdateOutcome::Verified;
    result.path = target;
    return result;
}

}  // namespace tvx
