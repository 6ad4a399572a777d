// A VideoEngine with a recording frame and a recording view, for the engine
// tests. Test thread (the QApplication thread) only, except where the view's
// methods are called by engine threads (they lock).
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/EngineView.h"
#include "engine/Presenter.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"

namespace tvx::test {

using Event = std::pair<int, int>;  // (wParam, lParam) of WM_ENGINE_NOTIFY

// The engine's notices by name.
inline constexpr Event kIdleEvent{kNoticeState, kEngineIdle};
// Each notice is a (wParam, lParam) pair: state notices carry the engine state as lParam, failure
// notices carry a failure code under kNoticeFailed.
inline constexpr Event kConnectingEvent{kNoticeState, kEngineConnecting};
inline constexpr Event kOpeningEvent{kNoticeState, kEngineOpening};
inline constexpr Event kPlayingEvent{kNoticeState, kEnginePlaying};
inline constexpr Event kOfflineEvent{kNoticeFailed, kFailureOffline};
inline constexpr Event kTimedOutEvent{kNoticeFailed, kFailureTimeout};

// The frame: records every engine notification in arrival order.
class RecordingFrame : public MessageTarget {
public:
    // Only WM_ENGINE_NOTIFY is recorded; every message, recorded or not, returns 0.
    LRESULT HandleMessage(unsigned msg, WPARAM w, LPARAM l) override {
        if (msg == WM_ENGINE_NOTIFY) {
            events.emplace_back(static_cast<int>(w), static_cast<int>(l));
            // The event is appended before the hook runs, so a hook that counts events already
            // sees this one; the hook runs on whichever thread delivers the message.
            if (onNotify) onNotify(static_cast<int>(w), static_cast<int>(l));
        }
        return 0;
    }
    // Events without the buffering percentages (kNoticeBuffering, n).
    std::vector<Event> StateEvents() const {
        // Arrival order is kept; buffering percentages are dropped because how many arrive depends
        // on timing, so state sequences can be compared exactly.
        std::vector<Event> out;
        for (const Event& e : events)
            if (e.first != kNoticeBuffering) out.push_back(e);
        return out;
    }
    // Counts exact pair matches: with events (0,1), (0,4), (0,4), Count({0,4}) gives 2 and
    // Count({0,0}) gives 0.
    int Count(Event e) const {
        int n = 0;
        for (const Event& x : events) n += x == e;
        return n;
    }
    std::vector<Event> events;
    std::function<void(int, int)> onNotify;
};

// The view: settings for the engine, counters of what the engine asked for.
class RecordingView : public EngineView, public Presenter {
public:
    // The record directory starts as the harness's temporary folder and can be replaced later with
    // SetRecordDirectory.
    explicit RecordingView(std::string recordDir) : dir_(std::move(recordDir)) {}

    // ---- Settings (test thread) ----
    void SetRecordFormat(const std::string& f) {
        // Strings are set under the mutex because engine threads read them through RecordDirectory
        // and RecordFormat.
        Locked([&] { format_ = f; });
    }
    void SetRecordDirectory(const std::string& d) {
        Locked([&] { dir_ = d; });
    }
    // These two are atomics, so no lock is taken.
    void SetDisableVideo(bool on) { videoDisabled_ = on; }
    void SetHardware(bool on) { hardware_ = on; }

    // ---- EngineView ----
    void StartStatus(int activity, const QString& text) override {
        Locked([&] { statuses_.push_back({activity, text}); });
    }
    void StopStatus(int) override {}
    void ShowSeekBar(bool) override {}
    // durationSeconds starts at -1, so a test can tell "never reported" apart from a reported 0.
    void SetDurationInfo(int seconds, bool seekable) override {
        durationSeconds = seconds;
        seekable_ = seekable;
    }
    void SetFirstPicturePending() override { SetFirstPicturePendingMark(); }
    void SetRepaintNeeded() override { repaints++; }
    void OnPlaybackStopped() override {
        playbackStopped++;
        if (playbackStoppedProbe_) playbackStoppedProbe_();
    }
    // Runs inside OnPlaybackStopped (on whichever thread calls it).
    void SetPlaybackStoppedProbe(std::function<void()> probe) {
        playbackStoppedProbe_ = std::move(probe);
    }
    void ReportPlaybackState(const std::string& s) override {
        Locked([&] { reports_.push_back(s); });
    }
    void LayoutForAudio() override { audioLayouts++; }
    // The engine's mark overwrites the requested setting, so HardwareRequested afterwards returns
    // what the engine set, and hardwareMarkSet counts how often it did.
    void SetHardwareOptionMark(bool on) override {
        hardware_ = on;
        hardwareMarkSet++;
    }
    bool IsRecordingMarked() const override { return recordingMark; }
    // Clearing also counts, so a test can check the engine cleared the mark exactly once.
    void ClearRecordingMark() override {
        recordingMark = false;
        recordingMarkCleared++;
    }
    // Locked read, because SetRecordingBaseName may run on another thread.
    std::string RecordingBaseName() const override {
        std::lock_guard lock(mutex_);
        return baseName_;
    }
    void SetRecordingBaseName(const std::string& name) override {
        Locked([&] {
            baseName_ = name;
            baseNames_.push_back(name);
        });
    }
    std::string RecordDirectory() const override {
        std::lock_guard lock(mutex_);
        return dir_;
    }
    std::string RecordFormat() const override {
        std::lock_guard lock(mutex_);
        return format_;
    }
    bool VideoDisabled() const override { return videoDisabled_; }
    bool HardwareRequested() const override { return hardware_; }
    void RefreshRecordingsList() { refreshes++; }
    void OnRecordingUnavailable(const QString& text) override {
        Locked([&] { unavailable_.push_back(text); });
    }
    std::vector<QString> RecordingUnavailableTexts() const {
        std::lock_guard lock(mutex_);
        return unavailable_;
    }

