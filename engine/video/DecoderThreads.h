// DecoderThreads: how many frame threads a software video decoder gets.
//
// Each frame thread holds a picture in flight and its own copy of the
// decoder's state, about 9 MB more per thread at 1080p. Two threads let the
// next picture decode while the video thread waits to present the current
// one; more only help when one core cannot keep up with the stream's pixel
// rate. So the count follows the stream's picture size and rate (one more
// thread per full 1080p30 of pixels a second), at least two and never more
// than the machine has cores for (nor kMaxDecoderThreads).
//
//   ctx->thread_count = DecoderThreadCount(w, h, fps, std::thread::hardware_concurrency());
//
// Pure function; any thread.
#pragma once

namespace tvx {

constexpr int kMinDecoderThreads = 2;
constexpr int kMaxDecoderThreads = 8;
// Pixels a second one decoder thread is given: 1920 x 1080 at 30 pictures
// a second (a fraction of what one core decodes of H.264, leaving room for
// slower machines and busier pictures).
constexpr double kPixelRatePerThread = 1920.0 * 1080.0 * 30.0;
// Assumed when the stream tells no picture rate.
constexpr double kDefaultPictureRate = 30.0;

// `cores`: the machine's hardware threads (0 when unknown: taken as the
// minimum). Width or height 0 (unknown until the first picture): sized for
// 1080p.
int DecoderThreadCount(int width, int height, double pictureRate, unsigned cores);

}  // namespace tvx
