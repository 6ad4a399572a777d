// tarvox-benchplay: plays one file or address with the Tarvox engine in the
// plain window, for the benchmark (bench/run-bench.sh) while the full
// application cannot play yet. Same picture path as the application: engine,
// VideoEngine, PlainView.
//
//   tarvox-benchplay [--size WxH] [--seconds N] [--record-dir DIR] <file-or-url>
//
// Prints "pictures N" at the end. Exits 0 after N seconds or at the end of
// the input, 1 when the source failed.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/PlainView.h"
#include "engine/VideoEngine.h"
#include "platform/Messages.h"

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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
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
    PlainView view(&frame);
    view.SetRecordDirectory(recordDir);
    view.SetRecordingBaseName("tarvox-bench");
    view.setWindowTitle("TVX");
    view.resize(width, height);
    view.move(0, 0);
    view.show();

    int code = 0;
    {
        tvx::VideoEngine engine(&frame, &view, &view);
        view.SetFirstPicturePending();
        engine.Start(url);
        if (seconds > 0)
            QTimer::singleShot(static_cast<int>(seconds * 1000), [] { QApplication::quit(); });
        app.exec();
        engine.Stop();
        code = frame.result;
    }
    std::printf("pictures %lld\n", static_cast<long long>(view.PicturesDrawn()));
    return code;
}
