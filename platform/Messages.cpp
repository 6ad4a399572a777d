#include "platform/Messages.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace tvx {
namespace {

// One pending synchronous send. Lives on the sender's stack.
struct PendingSend {
    std::weak_ptr<MessageTarget::Impl> target;
    unsigned msg;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
};

// Per-owner-thread inbox of synchronous sends. The mutex guards `queue`;
// `wake` is signalled whenever a send is queued (for WaitUntil) and `doneCv`
// whenever one completes (for the blocked senders).
struct Inbox {
    std::mutex mutex;
    std::deque<PendingSend*> queue;
    std::condition_variable wake;
    std::condition_variable doneCv;
    QPointer<QObject> pump;  // lives on the owner thread; drains from the event loop
};

std::mutex gInboxesMutex;
std::unordered_map<QThread*, std::shared_ptr<Inbox>> gInboxes;

std::shared_ptr<Inbox> InboxFor(QThread* thread) {
    std::lock_guard lock(gInboxesMutex);
    auto& slot = gInboxes[thread];
    if (!slot) slot = std::make_shared<Inbox>();
    return slot;
}

}  // namespace

struct MessageTarget::Impl {
    MessageTarget* owner;
    QThread* thread;
    std::shared_ptr<Inbox> inbox;
    std::unique_ptr<QObject> receiver;  // queued posts are bound to it
};

namespace {

int Drain(Inbox& inbox) {
    int handled = 0;
    for (;;) {
        PendingSend* send = nullptr;
        {
            std::lock_guard lock(inbox.mutex);
            if (inbox.queue.empty()) break;
            send = inbox.queue.front();
            inbox.queue.pop_front();
        }
        LRESULT result = 0;
        if (auto impl = send->target.lock()) {
            if (impl->owner)
                result = impl->owner->HandleMessage(send->msg, send->wParam, send->lParam);
        }
        {
            std::lock_guard lock(inbox.mutex);
            send->result = result;
            send->done = true;
        }
        inbox.doneCv.notify_all();
        ++handled;
    }
    return handled;
}

}  // namespace

MessageTarget::MessageTarget() : impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    impl_->thread = QThread::currentThread();
    impl_->inbox = InboxFor(impl_->thread);
    impl_->receiver = std::make_unique<QObject>();
    std::lock_guard lock(impl_->inbox->mutex);
    if (!impl_->inbox->pump) {
        // On the application thread the pump is owned by the application
        // object; a worker thread's pump goes with that thread.
        auto* app = QCoreApplication::instance();
        auto* pump = new QObject(app && app->thread() == impl_->thread ? app : nullptr);
        if (!pump->parent()) {
            QObject::connect(impl_->thread, &QThread::finished, pump, &QObject::deleteLater);
        }
        impl_->inbox->pump = pump;
    }
}

MessageTarget::~MessageTarget() {
    // Anything still queued for this target completes with 0 when drained:
    // the weak pointer in each pending send expires with impl_.
    impl_->owner = nullptr;
    impl_->receiver.reset();
    auto inbox = impl_->inbox;
    impl_.reset();
    Drain(*inbox);
}

bool MessageTarget::IsOwnerThread() const {
    return QThread::currentThread() == impl_->thread;
}

LRESULT SendMessage(MessageTarget* target, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (!target) return 0;
    if (target->IsOwnerThread()) return target->HandleMessage(msg, wParam, lParam);

    auto inbox = target->impl_->inbox;
    PendingSend send{target->impl_, msg, wParam, lParam};
    QPointer<QObject> pump;
    {
        std::lock_guard lock(inbox->mutex);
        inbox->queue.push_back(&send);
        pump = inbox->pump;
    }
    inbox->wake.notify_all();
    if (pump) {
        QMetaObject::invokeMethod(
            pump.data(), [inbox] { Drain(*inbox); }, Qt::QueuedConnection);
    }
    std::unique_lock lock(inbox->mutex);
    inbox->doneCv.wait(lock, [&] { return send.done; });
    return send.result;
}

void PostMessage(MessageTarget* target, unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (!target) return;
    std::weak_ptr<MessageTarget::Impl> weak = target->impl_;
    QMetaObject::invokeMethod(
        target->impl_->receiver.get(),
        [weak, msg, wParam, lParam] {
            if (auto impl = weak.lock()) {
                if (impl->owner) impl->owner->HandleMessage(msg, wParam, lParam);
            }
        },
        Qt::QueuedConnection);
}

int DispatchPendingSends() {
    return Drain(*InboxFor(QThread::currentThread()));
}

bool WaitUntil(const std::function<bool()>& condition, int stepMs, int maxSteps) {
    auto inbox = InboxFor(QThread::currentThread());
    for (int step = 0;; ++step) {
        Drain(*inbox);
        if (condition()) return true;
        if (step >= maxSteps) return false;
        // Sleep one step, waking early to serve a send that arrives meanwhile.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(stepMs);
        for (;;) {
            {
                std::unique_lock lock(inbox->mutex);
                inbox->wake.wait_until(lock, deadline, [&] { return !inbox->queue.empty(); });
            }
            Drain(*inbox);
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
    }
}

}  // namespace tvx
