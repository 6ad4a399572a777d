/*
 * Tests a message layer modelled on SendMessage and PostMessage. A send on the owner thread calls
 * the target's handler directly; a send from another thread blocks until the owner thread serves
 * it, either inside WaitUntil or in the Qt event loop. Posts are queued and delivered only by the
 * event loop, never inside WaitUntil. Destroying a target completes the sends still queued for it
 * and drops its posts. Recorder checks that each handler runs on the owner thread and returns
 * twice the lParam, so a sender can check the result it gets back.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Messages.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Records every message with the thread it ran on.
class Recorder : public MessageTarget {
public:
    // Records lParam under the wParam and returns l * 2, so a sender of i expects i * 2.
    LRESULT HandleMessage(unsigned msg, WPARAM w, LPARAM l) override {
        EXPECT_TRUE(IsOwnerThread());
        std::lock_guard lock(mutex);
        received[static_cast<int>(w)].push_back(l);
        lastMsg = msg;
        return l * 2;
    }
    std::mutex mutex;
    std::map<int, std::vector<LPARAM>> received;
    unsigned lastMsg = 0;
};

TEST(Messages, SendOnOwnerThreadIsDirectCall) {
    Recorder target;
    // Sending 21 on the owner thread returns 42 at once; a null target returns 0.
    EXPECT_EQ(SendMessage(&target, WM_ENGINE_NOTIFY, 0, 21), 42);
    EXPECT_EQ(target.lastMsg, WM_ENGINE_NOTIFY);
    EXPECT_EQ(SendMessage(nullptr, WM_ENGINE_NOTIFY, 0, 1), 0);
}

TEST(Messages, ManySendersWhileUiThreadWaitsAreDeliveredInOrderWithoutDeadlock) {
    Recorder target;
    constexpr int kThreads = 6;
    constexpr int kPerThread = 3000;
    std::atomic<int> finished{0};
    std::atomic<bool> resultsOk{true};
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // Each sender uses its index as wParam and the loop counter as lParam, so the
                // order of each sender's messages can be checked later.
                if (SendMessage(&target, WM_SERVICE_RESULT, t, i) != i * 2) resultsOk = false;
            }
            ++finished;
        });
    }
    // The UI thread sits in the stop-and-wait loop the whole time.
    EXPECT_TRUE(WaitUntil([&] { return finished == kThreads; }, 10, 100000));
    for (auto& s : senders) s.join();
    EXPECT_TRUE(resultsOk);
    for (int t = 0; t < kThreads; ++t) {
        const auto& got = target.received[t];
        ASSERT_EQ(got.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) ASSERT_EQ(got[i], i) << "sender " << t;
    }
}

TEST(Messages, SendsAreServedByTheEventLoopToo) {
    Recorder target;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        SendMessage(&target, WM_MESSAGING_EVENT, 1, 5);
        done = true;
    });
    // Here the owner thread waits in test::WaitFor, so the send is served by the event loop
    // instead.
    EXPECT_TRUE(test::WaitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(target.received[1], std::vector<LPARAM>{5});
}

TEST(Messages, PostIsQueuedAndNotDeliveredInsideWaitUntil) {
    Recorder target;
    PostMessage(&target, WM_FRAME_STOP, 7, 1);
    EXPECT_TRUE(target.received.empty());
    // A WaitUntil whose predicate never comes true still leaves the post undelivered; only the
    // event loop run by WaitFor below delivers it.
    WaitUntil([] { return false; }, 1, 3);
    EXPECT_TRUE(target.received.empty());
    EXPECT_TRUE(test::WaitFor([&] { return !target.received[7].empty(); }));
}

TEST(Messages, DestroyingTargetReleasesBlockedSendersAndDropsPosts) {
    auto target = std::make_unique<Recorder>();
    PostMessage(target.get(), WM_FRAME_STOP, 0, 0);
    std::atomic<LRESULT> result{-1};
    // The worker sends 9, so it gets 18 if the send was handled before the target went away, or 0
    // if the destruction completed it.
    std::thread worker([&, t = target.get()] { result = SendMessage(t, WM_ENGINE_NOTIFY, 0, 9); });
    // Give the worker time to queue its send, without handling it.
    while (true) {
        std::this_thread::yield();
        if (result != -1) break;
        static int spins = 0;
        if (++spins > 200000) break;
    }
    target.reset();  // completes the queued send with 0
    worker.join();
    EXPECT_TRUE(result == 0 || result == 18);
    // Runs the event loop so the dropped post would be handled now, after the target is gone.
    QCoreApplication::processEvents();  // the dropped post must not touch freed memory
}

}  // namespace
}  // namespace tvx
