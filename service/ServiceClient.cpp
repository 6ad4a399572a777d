/*
 * Runs every web service transfer on one worker thread. Callers append to the request or thumbnail
 * deque under mutex_ and notify wake_. Run copies the head item, performs it with the lock
 * released, and removes it afterwards. Answers go from the worker through Relay, a UI-thread
 * target, to the view by synchronous send. running_ is the stop flag read by the worker, the relay
 * and every delivery, and done_ tells the destructor that the worker has finished.
 */
#include "service/ServiceClient.h"

#include <cstring>

#include "platform/json/JsonText.h"
#include "service/HttpTransfer.h"
#include "service/ImageCodec.h"
#include "service/LinkResolution.h"

namespace tvx {

// Receives the worker's sends on the UI thread and passes them to the view
// unless the client is being destroyed.
class ServiceClient::Relay : public MessageTarget {
public:
    explicit Relay(ServiceClient& client) : client_(client) {}
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override {
        // Once shutdown has begun, the message is answered 0 and never reaches the window.
        if (!client_.running_) return 0;
        return SendMessage(client_.window_, msg, wParam, lParam);
    }

private:
    ServiceClient& client_;
};

ServiceClient::ServiceClient(MessageTarget* window, std::string serviceUrl)
    : serviceUrl_(std::move(serviceUrl)),
      window_(window),
      relay_(std::make_unique<Relay>(*this)),
      transfer_(std::make_unique<HttpTransfer>()) {
    // The worker is started in the body, after relay_ and transfer_ exist, because Run uses both.
    worker_ = std::thread([this] { Run(); });
}

ServiceClient::~ServiceClient() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // This is set under mutex_ so that a worker between checking its wait predicate and going
        // to sleep cannot miss the notify below.
        running_ = false;
    }
    wake_.notify_all();
    transfer_->Cancel();
    // Keep handling the worker's sends while waiting, so a delivery already
    // on its way cannot block the worker (the relay drops it).
    while (!WaitUntil([this] { return done_.load(); }, 50, 17)) {
    }
    // Run sets done_ as its last step, so this join does not wait on a transfer.
    worker_.join();
    // The relay is destroyed only after the worker has ended, because SendToView sends to it.
    relay_.reset();
}

void ServiceClient::Enqueue(int kind, std::string text, int serial) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(Request{kind, std::move(text), nullptr, serial});
    }
    wake_.notify_one();
}

void ServiceClient::SetThumbnailStore(ThumbnailStore* store) {
    std::lock_guard<std::mutex> lock(storeMutex_);
    store_ = store;
}

void ServiceClient::EnqueueThumbnail(const std::string& code) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The full URL is fixed at queue time. Together with the code, it identifies the entry
        // that PerformThumbnail later removes.
        thumbnails_.push_back(Thumbnail{serviceUrl_ + kThumbnailPath, code});
    }
    wake_.notify_one();
}

bool ServiceClient::UploadSnapshot(const std::string& code, int width, int height,
                                   const std::uint8_t* pixels, int stride) {
    // Each source row must hold width * 4 bytes, so width 640 needs a stride of at least 2560.
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4) return false;
    // The product is computed in 64 bits, so a size like 50000 x 50000 (2.5e9, past the int range)
    // is still compared correctly.
    if (static_cast<std::int64_t>(width) * height > kMaxSnapshotPixels) return false;
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->code = code;
    snapshot->width = width;
    snapshot->height = height;
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    snapshot->pixels.resize(rowBytes * height);
    // Copies the rows packed: with width 640 and stride 2600, 2560 bytes of each row are taken and
    // the 40 padding bytes are skipped.
    for (int y = 0; y < height; ++y)
        std::memcpy(snapshot->pixels.data() + rowBytes * y,
                    pixels + static_cast<std::size_t>(stride) * y, rowBytes);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(
            Request{kUploadSnapshot, serviceUrl_ + kSnapshotPath, std::move(snapshot)});
    }
    wake_.notify_one();
    return true;
}

void ServiceClient::SetUserAgent(std::string userAgent) {
    std::lock_guard<std::mutex> lock(mutex_);
    userAgent_ = std::move(userAgent);
}

std::string ServiceClient::UserAgent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return userAgent_;
}

void ServiceClient::PauseTransfers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = true;
    }
    wake_.notify_one();  // an idle worker lets go of its handle now
}

void ServiceClient::ResumeTransfers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = false;
    }
    wake_.notify_one();
}

std::size_t ServiceClient::PendingRequests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

std::size_t ServiceClient::PendingThumbnails() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thumbnails_.size();
}

// Sleeps for `delay` unless running_ turns false. Other notifies, such as one from Enqueue,
// re-check the predicate and go back to sleep. Returns whether the client is still running.
bool ServiceClient::WaitWhileRunning(std::chrono::milliseconds delay) {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, delay, [this] { return !running_; });
    return running_;
}

