// tarvox-soak: drives the Tarvox engine and the plain window for the soak
// runs of bench/soak.sh. Two ways:
//
//   tarvox-soak [--record-dir DIR] [--status-ms N] URL
//       Plays URL until SIGINT/SIGTERM. With --record-dir, recording is
//       switched on each time the engine reports Playing (also after every
//       reconnection, which ends the dropped run's recording).
//   tarvox-soak --cycles N [--pictures K] FILE
//       Opens and stops FILE N times (every fifth stop right after the start,
//       the others after K presented pictures) and exits; meant for a build
//       with AddressSanitizer, whose leak check runs at the exit.
//
// Prints one line per event on stdout, each flushed at once, for the script
// to wait on:
//   state S              engine state notice (1 connecting, 2 opening,
//                        4 playing, 0 idle)
//   playing N            the N-th time the engine reported Playing
//   recording PATH       recording switched on, into PATH
//   reconnecting N       the engine is reconnecting (attempt N)
//   failed F             the source failed (F: 1 offline, 6 time-out)
//   stream WxH video V audio A   what the decoders opened
//   audio-only           the run plays sound only (no video stream)
//   pictures N           presented pictures so far (every --status-ms)
//   heap K               kB of the C heap in use (all malloc arenas, mapped
//                        blocks included), with every pictures line
//   threads N fds M      (cycles) before the first cycle, after the first
//                        and after the last one
//   cycle I pictures P ms T
// Exits 0, or 1 when the source failed or a cycle got no picture in 30 s.
#include <malloc.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "bench/common/PlainView.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"

namespace {

std::atomic<bool> g_quit{false};

void OnSignal(int) {
    g_quit.store(true);
}

std::mutex g_outMutex;

// One line on stdout, whole and flushed (called from several threads).
void Say(const char* format, ...) {
    std::lock_guard lock(g_outMutex);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

long CountEntries(const char* folder) {
    std::error_code error;
    long n = 0;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++n;
    return n;
}

void SayThreads() {
    Say("threads %ld fds %ld", CountEntries("/proc/self/task"), CountEntries("/proc/self/fd"));
}

// The frame: counts the engine's notices and switches recording on at each
// Playing when asked to.
class SoakFrame : public tvx::MessageTarget {
public:
    tvx::VideoEngine* engine = nullptr;
    bool record = false;
    int playing = 0;
    bool failed = false;

    tvx::LRESULT HandleMessage(unsigned msg, tvx::WPARAM w, tvx::LPARAM l) override {
        if (msg != tvx::WM_ENGINE_NOTIFY) return 0;
        if (w == tvx::kNoticeState) {
            Say("state %ld", static_cast<long>(l));
            if (l == tvx::kEnginePlaying) {
                Say("playing %d", ++playing);
                // Not inside the engine's synchronous send: right after it.
                if (record) QTimer::singleShot(0, [this] { SwitchRecordingOn(); });
            }
        } else if (w == tvx::kNoticeFailed) {
            Say("failed %ld", static_cast<long>(l));
            failed = true;
        }
        return 0;
    }

private:
    void SwitchRecordingOn() {
        if (!engine || engine->State() != tvx::kEnginePlaying || engine->IsRecording()) return;
        engine->ToggleRecording();
        if (engine->IsRecording()) Say("recording %s", engine->CurrentOutputPath().c_str());
    }
};

// The plain window, telling about reconnections.
class SoakView : public PlainView {
public:
    using PlainView::PlainView;

    void StartStatus(int activity, const QString& text = {}) override {
        if (activity == tvx::kStatusReconnecting) {
            const QString digits = QString(text).remove(QRegularExpression("[^0-9]"));
            Say("reconnecting %s", digits.toUtf8().constData());
        }
        PlainView::StartStatus(activity, text);
    }
    void SetStreamInfo(int width, int height, int videoKbps, int audioKbps,
                       const std::string& videoCodec, const std::string& audioCodec,
                       bool hardware) override {
        Say("stream %dx%d video %s audio %s", width, height, videoCodec.c_str(),
            audioCodec.c_str());
        PlainView::SetStreamInfo(width, height, videoKbps, audioKbps, videoCodec, audioCodec,
                                 hardware);
    }
    void LayoutForAudio() override {
        Say("audio-only");
        PlainView::LayoutForAudio();
    }
};

int RunCycles(SoakFrame& frame, SoakView& view, tvx::VideoEngine& engine, const std::string& url,
              int cycles, int pictures) {
    SayThreads();
    for (int i = 1; i <= cycles && !g_quit.load(); ++i) {
        QElapsedTimer clock;
        clock.start();
        view.ClearPausedOrStopped();
        view.SetFirstPicturePending();
        const std::int64_t before = view.PictureCount();
        if (engine.Start(url) != 0) {
            Say("cycle %d: the engine was not idle", i);
            return 1;
        }
        bool ok = true;
        if (i % 5 != 0) {
            ok = tvx::WaitUntil(
                [&] {
                    QCoreApplication::processEvents();
                    return frame.failed || view.PictureCount() >= before + pictures;
                },
                10, 3000);
            ok = ok && !frame.failed;
        }
        engine.Stop();
        QCoreApplication::processEvents();
        Say("cycle %d pictures %lld ms %lld", i,
            static_cast<long long>(view.PictureCount() - before),
            static_cast<long long>(clock.elapsed()));
        if (!ok) {
            Say("cycle %d: no picture within 30 s", i);
            return 1;
        }
        if (i == 1) SayThreads();
    }
    SayThreads();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    QApplication app(argc, argv);
    std::string recordDir, url;
    int statusMs = 1000, cycles = 0, pictures = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--record-dir" && i + 1 < argc) {
            recordDir = argv[++i];
        } else if (a == "--status-ms" && i + 1 < argc) {
            statusMs = std::atoi(argv[++i]);
        } else if (a == "--cycles" && i + 1 < argc) {
            cycles = std::atoi(argv[++i]);
        } else if (a == "--pictures" && i + 1 < argc) {
            pictures = std::atoi(argv[++i]);
        } else {
            url = a;
        }
    }
    if (url.empty() || statusMs <= 0 || pictures < 1) {
        std::fprintf(stderr,
                     "usage: %s [--record-dir DIR] [--status-ms N] URL\n"
                     "       %s --cycles N [--pictures K] FILE\n",
                     argv[0], argv[0]);
        return 2;
    }

    SoakFrame frame;
    SoakView view(&frame);
    // Without a folder the engine plays without a recording output.
    view.SetRecordDirectory(recordDir);
    view.SetRecordingBaseName("soak-first");
    view.setWindowTitle("TVX soak");
    view.resize(640, 360);
    view.show();

    int code = 0;
    {
        tvx::VideoEngine engine(&frame, &view, &view);
        frame.engine = &engine;
        frame.record = !recordDir.empty() && cycles == 0;
        if (cycles > 0) {
            code = RunCycles(frame, view, engine, url, cycles, pictures);
        } else {
            QTimer status;
            QObject::connect(&status, &QTimer::timeout, [&] {
                Say("pictures %lld", static_cast<long long>(view.PictureCount()));
                const struct mallinfo2 heap = mallinfo2();
                Say("heap %zu", (heap.uordblks + heap.hblkhd) / 1024);
                if (g_quit.load() || frame.failed) QApplication::quit();
            });
            status.start(statusMs);
            view.SetFirstPicturePending();
            engine.Start(url);
            app.exec();
            code = frame.failed ? 1 : 0;
        }
        engine.Stop();
        frame.engine = nullptr;
    }
    return code;
}
