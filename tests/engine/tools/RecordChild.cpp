// A recording process for crash tests: plays `url` through a media tool run
// and records it from the first key frame into `output` (container number
// as the engine's record format table has it), consuming packets as a player
// would, until it is killed.
//   tarvox-record-child <container> <url> <output>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "engine/RecordTarget.h"
#include "engine/mediatool/MediaTool.h"

extern "C" {
#include <libavformat/avformat.h>
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <container> <url> <output>\n", argv[0]);
        return 2;
    }
    const int container = std::atoi(argv[1]);
    // The streams the run found, for the test to compare the file with.
    tvx::MediaToolHooks hooks;
    hooks.onInputOpened = [](AVFormatContext* input) {
        int video = 0, audio = 0;
        for (unsigned i = 0; i < input->nb_streams; ++i) {
            const AVMediaType type = input->streams[i]->codecpar->codec_type;
            video += type == AVMEDIA_TYPE_VIDEO;
            audio += type == AVMEDIA_TYPE_AUDIO;
        }
        std::fprintf(stderr, "[record-child] input: video %d audio %d\n", video, audio);
        std::fflush(stderr);
    };
    auto run = std::make_shared<tvx::MediaToolRun>(hooks);
    run->SetRecordingAtStart(true);
    std::atomic<bool> quit{false};
    std::thread consumers[2];
    int i = 0;
    for (tvx::QueueKind q : {tvx::QueueKind::Audio, tvx::QueueKind::Video}) {
        consumers[i++] = std::thread([&, q] {
            while (!quit.load()) {
                if (run->PeekPacket(q))
                    run->PopPacket(q);
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    const int result =
        run->Run(tvx::MediaToolArguments(container, argv[2], argv[3]), /*videoEnabled=*/true);
    quit = true;
    for (auto& t : consumers) t.join();
    std::fprintf(stderr, "[record-child] run ended: %d\n", result);
    return result == 0 ? 0 : 1;
}