void ServiceClient::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (running_) {
        if (paused_) {
            // Let go of the handle between transfers while the installer
            // download runs.
            lock.unlock();
            // The handle is released outside the lock so that callers of Enqueue are not held up
            // meanwhile.
            transfer_->Release();
            lock.lock();
            wake_.wait(lock, [this] { return !running_ || !paused_; });
            continue;
        }
        if (!requests_.empty()) {
            Request request = requests_.front();  // stays queued until done
            // A search makes the waiting thumbnail downloads for the old list pointless, so they
            // are dropped before it runs.
            if (request.kind == kSearchStreams) thumbnails_.clear();
            lock.unlock();
            PerformRequest(request);
        } else if (!thumbnails_.empty()) {
            Thumbnail thumbnail = thumbnails_.front();
            lock.unlock();
            PerformThumbnail(thumbnail);
        } else {
            // paused_ is part of the predicate so that a pause wakes an idle worker to release its
            // handle.
            wake_.wait(lock, [this] {
                return !running_ || paused_ || !requests_.empty() || !thumbnails_.empty();
            });
            continue;
        }
        // Leaves a 10 ms gap between transfers, cut short only by shutdown.
        WaitWhileRunning(std::chrono::milliseconds(10));
        lock.lock();
    }
    lock.unlock();
    transfer_->Release();
    // Set last, after Release, so the destructor's wait loop ends only once the worker no longer
    // uses transfer_.
    done_ = true;
}

void ServiceClient::PerformRequest(const Request& request) {
    HttpRequest http;
    http.userAgent = UserAgent();
    if (request.kind == kUploadSnapshot) {
        std::optional<std::string> body =
            request.snapshot ? SnapshotUploadBody(*request.snapshot) : std::nullopt;
        if (!body) {
            // A frame that cannot be encoded is dropped, like a failed upload.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.pop_front();
            return;
        }
        http.url = request.text;
        http.postBody = std::move(*body);
    } else if (request.kind == kDecrypterLink) {
        DecrypterLink link = DecrypterLink::Parse(request.text);
        http.url = link.StageOneUrl();
        http.postBody = link.StageOneBody();
        http.headerLines = link.headerLines;
    } else {
        http.url = request.text;
    }

    HttpResult result = transfer_->Perform(http);
    // On shutdown the request is left queued and nothing is delivered.
    if (!running_) return;
    if (!result.ok) {
        ++failedTransfers_;
        // A retried kind is not removed, so Run picks it up again and everything queued behind it
        // keeps waiting.
        if (IsRetriedKind(request.kind)) {
            // Stays at the head; try again after a pause so an unreachable
            // host is not hammered.
            WaitWhileRunning(kRetryDelay);
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.pop_front();
        }
        Deliver(request.kind, "time_out", request.serial);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.pop_front();
    }
    // A decrypter link needs a second transfer built from the first answer. An empty stage one
    // body ends the request with no answer at all.
    if (request.kind == kDecrypterLink) {
        if (!result.body.empty()) RunDecrypter(request, result.body, result.headers);
        return;
    }
    Deliver(request.kind, result.body, request.serial);
}

void ServiceClient::RunDecrypter(const Request& request, const std::string& stageOneBody,
                                 const std::string& stageOneHeaders) {
    HttpRequest http;
    http.userAgent = UserAgent();
    http.url = serviceUrl_ + kDecrypterPath;
    // Stage two posts the stage one body and headers, together with the original link text, to the
    // service host.
    http.postBody = DecrypterStageTwoBody(stageOneBody, request.text, stageOneHeaders);
    HttpResult result = transfer_->Perform(http);
    if (!running_) return;
    if (!result.ok) ++failedTransfers_;
    // The request was already removed, so a failed stage two is answered "time_out" once and is
    // not retried.
    Deliver(kDecrypterLink, result.ok ? result.body : std::string("time_out"), request.serial);
}

void ServiceClient::PerformThumbnail(const Thumbnail& thumbnail) {
    HttpRequest http;
    http.userAgent = UserAgent();
    http.url = thumbnail.url;
    http.postBody = "code=" + PercentEncode(thumbnail.code);
    HttpResult result = transfer_->Perform(http);
    if (!result.ok) ++failedTransfers_;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The entry is removed only if the head is still this one: a search may have cleared or
        // refilled the deque while the transfer ran.
        if (!thumbnails_.empty() && thumbnails_.front().code == thumbnail.code &&
            thumbnails_.front().url == thumbnail.url)
            thumbnails_.pop_front();
    }
    if (!running_ || !result.ok) return;
    std::optional<QImage> image = DecodeThumbnail(result.body);
    if (!image) return;
    // The lock is held while storing, so SetThumbnailStore, which takes the same lock, cannot swap
    // the store during the call.
    std::lock_guard<std::mutex> lock(storeMutex_);
    if (store_) store_->StoreThumbnail(thumbnail.code, *image);
}

void ServiceClient::Deliver(int kind, const std::string& body, int serial) {
    if (body == "time_out") {
        SendToView(body, serial);
        return;
    }
    std::optional<Json::Value> answer = ParseJsonText(body);
    if (!answer || !answer->isObject()) return;
    (*answer)["DataType"] = kind;
    SendToView(ToCompactJson(*answer), serial);
}

void ServiceClient::SendToView(const std::string& text, int serial) {
    if (!running_) return;
    // The pointer stays valid because the send is synchronous and `text` outlives it.
    SendMessage(relay_.get(), WM_SERVICE_RESULT, static_cast<WPARAM>(serial),
                PointerParam(text.c_str()));
}

}  // namespace tvx