    // ---- Presenter ----
    // Also notes, for every picture handed over, whether the paint-itself
    // mark was on when it arrived (before the hand-over clears it).
    PixelRect PictureTarget(int w, int h) override {
        // The mark is read before taking the lock; the returned rectangle halves each dimension,
        // e.g. 1920x1080 gives {0, 0, 960, 540}.
        const bool mark = PaintsItself();
        Locked([&] { marksAtHandOver_.push_back(mark); });
        return {0, 0, w / 2, h / 2};
    }
    void DrawPicture(const PresentedPicture&) override { drawn++; }

    std::vector<std::pair<int, QString>> Statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    std::vector<std::string> Reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::vector<std::string> BaseNames() const {
        std::lock_guard lock(mutex_);
        return baseNames_;
    }
    std::vector<bool> MarksAtHandOver() const {
        std::lock_guard lock(mutex_);
        return marksAtHandOver_;
    }

    // Counters are atomic because engine threads bump them while the test thread reads them.
    std::atomic<int> repaints{0}, playbackStopped{0}, audioLayouts{0}, hardwareMarkSet{0},
        recordingMarkCleared{0}, refreshes{0}, drawn{0}, durationSeconds{-1};
    std::atomic<bool> recordingMark{false}, seekable_{false};

private:
    // Holds mutex_ for the whole call of f; std::mutex is not recursive, so f must not call a
    // getter that locks it again.
    template <class F>
    void Locked(F f) {
        std::lock_guard lock(mutex_);
        f();
    }
    mutable std::mutex mutex_;
    std::string dir_;
    std::string format_ = ".mp4";
    // The default name contains colons; RecordPath turns them into underscores.
    std::string baseName_ = "run_2026_12_13_10:00:00";
    std::atomic<bool> videoDisabled_{false};
    std::atomic<bool> hardware_{false};
    std::vector<std::pair<int, QString>> statuses_;
    std::vector<std::string> reports_;
    std::vector<std::string> baseNames_;
    std::vector<bool> marksAtHandOver_;
    std::vector<QString> unavailable_;
    std::function<void()> playbackStoppedProbe_;
};

// Frame + view + engine, torn down engine first.
struct EngineHarness {
    // Members are built in declaration order (records, frame, view, engine) and destroyed in
    // reverse, so the engine goes first; the view serves as both EngineView and Presenter.
    EngineHarness() : view(records.path()), engine(&frame, &view, &view) {
        // SDL's disk driver writes the sound here instead of a file in the
        // working folder.
        setenv("SDL_AUDIODRIVER", "disk", 0);
        // An overwrite flag of 0 keeps any value already in the environment.
        setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    }
    // True once the event has arrived at least count times; false if the timeout passes first.
    bool WaitEvent(Event e, std::chrono::milliseconds timeout = std::chrono::seconds(30),
                   int count = 1) {
        return WaitFor([&] { return frame.Count(e) >= count; }, timeout);
    }
    bool WaitState(int state, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitFor([&] { return engine.State() == state; }, timeout);
    }
    bool WaitPictures(std::int64_t n,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
        return WaitFor([&] { return view.PictureCount() >= n; }, timeout);
    }
    // Stops the engine and measures how long Stop took.
    std::chrono::milliseconds TimedStop() {
        // A steady clock, so wall-clock changes during Stop do not distort the measurement.
        const auto t0 = std::chrono::steady_clock::now();
        engine.Stop();
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - t0);
    }
    std::string RecordPath(const std::string& extension) const {
        // Builds the expected recording file name, e.g. base name "a:b" with ".mp4" gives
        // <records>/a_b.mp4.
        std::string name = view.RecordingBaseName();
        for (char& c : name)
            if (c == ':') c = '_';
        return records.path() + "/" + name + extension;
    }

    // Declared first so the folder outlives everything that may write to it.
    TempDir records;
    RecordingFrame frame;
    RecordingView view;
    VideoEngine engine;
};

}  // namespace tvx::test
