/*
 * Turns a stream's pixel rate into a frame-thread count, capped by the machine's cores.
 */
#include "engine/video/DecoderThreads.h"

#include <algorithm>
#include <cmath>

namespace tvx {

int DecoderThreadCount(int width, int height, double pictureRate, unsigned cores) {
    if (width <= 0 || height <= 0) {
        width = 1920;
        height = 1080;
    }
    const double rate = pictureRate > 0.0 ? pictureRate : kDefaultPictureRate;
    const double pixelRate = static_cast<double>(width) * height * rate;
    // For example, 3840x2160 at 60 gives a ratio of 8, so wanted is 9; with 16 cores the limit
    // clamps to 8, and 8 is returned.
    const int wanted = 1 + static_cast<int>(std::ceil(pixelRate / kPixelRatePerThread));
    const int limit =
        std::clamp(static_cast<int>(std::min(cores, 64u)), kMinDecoderThreads, kMaxDecoderThreads);
    return std::clamp(wanted, kMinDecoderThreads, limit);
}

}  // namespace tvx
