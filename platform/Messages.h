// Window-message layer: numbered messages delivered to a target object on the
// thread that owns it (the UI thread), synchronously or queued.
//
// Threading contract
//  - A MessageTarget belongs to the thread that constructed it (its "owner
//    thread", which must run a Qt event loop). HandleMessage is only ever
//    called on that thread.
//  - SendMessage may be called from any thread. On the owner thread it is a
//    direct call. From another thread the caller blocks until the owner thread
//    has run the handler and gets its result; the owner thread handles such
//    sends from its event loop and from inside WaitUntil.
//  - PostMessage may be called from any thread; it queues the message and
//    returns at once. Posted messages are delivered by the event loop only,
//    never from inside WaitUntil.
//  - Destroying a target (on its owner thread) completes every send still
//    waiting for it with result 0 and drops its queued posts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tvx {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

constexpr unsigned WM_USER = 0x0400;

// Numbers shared by the engine, the service client, messaging, the frame,
// the view and the dialogs.
enum : unsigned {
    WM_ENGINE_NOTIFY = WM_USER + 1,        // 1025 engine -> frame
    WM_BUTTON_CLICK = WM_USER + 12,        // 1036 image button -> view
    WM_FRAME_PLAY = WM_USER + 13,          // 1037 view -> frame, lParam: wide address
    WM_SIGNIN_RESULT = WM_USER + 14,       // 1038
    WM_REGISTER_RESULT = WM_USER + 15,     // 1039
    WM_FRAME_STOP = WM_USER + 16,          // 1040 lParam 1 drops the pending play
    WM_FRAME_IGNORED_1042 = WM_USER + 18,  // 1042 accepted and ignored
    WM_FRAME_IGNORED_1043 = WM_USER + 19,  // 1043 accepted and ignored
    WM_BUTTON_HOVER = WM_USER + 20,        // 1044
    WM_BUTTON_PRESS = WM_USER + 21,        // 1045
    WM_FRAME_PAUSE = WM_USER + 22,         // 1046
    WM_FRAME_SEEK = WM_USER + 24,          // 1048 lParam: float* fraction
    WM_DECRYPT_RESULT = WM_USER + 25,      // 1049
    WM_DOWNLOAD_STARTED = WM_USER + 27,    // 1051
    WM_DOWNLOAD_FINISHED = WM_USER + 29,   // 1053
    WM_SIGN_OUT = WM_USER + 30,            // 1054
    WM_ADD_STREAM = WM_USER + 31,          // 1055
    WM_UPDATE_STREAM = WM_USER + 32,       // 1056
    WM_PREFERENCES_RESULT = WM_USER + 33,  // 1057
    WM_OPEN_LINK = WM_USER + 34,           // 1058
    WM_RATE_RESULT = WM_USER + 35,         // 1059
    WM_THEME_RESULT = WM_USER + 36,        // 1060
    WM_MESSAGING_EVENT = WM_USER + 37,     // 1061
    WM_REPORT_RESULT = WM_USER + 61,       // 1085
    WM_SERVICE_RESULT = WM_USER + 10,      // 1034 service worker -> view
};

// A pointer carried in an LPARAM: the sender keeps the pointee alive until
// the handler is done with it (a synchronous send), and the handler reads it
// back with the same type.
template <class T>
LPARAM PointerParam(const T* pointer) {
    return reinterpret_cast<LPARAM>(pointer);
}
template <class T>
const T* ParamPointer(LPARAM lParam) {
    return reinterpret_cast<const T*>(lParam);
}

class MessageTarget {
public:
    MessageTarget();
    virtual ~MessageTarget();
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Runs on the owner thread only.
    virtual LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) = 0;

    // True when the calling thread is this target's owner thread.
    bool IsOwnerThread() const;

    struct Impl;

private:
    friend LRESULT SendMessage(MessageTarget*, unsigned, WPARAM, LPARAM);
    friend void PostMessage(MessageTarget*, unsigned, WPARAM, LPARAM);
    std::shared_ptr<Impl> impl_;
};

// Synchronous delivery; see the threading contract above. A null target
// returns 0.
LRESULT SendMessage(MessageTarget* target, unsigned msg, WPARAM wParam, LPARAM lParam);

// Queued delivery on the target's owner thread; never blocks.
void PostMessage(MessageTarget* target, unsigned msg, WPARAM wParam, LPARAM lParam);

// UI-thread wait: checks `condition` every `stepMs` milliseconds, at most
// `maxSteps` times, and meanwhile handles the synchronous sends that other
// threads make to targets owned by the calling thread (so a worker blocked in
// SendMessage never deadlocks against this wait). Returns true as soon as the
// condition holds, false when the steps ran out.
bool WaitUntil(const std::function<bool()>& condition, int stepMs, int maxSteps);

// Handles the synchronous sends waiting for the calling thread's targets.
// Returns how many were handled.
int DispatchPendingSends();

}  // namespace tvx
