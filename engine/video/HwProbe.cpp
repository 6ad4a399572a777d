/*
 * Creates and at once releases a default VAAPI device on the first call; the function-local static
 * keeps that answer for every later call.
 */
#include "engine/video/HwProbe.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
}

namespace tvx {

bool HardwareDecodingAvailable() {
    static const bool available = [] {
        AVBufferRef* device = nullptr;
        const int err =
            av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, nullptr, nullptr, 0);
        const bool ok = err >= 0 && device;
        av_buffer_unref(&device);
        return ok;
    }();
    return available;
}

}  // namespace tvx
