// The decoding threads' packet intake across seeks, on a real media tool run
// and a real decoder.
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "engine/DecodingSession.h"
#include "engine/mediatool/MediaTool.h"
#include "support/MediaFixtures.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;

TEST(DecodingSessionTest, AHeadBorrowedBeforeASeekIsNeverDecodedAfterIt) {
    const std::string source = test::MediaFile(test::Media::Mp4);  // GOP 1 s
    ASSERT_FALSE(source.empty());
    test::TempDir dir;
    auto tool = std::make_shared<MediaToolRun>(MediaToolHooks{});
    std::atomic<int> result{INT_MIN};
    std::thread reader([&] {
        result = tool->Run(
            {"ffmpeg", "-i", source, "-c", "copy", "-f", "mp4", "-y", dir.File("x.mp4")}, true);
    });
    // The whole file is queued; the run waits at the end for the decoders.
    ASSERT_TRUE(test::WaitFor([&] { return tool->InputEnded(); }));
    AVFormatContext* input = tool->Input();
    ASSERT_NE(input, nullptr);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    const AVStream* stream = input->streams[video];
    CodecContextPtr codec(avcodec_alloc_context3(avcodec_find_decoder(stream->codecpar->codec_id)));
    ASSERT_TRUE(codec);
    ASSERT_GE(avcodec_parameters_to_context(codec.get(), stream->codecpar), 0);
    ASSERT_EQ(avcodec_open2(codec.get(), nullptr, nullptr), 0);

    PacketIntake intake{QueueKind::Video, video, codec.get(),
                        tool->QueueGeneration(QueueKind::Video)};
    std::vector<std::int64_t> sent;
    auto taken = [&](const AVPacket& p) { sent.push_back(p.pts); };
    // Two packets go to the decoder, then the third is borrowed...
    for (int i = 0; i < 2; ++i) {
        const FedPacket fed = FeedDecoder(*tool, intake, taken);
        ASSERT_EQ(fed.kind, FedPacket::Sent);
        EXPECT_FALSE(fed.flushed);
        EXPECT_EQ(fed.result, 0);
    }
    int borrowedGeneration = -1;
    AVPacket* borrowed = tool->PeekPacket(QueueKind::Video, &borrowedGeneration);
    ASSERT_NE(borrowed, nullptr);
    const std::int64_t borrowedPts = borrowed->pts;

    // ...when a seek to 3 s comes in.
    tool->RequestSeek(3.0f * AV_TIME_BASE);
    ASSERT_TRUE(test::WaitFor([&] { return tool->SeekCount() == 1; }));
    EXPECT_TRUE(Overtaken(*tool, intake)) << "what the decoder still holds is from before";
    ASSERT_TRUE(test::WaitFor([&] { return tool->QueuedPackets(QueueKind::Video) > 5; }));

    // The borrowed head is dropped unseen, and the decoder is flushed once,
    // before the first packet read after the seek.
    FedPacket fed = FeedDecoder(*tool, intake, taken);
    EXPECT_EQ(fed.kind, FedPacket::Skipped);
    EXPECT_EQ(sent.size(), 2u);
    fed = FeedDecoder(*tool, intake, taken);
    ASSERT_EQ(fed.kind, FedPacket::Sent);
    EXPECT_TRUE(fed.flushed);
    EXPECT_FALSE(Overtaken(*tool, intake));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent.back(), borrowedPts);
    const double landed = static_cast<double>(sent.back()) * av_q2d(stream->time_base);
    EXPECT_NEAR(landed, 3.0, 0.05);
    fed = FeedDecoder(*tool, intake, taken);
    ASSERT_EQ(fed.kind, FedPacket::Sent);
    EXPECT_FALSE(fed.flushed) << "once per generation";

    // Every picture the decoder gives from now on is from after the seek.
    FramePtr frame = MakeFrame();
    int pictures = 0;
    for (int i = 0; i < 30; ++i) {
        if (FeedDecoder(*tool, intake, taken).kind != FedPacket::Sent) continue;
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            EXPECT_GE(frame->pts * av_q2d(stream->time_base), landed - 0.001);
            av_frame_unref(frame.get());
            ++pictures;
        }
    }
    EXPECT_GT(pictures, 10);

    tool->RequestStop();
    reader.join();
    EXPECT_EQ(result, 0);
}

}  // namespace
}  // namespace tvx
