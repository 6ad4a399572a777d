// tarvox-benchplay: plays one file or address with the Tarvox engine in the
// plain window, for the benchmark (bench/run-bench.sh) while the full
// application cannot play yet. Same picture path as the application: engine,
// VideoEngine, PlainView.
//
//   tarvox-benchplay [--size WxH] [--seconds N] [--record-dir DIR] <file-or-url>
//
// Prints "pictures N late M" at the end (pictures presented, and those more
// than 100 ms late by the audio clock). Exits 0 after N seconds or at the end of
// the input, 1 when the source failed.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/PlainView.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"
#include "platform/TerminationSignals.h"

namespace {

class BenchFrame : public tvx::MessageTarget {
public:
    int result = 0;
    tvx::LRESULT HandleMessage(unsigned msg, tvx::WPARAM w, tvx::LPARAM l) override {
        if (msg == tvx::WM_ENGINE_NOTIFY) {
            if (w == 0 && l == 0) QTimer::singleShot(0, [] { QApplication::quit(); });
            if (w == 1) {
                result = 1;
                QTimer::singleShot(0, [] { QApplication::quit(); });
            }
        }
        return 0;
    }
};

// The plain window, telling about late pictures when tracing.
class BenchView : public PlainView {
public:
    using PlainView::PlainView;
    bool trace = false;

protected:
    void DrawPicture(const tvx::PresentedPicture& picture) override {
        if (trace && picture.late)
            std::fprintf(stderr, "late picture at %.3f s\n", picture.seconds);
        PlainView::DrawPicture(picture);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // --trace: milestones of the start, in ms since main() began.
    QElapsedTimer clock;
    clock.start();
    bool trace = false;
    for (int i = 1; i < argc; ++i) trace = trace || std::string(argv[i]) == "--trace";
    auto mark = [&](const char* what) {
        if (trace)
            std::fprintf(stderr, "trace %6lld ms %s\n", static_cast<long long>(clock.elapsed()),
                         what);
    };
    QApplication app(argc, argv);
    // SIGINT and SIGTERM end the run the orderly way (engine stopped, the
    // counts printed).
    tvx::TerminationSignals signalHandlers([](int) { QApplication::quit(); });
    mark("application");
    int width = 1280, height = 720;
    double seconds = 0;
    std::string recordDir = "/tmp";
    std::string url;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (a == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (a == "--trace") {
        } else if (a == "--record-dir" && i + 1 < argc) {
            recordDir = argv[++i];
        } else {
            url = a;
        }
    }
    if (url.empty()) {
        std::fprintf(stderr, "usage: %s [--size WxH] [--seconds N] [--record-dir DIR] URL\n",
                     argv[0]);
        return 2;
    }

    BenchFrame frame;
    BenchView view(&frame);
    view.trace = trace;
    view.SetRecordDirectory(recordDir);
    view.SetRecordingBaseName("tarvox-bench");
    view.setWindowTitle("TVX");
    view.resize(width, height);
    view.move(0, 0);
    view.show();
    mark("window shown");

    int code = 0;
    {
        tvx::VideoEngine engine(&frame, &view, &view);
        view.SetFirstPicturePending();
        engine.Start(url);
        mark("engine started");
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (view.PicturesDrawn() > 0) {
                mark("first picture handed to the window");
                poll.stop();
            }
        });
        if (trace) poll.start(2);
        if (seconds > 0)
            QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::quit(); });
        app.exec();
        engine.Stop();
        code = frame.result;
    }
    std::printf("pictures %lld late %lld\n", static_cast<long long>(view.PictureCount()),
                static_cast<long long>(view.LatePictureCount()));
    return code;
}
